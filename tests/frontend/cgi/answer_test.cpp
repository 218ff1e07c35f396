// The CGI's answers as values: each kind's status and fields, the steps that add theirs,
// and HEAD without a body. The byte-exact heads are in cgi_test.cpp.
#include "frontend/cgi/answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorbe {
namespace {

using Kind = MovieResponse::Kind;

std::string fieldOr(const HttpResponse& response, const char* name, const char* absent = "(absent)") {
  const std::string* value = response.field(name);
  return value != nullptr ? *value : absent;
}

TEST(CgiAnswer, EachMovieKindHasItsStatusAndFields) {
  const MovieValidators validators{"\"0123abcd\"", 784111777};
  const struct {
    MovieResponse movie;
    int status;
    const char* length;
    const char* range;
    const char* cacheControl;
    const char* acceptRanges;
  } cases[] = {
      {{Kind::Whole, 12345, 0, 0, validators, "public, max-age=300", true}, 200, "12345", "(absent)",
       "public, max-age=300", "bytes"},
      {{Kind::Whole, 12345, 0, 0, validators, "no-cache", false}, 200, "12345", "(absent)", "no-cache", "none"},
      {{Kind::Part, 1000, 10, 19, validators, "no-cache", true}, 206, "10", "bytes 10-19/1000", "no-cache", "bytes"},
      {{Kind::NotModified, 0, 0, 0, validators, "no-cache", true}, 304, "(absent)", "(absent)", "no-cache",
       "(absent)"},
      // A 416 is never stored, whatever the movie's caching.
      {{Kind::Unsatisfiable, 1000, 0, 0, validators, "public, max-age=300", true}, 416, "0", "bytes */1000",
       "no-store", "(absent)"},
  };
  for (const auto& c : cases) {
    const HttpResponse response = movieHttpResponse(c.movie);
    SCOPED_TRACE(c.status);
    EXPECT_EQ(response.status, c.status);
    EXPECT_STRNE(reasonPhrase(response.status), "");
    EXPECT_EQ(fieldOr(response, "Content-Length"), c.length);
    EXPECT_EQ(fieldOr(response, "Content-Range"), c.range);
    EXPECT_EQ(fieldOr(response, "Cache-Control"), c.cacheControl);
    EXPECT_EQ(fieldOr(response, "Accept-Ranges"), c.acceptRanges);
    EXPECT_EQ(fieldOr(response, "ETag"), "\"0123abcd\"");
    EXPECT_EQ(fieldOr(response, "Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_TRUE(response.body.empty());
  }
  MovieResponse unvalidated{Kind::Whole, 1, 0, 0, std::nullopt, "no-cache", true};
  EXPECT_EQ(movieHttpResponse(unvalidated).field("ETag"), nullptr);
  EXPECT_EQ(movieHttpResponse(unvalidated).field("Last-Modified"), nullptr);
}

TEST(CgiAnswer, PagesCarryTheirStatusCachingAndAllow) {
  const CgiStatus statuses[] = {CgiStatus::NotFound, CgiStatus::UnsupportedMediaType, CgiStatus::BadRequest,
                                CgiStatus::MethodNotAllowed, CgiStatus::InternalError};
  for (const CgiStatus status : statuses) {
    const HttpResponse page = errorPageResponse(status, "message", "/srv");
    EXPECT_EQ(page.status, httpStatusOf(status));
    EXPECT_STRNE(reasonPhrase(page.status), "");
    EXPECT_EQ(fieldOr(page, "Cache-Control"), "no-store");
    EXPECT_EQ(fieldOr(page, "Allow"), status == CgiStatus::MethodNotAllowed ? "GET, HEAD, POST" : "(absent)");
    EXPECT_NE(page.body.find("message"), std::string::npos);
  }
  const HttpResponse about = aboutPageResponse();
  EXPECT_EQ(about.status, 200);
  EXPECT_EQ(fieldOr(about, "Content-Type"), "text/html");
  EXPECT_EQ(fieldOr(about, "Cache-Control"), "public, max-age=60");
}

TEST(CgiAnswer, OneWriterAndHeadSendsNoBody) {
  HttpResponse response;
  response.status = 404;
  response.add("Content-Type", "text/html");
  response.body = "<p>gone</p>";
  EXPECT_EQ(cgiHead(response), "Status: 404 Not Found\r\nContent-Type: text/html\r\n\r\n");
  EXPECT_EQ(cgiResponseBytes(response), cgiHead(response) + "<p>gone</p>");
  EXPECT_EQ(cgiResponseBytes(response, HttpMethod::Head), cgiHead(response));
  response.status = 200;
  EXPECT_EQ(cgiHead(response), "Content-Type: text/html\r\n\r\n");
}

}  // namespace
}  // namespace zorbe
