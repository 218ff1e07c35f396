#include "frontend/cgi.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/platform.h"
#include "frontend/version.h"
#include "text/html.h"
#include "text/utf8.h"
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

// Seconds a cache may keep the about page, which changes only with the program.
constexpr int kAboutPageMaxAge = 60;

bool writeAll(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

bool finishOutput(bool written) { return std::fflush(stdout) == 0 && written && !std::ferror(stdout); }

// A HEAD request gets the header lines of what a GET would get, and nothing after them.
std::string_view headOnly(std::string_view response) {
  const std::size_t end = response.find("\r\n\r\n");
  return end == std::string_view::npos ? response : response.substr(0, end + 4);
}

bool writeResponse(std::string_view response, HttpMethod method) {
  if (method == HttpMethod::Head) response = headOnly(response);
  return finishOutput(std::fwrite(response.data(), 1, response.size(), stdout) == response.size());
}

// What the server's error log gets, one line, when the response cannot go out; the name is
// cut and stripped of control characters so that a request cannot forge log lines.
std::string logName(std::string_view name) {
  std::string text(name.substr(0, 200));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

void endWhenTheClientLeaves(const std::string& name) {
  platform::endOnStopSignals("zorbe-mp3: SIGTERM: the web server ended the request for " + logName(name) +
                                 " (the client left, or a time limit ran out); stopped\n",
                             "zorbe-mp3: SIGPIPE: the response for " + logName(name) +
                                 " found its reader gone (the client left); stopped\n");
}

// The response is out (or cannot go out): what ends the process now ends it silently.
int answered(int status) {
  platform::defaultStopSignals();
  return status;
}

int failedWrite(const std::string& name) {
  const int error = errno;
  std::fprintf(stderr, "zorbe-mp3: writing the response for %s failed (%s); stopped\n",
               logName(name).c_str(), platform::systemErrorText(error).c_str());
  return 1;
}

// Sends the head and the part of `body` that `response` asks for. The last byte goes out
// alone, after SIGTERM is silenced: only once it is out can a server hold the whole
// response and end the process as a matter of course (lighttpd does), while a SIGTERM
// before it ends a request that is still being answered.
int sendMovie(const MovieResponse& response, ResponseBody* body, HttpMethod method, const std::string& name) {
  const std::string head = cgiMovieHead(response);
  std::int64_t first = 0;
  std::int64_t end = 0;
  if (body != nullptr && method != HttpMethod::Head && response.kind == MovieResponse::Kind::Whole)
    end = body->length();
  if (body != nullptr && method != HttpMethod::Head && response.kind == MovieResponse::Kind::Part) {
    first = response.first;
    end = response.last + 1;
  }
  bool written;
  if (end > first) {
    written = writeAll(head) && body->writeRange(first, end, stdout, platform::defaultTermSignal);
  } else {
    written = writeAll(head.substr(0, head.size() - 1)) && std::fflush(stdout) == 0;
    platform::defaultTermSignal();
    written = written && writeAll(head.substr(head.size() - 1));
  }
  return answered(finishOutput(written) ? 0 : failedWrite(name));
}

// The response a movie of `length` bytes gets under the request's Range and If-Range.
MovieResponse movieResponseFor(std::int64_t length, const CgiHttpRequest& request,
                               const std::optional<MovieValidators>& validators) {
  MovieResponse response;
  response.length = length;
  response.validators = validators;
  response.cacheControl = movieCacheControl(movieMaxAge());
  const HttpConditions& conditions = request.conditions;
  // Ranges are defined for GET alone; a HEAD tells what a GET without them would get.
  if (request.method != HttpMethod::Get || !conditions.range) return response;
  // Whatever answers 200 to a request with a Range header says Accept-Ranges: none: a
  // server in front that cuts ranges itself from what it buffered (lighttpd 1.4 does, and
  // sends nothing after the head for a large one) then leaves the movie whole.
  response.rangesAccepted = false;
  if (conditions.ifRange &&
      (!validators || !ifRangeMatches(*conditions.ifRange, validators->etag, validators->lastModified)))
    return response;
  const RangeRequest range = parseRange(*conditions.range, length);
  switch (range.kind) {
    case RangeRequest::Kind::Single:
      response.kind = MovieResponse::Kind::Part;
      response.first = range.first;
      response.last = range.last;
      response.rangesAccepted = true;
      break;
    case RangeRequest::Kind::Unsatisfiable:
      response.kind = MovieResponse::Kind::Unsatisfiable;
      response.rangesAccepted = true;
      break;
    case RangeRequest::Kind::None:
    case RangeRequest::Kind::Several:
      break;
  }
  return response;
}

// The first pass has measured the movie, so its head can go out before its first byte.
int answerWithMovie(const MeasuredMovie& movie, const ConversionResult& measured, const CgiHttpRequest& request,
                    const std::optional<MovieValidators>& validators) {
  StreamedMovieBody body(movie, measured.movieLength);
  const int status = sendMovie(movieResponseFor(body.length(), request, validators), &body, request.method, measured.path);
  if (body.status() == ConversionStatus::SourceChanged)
    std::fprintf(stderr, "zorbe-mp3: %s changed while it was being sent; the response was cut short\n",
                 logName(measured.path).c_str());
  return status;
}

int answerNotModified(const MovieValidators& validators, const std::string& name) {
  MovieResponse response;
  response.kind = MovieResponse::Kind::NotModified;
  response.validators = validators;
  response.cacheControl = movieCacheControl(movieMaxAge());
  return sendMovie(response, nullptr, HttpMethod::Get, name);
}

int failCgiFor(HttpMethod method, CgiStatus status, const char* format, std::initializer_list<std::string_view> values) {
  std::string folder = platform::currentDirectory();
  if (folder.empty()) folder = "(unknown)";
  writeResponse(cgiErrorPage(status, formatCgiMessage(format, values), folder), method);
  return 1;
}

int answerWithFailure(const ConversionResult& result, HttpMethod method) {
  CgiFailure failure = cgiFailureFor(result.status);
  return failCgiFor(method, failure.status, failure.format, {result.path, result.message});
}

// A label the conversion refuses gets its error page whatever the request's conditions say.
bool labelIsRefused(const ConversionSettings& settings) {
  if (!settings.gotoLabel) return false;
  if (static_cast<std::int64_t>(settings.gotoLabel->size()) > kMaxGotoLabelLength) return true;
  return settings.stringEncoding == StringEncoding::Utf8 && !text::isWellFormedUtf8(*settings.gotoLabel);
}

int convertAndAnswer(const Options& options, const CgiHttpRequest& request) {
  const ConversionSettings& settings = options.conversion;
  const std::string& path = *settings.mp3Path;
  // Answered like a missing file under the name the driver would have tried, so probing tells nothing.
  if (isRefusedCgiPath(path))
    return failCgiFor(request.method, CgiStatus::NotFound, "Can't open file %s", {mp3FileName(path)});

  ConversionResult result;
  try {
    std::unique_ptr<Mp3Fallback> transcoder;
    if (options.transcode && siteAllowsTranscoding()) {
      TranscodeOptions transcoding;
      transcoding.bitrate = options.bitrate;
      transcoder = makeTranscoder(transcoding);
    }
    const std::string name = inputFileName(path, transcoder != nullptr);
    endWhenTheClientLeaves(name);
    // The song is not opened for a 304: its stamp and the settings decide.
    const std::optional<int> bitrate = transcoder ? std::optional<int>(options.bitrate) : std::nullopt;
    const std::optional<MovieValidators> validators = movieValidators(settings, bitrate, name);
    if (validators && request.method != HttpMethod::Post && !labelIsRefused(settings) &&
        isNotModified(request.conditions, validators->etag, validators->lastModified))
      return answerNotModified(*validators, name);

    MeasuredMovie movie(settings, transcoder.get());
    result = movie.measure();
    if (result.status == ConversionStatus::Ok) return answerWithMovie(movie, result, request, validators);
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
    result.path = mp3FileName(path);
  }
  return answered(answerWithFailure(result, request.method));
}

}  // namespace

bool parseCgiRequest(Options& options) {
  CgiRequestSource source;
  source.requestMethod = std::getenv("REQUEST_METHOD");
  source.queryString = std::getenv("QUERY_STRING");
  source.contentLength = std::getenv("CONTENT_LENGTH");
  source.body = stdin;
  source.gatewayInterface = std::getenv("GATEWAY_INTERFACE");
  return parseCgiRequest(source, options);
}

bool parseCgiRequest(const CgiRequestSource& source, Options& options) {
  if (source.requestMethod == nullptr) return false;
  const bool head = source.gatewayInterface != nullptr && std::strcmp(source.requestMethod, "HEAD") == 0;
  if (head || std::strcmp(source.requestMethod, "GET") == 0) {
    if (source.queryString == nullptr) return false;
    std::string request = source.queryString;
    applyCgiFieldsInPlace(request.data(), request.size(), options);
  } else if (std::strcmp(source.requestMethod, "POST") == 0) {
    int announced = source.contentLength == nullptr ? 0 : saturatingAtoi(source.contentLength);
    if (announced < 0) return false;
    platform::setBinaryStdin();
    CgiBody request;
    if (!readCgiBody(source.body, announced, request)) return false;
    applyCgiFieldsInPlace(request.data(), request.size(), options);
  } else {
    return false;
  }
  return true;
}

CgiBody::~CgiBody() { std::free(data_); }

bool CgiBody::append(const char* bytes, std::size_t count, std::size_t limit) {
  // One byte beyond the body stays free for the terminator of its last field.
  if (count >= capacity_ - size_) {
    // Doubling, but never beyond what the request announced.
    const std::size_t wanted =
        std::max(size_ + count, std::min(std::max<std::size_t>(2 * capacity_, kBodyReadSize), limit)) + 1;
    char* grown = static_cast<char*>(std::realloc(data_, wanted));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = wanted;
  }
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
  return true;
}

bool readCgiBody(std::FILE* body, std::int64_t announced, CgiBody& request) {
  if (body == nullptr || announced <= 0) return true;
  const std::size_t limit =
      static_cast<std::uint64_t>(announced) > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(announced);
  char chunk[kBodyReadSize];
  while (request.size() < limit) {
    const std::size_t wanted = std::min(limit - request.size(), kBodyReadSize);
    const std::size_t count = std::fread(chunk, 1, wanted, body);
    if (count == 0) break;  // end of input or a read error: keep what arrived
    if (!request.append(chunk, count, limit)) return false;
  }
  return true;
}

void applyCgiFields(const std::string& request, Options& options) {
  std::string copy = request;
  applyCgiFieldsInPlace(copy.data(), copy.size(), options);
}

void applyCgiFieldsInPlace(char* request, std::size_t size, Options& options) {
  if (size == 0) return;  // one empty field, which sets nothing
  std::size_t start = 0;
  while (start <= size) {
    // Cut on the raw text first, so an encoded '&' never separates fields.
    const char* amp = start < size ? static_cast<const char*>(std::memchr(request + start, '&', size - start)) : nullptr;
    const std::size_t end = amp != nullptr ? static_cast<std::size_t>(amp - request) : size;
    // The '&' (or the byte after the request) becomes the field's terminator.
    char* field = request + start;
    request[end] = '\0';
    urlDecode(field);
    // Decoding may have produced a NUL byte, which ends the field.
    char* equals = std::strchr(field, '=');
    if (equals != nullptr) {
      *equals = '\0';
      if (const OptionRow* option = cgiOption(field)) option->apply(options, equals + 1);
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
      if (next != values.end()) message += text::escapeHtml(*next++);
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
    case ConversionStatus::WriteFailed: return {CgiStatus::InternalError, "Movie could not be made for: %s"};
    case ConversionStatus::SourceChanged: return {CgiStatus::InternalError, "File changed while read: %s"};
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
  return "Content-Type: text/html\r\nCache-Control: public, max-age=" + std::to_string(kAboutPageMaxAge) +
         "\r\n\r\n" +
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
  // RFC 9110 section 15.5.6: a 405 names the methods that are allowed.
  const char* allow = status == CgiStatus::MethodNotAllowed ? "Allow: GET, HEAD, POST\r\n" : "";
  return std::string(cgiStatusLine(status)) +
         "Content-Type: text/html\r\n"
         "Pragma: no-cache\r\n"
         "Cache-Control: no-store\r\n" +
         allow +
         "\r\n"
         "<H1>Zorbe-MP3 Error</H1>\n" +
         messageHtml +
         "<BR><BR>\n"
         "<FONT SIZE=1>Running in folder '" +
         text::escapeHtml(folder) +
         "'\n"
         "<BR><BR><SMALL>Zorbe-MP3, by the Zorbe-MP3 developers: "
         "<A HREF=\"https://zorbe-mp3.example.org/\">zorbe-mp3.example.org</A></SMALL>\n";
}

std::string cgiMovieHead(const MovieResponse& response) {
  using Kind = MovieResponse::Kind;
  const std::string length = std::to_string(response.length);
  std::string head;
  switch (response.kind) {
    case Kind::Whole:
      head = "Content-Type: application/x-shockwave-flash\r\nContent-Length: " + length + "\r\n";
      break;
    case Kind::Part:
      head = "Status: 206 Partial Content\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
             std::to_string(response.last - response.first + 1) + "\r\nContent-Range: bytes " +
             std::to_string(response.first) + "-" + std::to_string(response.last) + "/" + length + "\r\n";
      break;
    case Kind::NotModified:
      head = "Status: 304 Not Modified\r\n";
      break;
    case Kind::Unsatisfiable:
      head = "Status: 416 Range Not Satisfiable\r\nContent-Range: bytes */" + length + "\r\nContent-Length: 0\r\n";
      break;
  }
  if (response.validators) {
    head += "ETag: " + response.validators->etag + "\r\nLast-Modified: " +
            formatHttpDate(response.validators->lastModified) + "\r\n";
  }
  // A 416 tells only of this request; nothing is gained by storing it.
  head += "Cache-Control: " + (response.kind == Kind::Unsatisfiable ? std::string("no-store") : response.cacheControl) +
          "\r\n";
  if (response.kind == Kind::Whole || response.kind == Kind::Part)
    head += response.rangesAccepted ? "Accept-Ranges: bytes\r\n" : "Accept-Ranges: none\r\n";
  return head + "\r\n";
}

int movieMaxAge() {
  const char* setting = std::getenv("ZORBE_CGI_MAX_AGE");
  if (setting == nullptr || *setting == '\0') return kDefaultMovieMaxAge;
  return std::max(saturatingAtoi(setting), 0);
}

bool writeCgiAboutPage() { return finishOutput(writeAll(cgiAboutPage())); }

int failCgi(CgiStatus status, const char* format, std::initializer_list<std::string_view> values) {
  return failCgiFor(HttpMethod::Get, status, format, values);
}

bool servedByWebServer() { return std::getenv("GATEWAY_INTERFACE") != nullptr; }

int refuseCgiRequest() {
  platform::setBinaryStdout();
  const char* method = std::getenv("REQUEST_METHOD");
  if (method == nullptr ||
      (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0 && std::strcmp(method, "POST") != 0))
    return failCgi(CgiStatus::MethodNotAllowed, "Unsupported request method: %s", {method == nullptr ? "" : method});
  const HttpMethod shown = std::strcmp(method, "HEAD") == 0 ? HttpMethod::Head : HttpMethod::Get;
  return failCgiFor(shown, CgiStatus::BadRequest, "Bad request for method: %s", {method});
}

CgiHttpRequest cgiHttpRequestFromEnvironment() {
  CgiHttpRequest request;
  const char* method = std::getenv("REQUEST_METHOD");
  if (method != nullptr && std::strcmp(method, "HEAD") == 0) request.method = HttpMethod::Head;
  if (method != nullptr && std::strcmp(method, "POST") == 0) request.method = HttpMethod::Post;
  const auto header = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  request.conditions.ifNoneMatch = header("HTTP_IF_NONE_MATCH");
  request.conditions.ifModifiedSince = header("HTTP_IF_MODIFIED_SINCE");
  request.conditions.range = header("HTTP_RANGE");
  request.conditions.ifRange = header("HTTP_IF_RANGE");
  return request;
}

int runCgi(const Options& options) { return runCgi(options, cgiHttpRequestFromEnvironment()); }

int runCgi(const Options& options, const CgiHttpRequest& request) {
  platform::setBinaryStdout();
  platform::widenStdoutPipe();
  if (options.conversion.mp3Path) return convertAndAnswer(options, request);
  return writeResponse(cgiAboutPage(), request.method) ? 0 : 1;
}

}  // namespace zorbe
