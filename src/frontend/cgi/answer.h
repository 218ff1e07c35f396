// The CGI's answers as HTTP responses. The movie, the 304, the 416, the error page and the
// about page each build one value; validators, caching and ranges are steps that add their
// fields; one writer turns a value into the CGI head, and HEAD sends no body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frontend/cgi/cgi.h"
#include "frontend/cgi/movie_validators.h"
#include "frontend/http/http_response.h"

namespace zorbe {

// The status of an error page as a number (404 for NotFound).
int httpStatusOf(CgiStatus status);

// The movie's answer of each kind: its status and what it says of its body.
HttpResponse movieHttpResponse(const MovieResponse& response);
// The steps the movie's answers pass through, each adding its fields.
void addValidatorFields(HttpResponse& response, const std::optional<MovieValidators>& validators);
void addCachingField(HttpResponse& response, std::string_view cacheControl);
void addRangeSupportField(HttpResponse& response, bool rangesAccepted);

HttpResponse aboutPageResponse();
HttpResponse errorPageResponse(CgiStatus status, const std::string& messageHtml, const std::string& folder);

// The CGI head of a response: a Status line unless it is 200, its fields, the blank line.
std::string cgiHead(const HttpResponse& response);
// The head and, unless for HEAD, the body.
std::string cgiResponseBytes(const HttpResponse& response, HttpMethod method = HttpMethod::Get);

}  // namespace zorbe
