// The CGI run: what a request is answered with, and the order in which the answer goes out
// against the server's signals.
#include "frontend/cgi/cgi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/cgi/answer.h"
#include "frontend/cgi/policy.h"
#include "frontend/platform/platform.h"
#include "transcode/transcoder.h"

namespace zorbe {
namespace {

// A POST answers one request: no cache, shared or private, keeps it (no-store covers both,
// and a cache that stored it could serve it for a GET of the same URL).
constexpr const char* kPostCacheControl = "no-store";

bool writeAll(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

bool finishOutput(bool written) { return std::fflush(stdout) == 0 && written && !std::ferror(stdout); }

bool writeResponse(const HttpResponse& response, HttpMethod method) {
  return finishOutput(writeAll(cgiResponseBytes(response, method)));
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
  response.cacheControl = request.method == HttpMethod::Post ? kPostCacheControl : movieCacheControl(movieMaxAge());
  const HttpConditions& conditions = request.conditions;
  // Ranges are defined for GET alone; a HEAD tells what a GET without them would get.
  if (request.method != HttpMethod::Get || !conditions.range) return response;
  // Whatever answers 200 to a request with a Range header says Accept-Ranges: none: a
  // server in front that cuts ranges itself from what it buffered (lighttpd 1.4 does, and
  // sends nothing after the head for a large one) then leaves the movie whole.
  response.rangesAccepted = false;
  if (conditions.ifRange &&
      (!validators || !ifRangeMatches(*conditions.ifRange, validators->etag, validators->validatingDate())))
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
  writeResponse(errorPageResponse(status, formatCgiMessage(format, values), folder), method);
  return 1;
}

int answerWithFailure(const ConversionResult& result, HttpMethod method) {
  CgiFailure failure = cgiFailureFor(result.status);
  return failCgiFor(method, failure.status, failure.format, {result.path, result.message});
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
        isNotModified(request.conditions, validators->etag, validators->validatingDate()))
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

int runCgi(const Options& options) { return runCgi(options, cgiHttpRequestFromEnvironment()); }

int runCgi(const Options& options, const CgiHttpRequest& request) {
  platform::setBinaryStdout();
  platform::widenStdoutPipe();
  if (options.conversion.mp3Path) return convertAndAnswer(options, request);
  HttpResponse about = aboutPageResponse();
  if (request.method == HttpMethod::Post)
    for (auto& [name, value] : about.fields)
      if (name == "Cache-Control") value = kPostCacheControl;
  return writeResponse(about, request.method) ? 0 : 1;
}

}  // namespace zorbe
