// CGI/1.1 front end: settings from the request, the movie or an HTML page as the response.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion.h"
#include "frontend/cgi/movie_validators.h"
#include "frontend/cgi/response_body.h"
#include "frontend/http/http.h"
#include "frontend/options/options.h"

namespace zorbe {

// True when the process serves a CGI request; fills the options the request names.
bool parseCgiRequest(Options& options);
// Answers the request on standard output; returns the process exit status.
int runCgi(const Options& options);

enum class HttpMethod { Get, Head, Post };

// The HTTP side of a request: what is asked for and under which conditions.
struct CgiHttpRequest {
  HttpMethod method = HttpMethod::Get;
  HttpConditions conditions;
};
// The request's method and conditions from the CGI variables (HTTP_IF_NONE_MATCH, ...).
CgiHttpRequest cgiHttpRequestFromEnvironment();
// runCgi for an explicit request.
int runCgi(const Options& options, const CgiHttpRequest& request);

// True when a web server started the process (CGI/1.1 servers set GATEWAY_INTERFACE).
bool servedByWebServer();
// Answers a request that parseCgiRequest did not take (another method, a negative
// CONTENT_LENGTH, no QUERY_STRING) with an error page; returns exit status 1. Under a web
// server the command line must never run: some servers pass a query as arguments, which
// would let a request choose the files the command line writes.
int refuseCgiRequest();

// What a request is made of: the CGI variables (nullptr when unset) and the body's stream.
// HEAD is taken only with GATEWAY_INTERFACE set: without a server it runs the command line.
struct CgiRequestSource {
  const char* requestMethod = nullptr;
  const char* queryString = nullptr;
  const char* contentLength = nullptr;
  std::FILE* body = nullptr;
  const char* gatewayInterface = nullptr;
};

// parseCgiRequest over an explicit source, so the rules can be exercised without a process.
bool parseCgiRequest(const CgiRequestSource& source, Options& options);

// A request body in one block. It grows by realloc, which moves a large block by remapping
// its pages rather than copying them, so the body is held once also while it arrives.
class CgiBody {
 public:
  CgiBody() = default;
  ~CgiBody();
  CgiBody(const CgiBody&) = delete;
  CgiBody& operator=(const CgiBody&) = delete;
  // False when memory for the bytes cannot be had; the body is unchanged then.
  bool append(const char* bytes, std::size_t count, std::size_t limit);
  // The bytes, with room for one more after them (none while the body is empty).
  char* data() { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads at most `announced` bytes, stopping early at the end of input; memory grows only
// with the bytes that arrive. False when memory for them cannot be had.
bool readCgiBody(std::FILE* body, std::int64_t announced, CgiBody& request);

// Cuts a raw request string into fields at '&', decodes each and applies the known keys.
void applyCgiFields(const std::string& request, Options& options);
// The same over `size` bytes, followed by one byte of room, that it decodes in place, so
// that the request is held once.
void applyCgiFieldsInPlace(char* request, std::size_t size, Options& options);

// Decodes one NUL-terminated field in place: '+' becomes a blank, "%XY" the byte XY.
void urlDecode(char* field);
// The byte that the two characters after a '%' encode; a non-hex character counts as 0.
std::uint8_t decodeHexPair(const char* chars);

// True for an "mp3" value that could name a file outside the working directory.
bool isRefusedCgiPath(std::string_view path);

// The error page statuses; the page carries it as its first header line.
enum class CgiStatus { NotFound, UnsupportedMediaType, BadRequest, MethodNotAllowed, InternalError };

// `format` is fixed text in which each "%s" takes the next value, HTML-escaped ("%%" is a '%').
std::string formatCgiMessage(const char* format, std::initializer_list<std::string_view> values);

// The status and message format of the error page for a failed conversion; "%s" is the path.
struct CgiFailure {
  CgiStatus status;
  const char* format;
};
CgiFailure cgiFailureFor(ConversionStatus status);

std::string cgiAboutPage();
// The whole error response; `messageHtml` goes in as given, `folder` is escaped.
std::string cgiErrorPage(CgiStatus status, const std::string& messageHtml, const std::string& folder);

// One movie response: the kind of answer and what its header lines say.
struct MovieResponse {
  enum class Kind { Whole, Part, NotModified, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::int64_t length = 0;          // of the whole movie
  std::int64_t first = 0;           // Part: the bytes [first, last]
  std::int64_t last = 0;
  std::optional<MovieValidators> validators;
  std::string cacheControl;
  bool rangesAccepted = true;       // Whole: false says Accept-Ranges: none
};
// The header lines of a movie response, up to and with the blank line.
std::string cgiMovieHead(const MovieResponse& response);

// Seconds a cache keeps a movie: ZORBE_CGI_MAX_AGE as the site sets it, else kDefaultMovieMaxAge.
inline constexpr int kDefaultMovieMaxAge = 300;
int movieMaxAge();

// Writes the about page to standard output; false when the write fell short.
bool writeCgiAboutPage();
// Writes the error page with the formatted message to standard output; returns exit status 1.
int failCgi(CgiStatus status, const char* format, std::initializer_list<std::string_view> values);

}  // namespace zorbe
