// The program run as a CGI with the server's variables set by hand: what makes a song's
// tag change, when its date validates, what caches may store of a POST, and a POST body
// that comes without CONTENT_LENGTH.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/cgi/cgi.h"
#include "frontend/cgi/movie_validators.h"
#include "frontend/http/http.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using std::string;

const std::vector<string> kRequestVariables = {"QUERY_STRING",          "CONTENT_LENGTH", "HTTP_IF_NONE_MATCH",
                                               "HTTP_IF_MODIFIED_SINCE", "HTTP_RANGE",     "HTTP_IF_RANGE",
                                               "ZORBE_CGI_MAX_AGE",     "ZORBE_CGI_TRANSCODE"};

struct Answer {
  int status = 200;
  std::map<string, string> fields;
  string body;
  string head;
  // The field's value, or "" without it.
  string field(const string& name) const {
    const auto found = fields.find(name);
    return found == fields.end() ? string() : found->second;
  }
};

// Runs the program under `dir` as a server would, with the variables given (the others of
// the request unset) and `input` on standard input.
Answer ask(const fs::path& dir, const string& method, std::map<string, string> variables, const string& input = {}) {
  ProcessOptions options;
  options.workingDirectory = dir;
  variables["GATEWAY_INTERFACE"] = "CGI/1.1";
  variables["REQUEST_METHOD"] = method;
  for (const string& name : kRequestVariables)
    if (variables.count(name) == 0) options.unsetEnv.push_back(name);
  options.setEnv = variables;
  options.input = input;
  const ProcessResult result = runProcess(programPath(), {}, options);
  Answer answer;
  const std::size_t end = result.out.find("\r\n\r\n");
  EXPECT_NE(end, string::npos) << result.out << result.err;
  if (end == string::npos) return answer;
  answer.head = result.out.substr(0, end + 4);
  answer.body = result.out.substr(end + 4);
  for (std::size_t at = 0; at < end;) {
    std::size_t line = result.out.find("\r\n", at);
    const string text = result.out.substr(at, line - at);
    at = line + 2;
    const std::size_t colon = text.find(": ");
    if (colon == string::npos) continue;
    const string name = text.substr(0, colon);
    if (name == "Status") answer.status = std::stoi(text.substr(colon + 2));
    answer.fields[name] = text.substr(colon + 2);
  }
  return answer;
}

class CgiServing : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORBE_REQUIRE_TOOL("lame");
    ZORBE_REQUIRE_TOOL("sox");
    const fs::path made = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
    ASSERT_FALSE(made.empty());
    fs::copy_file(made, song());
    setModified(std::time(nullptr) - 3600);
  }
  fs::path song() const { return dir_ / "song.mp3"; }
  // The song's modification time, set as `touch -d` sets it.
  void setModified(std::time_t at) {
    ASSERT_EQ(runShell("touch -d @" + std::to_string(at) + " '" + song().string() + "'"), 0);
  }
  Answer get(std::map<string, string> variables = {}) {
    variables.emplace("QUERY_STRING", "mp3=song");
    return ask(dir_.path(), "GET", variables);
  }

  ScratchDir dir_;
};

// A tagger that rewrites the song in place at the same size and puts its modification time
// back leaves size, time, device and inode as they were; the change time still moves.
TEST_F(CgiServing, ASongRewrittenInPlaceWithItsTimePutBackGetsAnotherTag) {
  const Answer before = get();
  ASSERT_EQ(before.status, 200);
  const string etag = before.field("ETag");
  const string bytes = readFile(song());
  ASSERT_EQ(runShell("cd '" + dir_.path().string() + "' && touch -r song.mp3 times && cat song.mp3 > copy && "
                     "cat copy > song.mp3 && touch -r times song.mp3"),
            0);
  ASSERT_EQ(readFile(song()), bytes);
  const Answer after = get({{"HTTP_IF_NONE_MATCH", etag}});
  EXPECT_EQ(after.status, 200) << "a stored copy revalidated by its old tag";
  EXPECT_NE(after.field("ETag"), etag);
  EXPECT_EQ(after.field("Last-Modified"), before.field("Last-Modified"));
  EXPECT_EQ(after.body, before.body);
}

// A Last-Modified whose second is not over before the response could be shared by a song
// replaced later within it: such a date gives no 304 and matches no If-Range.
TEST(CgiDates, ADateValidatesOnlyOnceItsSecondIsOver) {
  const std::int64_t now = 1798761600;
  EXPECT_TRUE(dateIsStrongAt(now - 1, now));
  EXPECT_TRUE(dateIsStrongAt(now - 3600, now));
  EXPECT_FALSE(dateIsStrongAt(now, now));
  EXPECT_FALSE(dateIsStrongAt(now + 1, now));  // a song server's clock ahead of this one
}

TEST_F(CgiServing, ARecentDateNeitherAnswers304NorMatchesIfRange) {
  const Answer settled = get();
  ASSERT_EQ(settled.status, 200);
  const string movie = settled.body;
  // A time that stays "not a second before the response" however slowly the test runs.
  setModified(std::time(nullptr) + 600);
  const Answer recent = get();
  ASSERT_EQ(recent.status, 200);
  const string etag = recent.field("ETag");
  const string date = recent.field("Last-Modified");
  const string later = formatHttpDate(parseHttpDate(date).value_or(0) + 3600);

  const struct {
    std::map<string, string> conditions;
    int status;
  } cases[] = {
      {{{"HTTP_IF_MODIFIED_SINCE", date}}, 200},
      {{{"HTTP_IF_MODIFIED_SINCE", later}}, 200},
      {{{"HTTP_IF_NONE_MATCH", etag}, {"HTTP_IF_MODIFIED_SINCE", date}}, 304},
      {{{"HTTP_IF_NONE_MATCH", "\"other\""}, {"HTTP_IF_MODIFIED_SINCE", later}}, 200},
      {{{"HTTP_RANGE", "bytes=0-9"}, {"HTTP_IF_RANGE", date}}, 200},
      {{{"HTTP_RANGE", "bytes=0-9"}, {"HTTP_IF_RANGE", etag}}, 206},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conditions.begin()->second);
    const Answer answer = get(c.conditions);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(answer.body, movie);
      EXPECT_EQ(answer.field("ETag"), etag);
    }
    if (c.status == 200 && c.conditions.count("HTTP_RANGE")) {
      EXPECT_EQ(answer.field("Accept-Ranges"), "none");
    }
    if (c.status == 206) {
      EXPECT_EQ(answer.body, movie.substr(0, 10));
    }
  }

  // Once the second is over, the same date validates again.
  setModified(std::time(nullptr) - 10);
  const Answer settledAgain = get();
  const string oldDate = settledAgain.field("Last-Modified");
  EXPECT_EQ(get({{"HTTP_IF_MODIFIED_SINCE", oldDate}}).status, 304);
  const Answer part = get({{"HTTP_RANGE", "bytes=0-9"}, {"HTTP_IF_RANGE", oldDate}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, movie.substr(0, 10));
}

// A cache that stored the answer to a POST could serve it for a GET of the same URL.
TEST_F(CgiServing, PostAnswersAreKeptFromCachesAndGetOnesAreNot) {
  const struct {
    string method;
    std::map<string, string> variables;
    string body;
    string cacheControl;
  } cases[] = {
      {"POST", {{"CONTENT_LENGTH", "8"}}, "mp3=song", "no-store"},
      {"POST", {{"CONTENT_LENGTH", "5"}}, "fps=5", "no-store"},  // the about page
      {"GET", {{"QUERY_STRING", "mp3=song"}}, "", "public, max-age=300"},
      {"HEAD", {{"QUERY_STRING", "mp3=song"}}, "", "public, max-age=300"},
      {"GET", {{"QUERY_STRING", "fps=5"}}, "", "public, max-age=60"},
      {"POST", {{"CONTENT_LENGTH", "8"}, {"ZORBE_CGI_MAX_AGE", "0"}}, "mp3=song", "no-store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    const Answer answer = ask(dir_.path(), c.method, c.variables, c.body);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.field("Cache-Control"), c.cacheControl);
  }
}

// Apache passes a chunked body on without CONTENT_LENGTH: it is read to its end.
TEST_F(CgiServing, APostBodyWithoutContentLengthIsReadToItsEnd) {
  const string movie = get().body;
  const Answer chunked = ask(dir_.path(), "POST", {}, "fps=12&mp3=song");
  EXPECT_EQ(chunked.status, 200);
  EXPECT_EQ(chunked.field("Content-Type"), "application/x-shockwave-flash");
  EXPECT_EQ(chunked.body, ask(dir_.path(), "POST", {{"CONTENT_LENGTH", "15"}}, "fps=12&mp3=song").body);

  const Answer missing = ask(dir_.path(), "POST", {}, "mp3=missing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("missing.mp3"), string::npos);

  // A CONTENT_LENGTH that is not a number still reads no body: the about page.
  const Answer notANumber = ask(dir_.path(), "POST", {{"CONTENT_LENGTH", "chunked"}}, "mp3=song");
  EXPECT_EQ(notANumber.status, 200);
  EXPECT_EQ(notANumber.field("Content-Type").rfind("text/html", 0), 0u);
  EXPECT_EQ(ask(dir_.path(), "POST", {}).field("Content-Type").rfind("text/html", 0), 0u);
  EXPECT_FALSE(movie.empty());
}

}  // namespace
}  // namespace zorbe::test
