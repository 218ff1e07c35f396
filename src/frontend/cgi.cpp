#include "frontend/cgi.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/platform.h"
#include "frontend/version.h"
#include "transcode/transcoder.h"

namespace zorbe {
namespace {

// Body bytes asked of the stream per read; the request string grows only by what arrives.
constexpr std::size_t kBodyReadSize = 65536;

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Transcoding costs seconds of processor time per request: only a site that sets
// ZORBE_CGI_TRANSCODE to a non-zero number in the server's configuration allows it.
bool siteAllowsTranscoding() {
  const char* allowed = std::getenv("ZORBE_CGI_TRANSCODE");
  return allowed != nullptr && saturatingAtoi(allowed) != 0;
}

bool writeAll(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

bool finishOutput(bool written) { return std::fflush(stdout) == 0 && written && !std::ferror(stdout); }

int answerWithMovie(ByteBuffer& movie) {
  bool written = writeAll(cgiMovieHeader(movie.length()));
  written = written && movie.writeTo(stdout);
  return finishOutput(written) ? 0 : 1;
}

int answerWithFailure(const ConversionResult& result) {
  CgiFailure failure = cgiFailureFor(result.status);
  return failCgi(failure.status, failure.format, {result.path, result.message});
}

int convertAndAnswer(const Options& options) {
  const std::string& path = *options.conversion.mp3Path;
  // Answered like a missing file under the name the driver would have tried, so probing tells nothing.
  if (isRefusedCgiPath(path)) return failCgi(CgiStatus::NotFound, "Can't open file %s", {mp3FileName(path)});

  ConversionResult result;
  try {
    auto run = std::make_unique<RunState>();
    std::unique_ptr<Mp3Fallback> transcoder;
    if (options.transcode && siteAllowsTranscoding()) {
      TranscodeOptions transcoding;
      transcoding.bitrate = options.bitrate;
      transcoder = makeTranscoder(transcoding);
    }
    result = convertMp3ToSwf(options.conversion, *run, nullptr, transcoder.get());
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
    result.path = mp3FileName(path);
  }
  if (result.status == ConversionStatus::Ok && result.movie) return answerWithMovie(*result.movie);
  return answerWithFailure(result);
}

}  // namespace

bool parseCgiRequest(Options& options) {
  CgiRequestSource source;
  source.requestMethod = std::getenv("REQUEST_METHOD");
  source.queryString = std::getenv("QUERY_STRING");
  source.contentLength = std::getenv("CONTENT_LENGTH");
  source.body = stdin;
  return parseCgiRequest(source, options);
}

bool parseCgiRequest(const CgiRequestSource& source, Options& options) {
  if (source.requestMethod == nullptr) return false;
  std::string request;
  if (std::strcmp(source.requestMethod, "GET") == 0) {
    if (source.queryString == nullptr) return false;
    request = source.queryString;
  } else if (std::strcmp(source.requestMethod, "POST") == 0) {
    int announced = source.contentLength == nullptr ? 0 : saturatingAtoi(source.contentLength);
    if (announced < 0) return false;
    platform::setBinaryStdin();
    if (!readCgiBody(source.body, announced, request)) return false;
  } else {
    return false;
  }
  applyCgiFields(request, options);
  return true;
}

bool readCgiBody(std::FILE* body, std::int64_t announced, std::string& request) {
  request.clear();
  if (body == nullptr) return true;
  try {
    char chunk[kBodyReadSize];
    while (static_cast<std::int64_t>(request.size()) < announced) {
      std::int64_t wanted = announced - static_cast<std::int64_t>(request.size());
      std::size_t count = std::fread(chunk, 1, wanted < static_cast<std::int64_t>(kBodyReadSize)
                                                   ? static_cast<std::size_t>(wanted) : kBodyReadSize, body);
      if (count == 0) break;  // end of input or a read error: keep what arrived
      request.append(chunk, count);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void applyCgiFields(const std::string& request, Options& options) {
  std::size_t start = 0;
  while (start <= request.size()) {
    std::size_t end = request.find('&', start);
    if (end == std::string::npos) end = request.size();
    // Cut on the raw text first, so an encoded '&' never separates fields.
    std::string field = request.substr(start, end - start);
    urlDecode(field.data());
    // Decoding may have produced a NUL byte, which ends the field.
    char* equals = std::strchr(field.data(), '=');
    if (equals != nullptr) {
      *equals = '\0';
      if (const OptionRow* option = cgiOption(field.data())) option->apply(options, equals + 1);
    }
    start = end + 1;
  }
}

void urlDecode(char* field) {
  char* out = field;
  for (const char* in = field; *in != '\0'; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      *out++ = static_cast<char>(decodeHexPair(in + 1));
      in += 2;
    } else {
      // A '%' with fewer than two characters left stays as it is.
      *out++ = *in;
    }
  }
  *out = '\0';
}

std::uint8_t decodeHexPair(const char* chars) {
  return static_cast<std::uint8_t>(16 * hexDigitValue(chars[0]) + hexDigitValue(chars[1]));
}

bool isRefusedCgiPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/') return true;
  // A device such as COM1 or AUX would be opened instead of a file, and may never answer.
  if (platform::namesDevice(path)) return true;
  if (path.find('\\') != std::string_view::npos) return true;
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string htmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

const char* cgiStatusLine(CgiStatus status) {
  switch (status) {
    case CgiStatus::NotFound: return "Status: 404 Not Found\r\n";
    case CgiStatus::UnsupportedMediaType: return "Status: 415 Unsupported Media Type\r\n";
    case CgiStatus::BadRequest: return "Status: 400 Bad Request\r\n";
    case CgiStatus::MethodNotAllowed: return "Status: 405 Method Not Allowed\r\n";
    case CgiStatus::InternalError: break;
  }
  return "Status: 500 Internal Server Error\r\n";
}

std::string formatCgiMessage(const char* format, std::initializer_list<std::string_view> values) {
  std::string message;
  const std::string_view* next = values.begin();
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      if (next != values.end()) message += htmlEscape(*next++);
      ++at;
    } else if (at[0] == '%' && at[1] == '%') {
      message += '%';
      ++at;
    } else {
      message += *at;
    }
  }
  return message;
}

CgiFailure cgiFailureFor(ConversionStatus status) {
  switch (status) {
    case ConversionStatus::CannotOpen: return {CgiStatus::NotFound, "Can't open file %s"};
    case ConversionStatus::UnsupportedFormat: return {CgiStatus::UnsupportedMediaType, "Unsupported format for: %s"};
    case ConversionStatus::LabelTooLong:
      return {CgiStatus::BadRequest, "Goto label longer than 65534 bytes for: %s"};
    case ConversionStatus::LabelNotUtf8: return {CgiStatus::BadRequest, "Goto label not valid UTF-8 for: %s"};
    case ConversionStatus::TooLarge: return {CgiStatus::InternalError, "Movie too large for: %s"};
    case ConversionStatus::CannotMakeMp3:
      return {CgiStatus::UnsupportedMediaType, "Unsupported format for: %s (cannot be transcoded: %s)"};
    case ConversionStatus::NotAudio: return {CgiStatus::UnsupportedMediaType, "Unsupported format for: %s (%s)"};
    case ConversionStatus::OutOfMemory:
    case ConversionStatus::Ok: break;
  }
  return {CgiStatus::InternalError, "Out of memory for: %s"};
}

std::string cgiAboutPage() {
  char version[160];
  std::snprintf(version, sizeof version,
                "<FONT SIZE=3><BR>Version %d.%d  Copyright (C) 2026 the Zorbe-MP3 developers\n", kVersionMajor,
                kVersionMinor);
  return std::string("Content-Type: text/html\r\n\r\n") +
         "<HTML>\n"
         "<HEAD><TITLE>Zorbe-MP3 - Test</TITLE></HEAD>\n"
         "<BODY BGCOLOR=#000000 TEXT=#FFFFFF LINK=#FF0000>\n"
         "<FONT FACE=\"Helvetica,Arial\" SIZE=4><BR>\n"
         "<BR>\n"
         "<BR>\n"
         "<CENTER><STRONG>Zorbe MP3</STRONG>\n" +
         version +
         "<BR>Questions and reports: <A HREF=\"mailto:zorbe-mp3@example.org\">zorbe-mp3@example.org</A>\n"
         "<BR>\n"
         "<BR>\n";
}

std::string cgiErrorPage(CgiStatus status, const std::string& messageHtml, const std::string& folder) {
  return std::string(cgiStatusLine(status)) +
         "Content-Type: text/html\r\n"
         "Pragma: no-cache\r\n"
         "\r\n"
         "<H1>Zorbe-MP3 Error</H1>\n" +
         messageHtml +
         "<BR><BR>\n"
         "<FONT SIZE=1>Running in folder '" +
         htmlEscape(folder) +
         "'\n"
         "<BR><BR><SMALL>Zorbe-MP3, by the Zorbe-MP3 developers: "
         "<A HREF=\"https://zorbe-mp3.example.org/\">zorbe-mp3.example.org</A></SMALL>\n";
}

std::string cgiMovieHeader(std::int64_t length) {
  return "Content-Type: application/x-shockwave-flash\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool writeCgiAboutPage() { return finishOutput(writeAll(cgiAboutPage())); }

int failCgi(CgiStatus status, const char* format, std::initializer_list<std::string_view> values) {
  std::string folder = platform::currentDirectory();
  if (folder.empty()) folder = "(unknown)";
  finishOutput(writeAll(cgiErrorPage(status, formatCgiMessage(format, values), folder)));
  return 1;
}

bool servedByWebServer() { return std::getenv("GATEWAY_INTERFACE") != nullptr; }

int refuseCgiRequest() {
  platform::setBinaryStdout();
  const char* method = std::getenv("REQUEST_METHOD");
  if (method == nullptr || (std::strcmp(method, "GET") != 0 && std::strcmp(method, "POST") != 0))
    return failCgi(CgiStatus::MethodNotAllowed, "Unsupported request method: %s", {method == nullptr ? "" : method});
  return failCgi(CgiStatus::BadRequest, "Bad request for method: %s", {method});
}

int runCgi(const Options& options) {
  platform::setBinaryStdout();
  if (options.conversion.mp3Path) return convertAndAnswer(options);
  return writeCgiAboutPage() ? 0 : 1;
}

}  // namespace zorbe
