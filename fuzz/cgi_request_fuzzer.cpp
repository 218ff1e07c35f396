// A whole CGI request as a web server hands it over: the variables (method, query string,
// CONTENT_LENGTH, the validator and range headers), the body, and the song it names, in a
// scratch folder that is the program's working folder. The program answers on standard
// output, here a memory file, through both passes of the movie; the response must be one a
// server can pass on: a head that ends, a Status header with a code, a body as long as its
// Content-Length says, none after a HEAD or a 304, a 206's range within the movie and its
// bytes the movie's own, a 200's movie complete.
//
// Input: byte 0 picks the method (bits 0-1: GET, HEAD, POST, PUT), GATEWAY_INTERFACE
// (bit 2), CONTENT_LENGTH (bits 3-4: the body's length, none, one less, 1000 more) and a
// cache time of 0 (bit 5); bits 0-3 of byte 1 say which of If-None-Match, If-Modified-Since,
// Range and If-Range are set. Then five lines: the query string (the body for POST) and the
// four header values, in which "@E" stands for the movie's ETag and "@D" for its
// Last-Modified date; the rest is the song, "song.mp3" in the working folder.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/cgi/cgi.h"
#include "frontend/cgi/movie_validators.h"
#include "frontend/http/http.h"
#include "fuzz_support.h"

namespace {

using fuzzing::fail;

constexpr std::array<const char*, 4> kMethods = {"GET", "HEAD", "POST", "PUT"};
constexpr std::array<const char*, 4> kHeaders = {"HTTP_IF_NONE_MATCH", "HTTP_IF_MODIFIED_SINCE", "HTTP_RANGE",
                                                 "HTTP_IF_RANGE"};

const fuzzing::ScratchFolder& scratch() {
  static const fuzzing::ScratchFolder folder;
  return folder;
}

// Standard output goes to a memory file for good; each request starts it empty.
int responseFile() {
  static const int fd = [] {
    std::fflush(stdout);
    const int memory = memfd_create("cgi-response", MFD_CLOEXEC);
    if (memory < 0 || dup2(memory, STDOUT_FILENO) < 0) fail("cannot capture standard output");
    close(memory);
    return STDOUT_FILENO;
  }();
  return fd;
}

void startResponse() {
  std::fflush(stdout);
  if (ftruncate(responseFile(), 0) != 0) fail("cannot empty the response");
  std::fseek(stdout, 0, SEEK_SET);
  std::clearerr(stdout);
}

std::string takeResponse() {
  std::fflush(stdout);
  struct stat info {};
  fstat(responseFile(), &info);
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  if (!bytes.empty() && pread(responseFile(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    fail("cannot read the response back");
  return bytes;
}

struct Request {
  std::uint8_t choice = 0;
  std::uint8_t present = 0;
  std::string text;
  std::array<std::string, 4> headers;
  std::string_view song;
};

Request requestFrom(const std::uint8_t* data, std::size_t size) {
  Request request;
  request.choice = data[0];
  request.present = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto line = [&rest]() {
    const std::size_t end = rest.find('\n');
    const std::string_view taken = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return std::string(taken);
  };
  request.text = line();
  for (std::string& header : request.headers) header = line();
  request.song = rest;
  return request;
}

std::string replaced(std::string text, std::string_view token, const std::string& by) {
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
    text.replace(at, token.size(), by);
  return text;
}

// Sets the variables a server sets; "@E" and "@D" in the headers become the validators.
void setEnvironment(const Request& request, const std::optional<zorbe::MovieValidators>& validators) {
  const char* method = kMethods[request.choice & 3];
  setenv("REQUEST_METHOD", method, 1);
  setenv("QUERY_STRING", request.text.c_str(), 1);
  if (request.choice & 4)
    setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
  else
    unsetenv("GATEWAY_INTERFACE");
  const std::size_t length = request.text.size();
  switch ((request.choice >> 3) & 3) {
    case 0: setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1); break;
    case 1: unsetenv("CONTENT_LENGTH"); break;
    case 2: setenv("CONTENT_LENGTH", std::to_string(length > 0 ? length - 1 : 0).c_str(), 1); break;
    default: setenv("CONTENT_LENGTH", std::to_string(length + 1000).c_str(), 1); break;
  }
  if (request.choice & 0x20)
    setenv("ZORBE_CGI_MAX_AGE", "0", 1);
  else
    unsetenv("ZORBE_CGI_MAX_AGE");
  for (std::size_t i = 0; i < kHeaders.size(); ++i) {
    if ((request.present >> i & 1) == 0) {
      unsetenv(kHeaders[i]);
      continue;
    }
    std::string value = request.headers[i];
    if (validators) {
      value = replaced(value, "@E", validators->etag);
      value = replaced(value, "@D", zorbe::formatHttpDate(validators->lastModified));
    }
    setenv(kHeaders[i], value.c_str(), 1);
  }
}

struct Response {
  int status = 200;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::int64_t number(std::string_view text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
    fail("a number in the head is malformed");
  return std::stoll(std::string(text));
}

Response responseOf(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) fail("the response's head does not end");
  Response response;
  for (std::size_t at = 0; at < end + 2;) {
    const std::size_t lineEnd = bytes.find("\r\n", at);
    const std::string_view line(bytes.data() + at, lineEnd - at);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) fail("a head line is not a header");
    response.headers[lowerCase(std::string(line.substr(0, colon)))] = std::string(line.substr(colon + 2));
    at = lineEnd + 2;
  }
  if (auto status = response.headers.find("status"); status != response.headers.end()) {
    const std::string& text = status->second;
    if (text.size() < 5 || text[3] != ' ') fail("a Status header without a code and reason");
    response.status = static_cast<int>(number(std::string_view(text).substr(0, 3)));
  }
  response.body = bytes.substr(end + 4);
  const auto length = response.headers.find("content-length");
  const bool empty = length != response.headers.end() ? length->second == "0" : response.status == 304;
  if (!response.headers.contains("content-type") && !empty) fail("a response with a body but no Content-Type");
  // Reproducing a finding: ZORBE_FUZZ_SHOW=1 shows each head.
  if (std::getenv("ZORBE_FUZZ_SHOW") != nullptr) std::fprintf(stderr, "%s", bytes.substr(0, end + 4).c_str());
  return response;
}

std::string header(const Response& response, const std::string& name) {
  const auto found = response.headers.find(name);
  return found == response.headers.end() ? std::string() : found->second;
}

// The movie a plain GET of the same song and settings gets.
std::string wholeMovie(const zorbe::Options& options) {
  zorbe::CgiHttpRequest plain;
  startResponse();
  zorbe::runCgi(options, plain);
  const Response whole = responseOf(takeResponse());
  if (whole.status != 200) fail("a plain GET of a movie that was cut from fails");
  return whole.body;
}

void checkResponse(const Response& response, bool head, const zorbe::Options& options) {
  const std::string length = header(response, "content-length");
  if (head || response.status == 304) {
    if (!response.body.empty()) fail("a body after a HEAD or a 304");
  } else if (!length.empty() && number(length) != static_cast<std::int64_t>(response.body.size())) {
    fail("the body is not as long as its Content-Length");
  }
  const bool movie = header(response, "content-type") == "application/x-shockwave-flash";
  if (response.status == 200 && movie && !head) {
    if (!fuzzing::wellFormedMovie(response.body)) fail("a movie sent whole is not complete");
  }
  if (response.status == 206) {
    const std::string range = header(response, "content-range");
    const std::size_t dash = range.find('-'), slash = range.find('/');
    if (range.rfind("bytes ", 0) != 0 || dash == std::string::npos || slash == std::string::npos || slash < dash)
      fail("a 206 without a byte Content-Range");
    const std::int64_t first = number(std::string_view(range).substr(6, dash - 6));
    const std::int64_t last = number(std::string_view(range).substr(dash + 1, slash - dash - 1));
    const std::int64_t total = number(std::string_view(range).substr(slash + 1));
    if (first > last || last >= total) fail("a 206's range lies outside the movie");
    if (number(length) != last - first + 1) fail("a 206's Content-Length is not its range's");
    const std::string whole = wholeMovie(options);
    if (static_cast<std::int64_t>(whole.size()) != total) fail("a 206 gives another length than the whole movie");
    if (response.body != whole.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)))
      fail("a 206's bytes are not the movie's");
  }
  if (response.status == 416 && header(response, "content-range").rfind("bytes */", 0) != 0)
    fail("a 416 without the movie's length");
}

void answer(const Request& request) {
  fuzzing::writeFile("song.mp3", request.song);
  fuzzing::writeFile("body", request.text);
  // The settings first, from the query alone, to know the song and its validators.
  std::optional<zorbe::MovieValidators> validators;
  {
    zorbe::Options probe;
    zorbe::applyCgiFields(request.text, probe);
    if (probe.conversion.mp3Path)
      validators = zorbe::movieValidators(probe.conversion, std::nullopt, zorbe::inputFileName(*probe.conversion.mp3Path, false));
  }
  setEnvironment(request, validators);

  std::FILE* body = std::fopen("body", "rb");
  zorbe::CgiRequestSource source;
  source.requestMethod = std::getenv("REQUEST_METHOD");
  source.queryString = std::getenv("QUERY_STRING");
  source.contentLength = std::getenv("CONTENT_LENGTH");
  source.body = body;
  source.gatewayInterface = std::getenv("GATEWAY_INTERFACE");
  zorbe::Options options;
  startResponse();
  bool served = true;
  const bool head = zorbe::cgiHttpRequestFromEnvironment().method == zorbe::HttpMethod::Head &&
                    source.gatewayInterface != nullptr;
  if (zorbe::parseCgiRequest(source, options))
    zorbe::runCgi(options);
  else if (zorbe::servedByWebServer())
    zorbe::refuseCgiRequest();
  else
    served = false;  // the process would run its command line
  std::fclose(body);
  const std::string bytes = takeResponse();
  if (!served) {
    if (!bytes.empty()) fail("a request not taken wrote a response");
    return;
  }
  checkResponse(responseOf(bytes), head, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Request request = requestFrom(data, size);
  const fuzzing::FuzzerSignals& signals = fuzzing::fuzzerSignals();
  const int back = scratch().enter();
  answer(request);
  signals.restore();
  fuzzing::ScratchFolder::leave(back);
  return 0;
}
