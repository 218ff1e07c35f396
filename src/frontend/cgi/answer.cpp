#include "frontend/cgi/answer.h"

#include "frontend/http/http.h"

namespace zorbe {

void addValidatorFields(HttpResponse& response, const std::optional<MovieValidators>& validators) {
  if (!validators) return;
  response.add("ETag", validators->etag);
  response.add("Last-Modified", formatHttpDate(validators->lastModified));
}

void addCachingField(HttpResponse& response, std::string_view cacheControl) {
  response.add("Cache-Control", std::string(cacheControl));
}

void addRangeSupportField(HttpResponse& response, bool rangesAccepted) {
  response.add("Accept-Ranges", rangesAccepted ? "bytes" : "none");
}

namespace {

constexpr const char* kMovieType = "application/x-shockwave-flash";

// The status and the body's own fields of each kind of movie answer.
HttpResponse movieContent(const MovieResponse& movie) {
  using Kind = MovieResponse::Kind;
  const std::string length = std::to_string(movie.length);
  HttpResponse response;
  switch (movie.kind) {
    case Kind::Whole:
      response.add("Content-Type", kMovieType);
      response.add("Content-Length", length);
      break;
    case Kind::Part:
      response.status = 206;
      response.add("Content-Type", kMovieType);
      response.add("Content-Length", std::to_string(movie.last - movie.first + 1));
      response.add("Content-Range",
                   "bytes " + std::to_string(movie.first) + "-" + std::to_string(movie.last) + "/" + length);
      break;
    case Kind::NotModified:
      response.status = 304;
      break;
    case Kind::Unsatisfiable:
      response.status = 416;
      response.add("Content-Range", "bytes */" + length);
      response.add("Content-Length", "0");
      break;
  }
  return response;
}

}  // namespace

HttpResponse movieHttpResponse(const MovieResponse& movie) {
  using Kind = MovieResponse::Kind;
  HttpResponse response = movieContent(movie);
  addValidatorFields(response, movie.validators);
  // A 416 tells only of this request; nothing is gained by storing it.
  addCachingField(response, movie.kind == Kind::Unsatisfiable ? std::string_view("no-store") : movie.cacheControl);
  if (movie.kind == Kind::Whole || movie.kind == Kind::Part) addRangeSupportField(response, movie.rangesAccepted);
  return response;
}

std::string cgiMovieHead(const MovieResponse& response) { return cgiHead(movieHttpResponse(response)); }

std::string cgiHead(const HttpResponse& response) {
  std::string head;
  if (response.status != 200)
    head += "Status: " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.fields) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

std::string cgiResponseBytes(const HttpResponse& response, HttpMethod method) {
  std::string bytes = cgiHead(response);
  if (method != HttpMethod::Head) bytes += response.body;
  return bytes;
}

}  // namespace zorbe
