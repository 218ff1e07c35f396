// The real executable as a CGI program under lighttpd, asked over HTTP by curl.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/cgi/cgi.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/web_server.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using std::string;

// ActionGoToLabel with an empty label: code, record length 1, the terminating zero.
const string kEmptyGotoLabel("\x8C\x01\x00\x00", 4);

class CgiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORBE_REQUIRE_TOOL("curl");
    ZORBE_REQUIRE_TOOL("lame");
    ZORBE_REQUIRE_TOOL("sox");
    fs::path stereo = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
    fs::path mono = makeMp3("cgi-mono-22k.mp3", "2 sine 660", 22050, 1, "-b 64");
    ASSERT_FALSE(stereo.empty());
    ASSERT_FALSE(mono.empty());

    // The document root holds the program and the songs; a real song lies just outside it.
    fs::create_directories(root() / "sub");
    fs::create_symlink(programPath(), root() / "zorbe.cgi");
    fs::copy_file(stereo, root() / "song.mp3");
    fs::copy_file(stereo, root() / "a b.mp3");
    fs::copy_file(mono, root() / "sub" / "mono.mp3");
    fs::copy_file(stereo, scratch_ / "secret.mp3");
    writeFile(root() / "text.mp3", "This is a text file, not an MP3 file.\n");

    server_ = std::make_unique<WebServer>(root(), scratch_ / "server");
    if (!server_->running()) {
      if (lighttpdMissing()) GTEST_SKIP() << "lighttpd is not installed";
      FAIL() << "lighttpd did not start:\n" << server_->log();
    }
  }

  void TearDown() override { server_.reset(); }

  static bool lighttpdMissing() {
    return !haveTool("lighttpd") && !fs::exists("/usr/sbin/lighttpd") && !fs::exists("/usr/local/sbin/lighttpd");
  }

  fs::path root() const { return scratch_ / "htdocs"; }

  HttpResponse get(const string& query) const {
    return httpRequest(server_->url("/zorbe.cgi" + (query.empty() ? "" : "?" + query)));
  }
  HttpResponse post(const string& body) const { return httpRequest(server_->url("/zorbe.cgi"), true, body); }

  // The movie the command line writes for `song` with the options given.
  string commandLineMovie(std::vector<string> options, const string& song) const {
    fs::path out = scratch_ / "cli.swf";
    fs::remove(out);
    options.insert(options.end(), {"-out", out.string(), (root() / song).string()});
    ProcessResult result = runProcess(programPath(), options);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    return readFile(out);
  }

  ScratchDir scratch_;
  std::unique_ptr<WebServer> server_;
};

struct MovieCase {
  bool post;
  string request;
  std::vector<string> cliOptions;
  string song;
};

TEST_F(CgiServer, MoviesAreTheCommandLinesMovies) {
  const MovieCase cases[] = {
      {false, "mp3=song.mp3", {}, "song.mp3"},
      {false, "mp3=song", {}, "song.mp3"},
      {false, "mp3=a+b%2Emp3&fps=201", {}, "a b.mp3"},  // 201 is out of range: 10, the default
      {false, "fps=25&mp3=sub%2Fmono&loop=0&goto=intro", {"-fps", "25", "-stop", "2", "-goto", "intro"},
       "sub/mono.mp3"},
      {false, "mp3=sub/mono.mp3&stop=1&fps=200", {"-stop", "1", "-fps", "200"}, "sub/mono.mp3"},
      {true, "mp3=song.mp3&fps=25&stop=2&loop=1", {"-fps", "25"}, "song.mp3"},
      {true, "mp3=song.mp3&spectrum=2&fps=0", {"-spectrum", "2"}, "song.mp3"},
      {true, "mp3=sub%2Fmono.mp3&goto=" + string(kMaxGotoLabelLength, 'x'),
       {"-goto", string(kMaxGotoLabelLength, 'x')}, "sub/mono.mp3"},
  };
  for (const MovieCase& c : cases) {
    SCOPED_TRACE((c.post ? "POST " : "GET ") + c.request.substr(0, 80));
    HttpResponse response = c.post ? post(c.request) : get(c.request);
    ASSERT_EQ(response.status, 200) << response.curlError << response.body.substr(0, 400);
    EXPECT_EQ(response.headers["content-type"], "application/x-shockwave-flash");
    EXPECT_EQ(response.headers["content-length"], std::to_string(response.body.size()));
    string expected = commandLineMovie(c.cliOptions, c.song);
    ASSERT_GT(expected.size(), 16u);
    EXPECT_TRUE(response.body == expected) << "movie of " << response.body.size() << " bytes differs from the "
                                           << expected.size() << " bytes the command line wrote";
  }
}

TEST_F(CgiServer, EmptyGotoLabelStillJumps) {
  HttpResponse withLabel = get("mp3=song.mp3&goto=");
  HttpResponse without = get("mp3=song.mp3");
  ASSERT_EQ(withLabel.status, 200);
  ASSERT_EQ(without.status, 200);
  EXPECT_NE(withLabel.body.find(kEmptyGotoLabel), string::npos);
  EXPECT_EQ(without.body.find(kEmptyGotoLabel), string::npos);
}

struct ErrorCase {
  bool post;
  string request;
  int status;
  string message;
};

TEST_F(CgiServer, FailuresAnswerWithTheirStatusAndAnEscapedPage) {
  const string secret = (scratch_ / "secret.mp3").string();
  const ErrorCase cases[] = {
      {false, "mp3=missing", 404, "Can't open file missing.mp3"},
      {false, "mp3=", 404, "Can't open file .mp3"},
      {false, "mp3=../secret", 404, "Can't open file ../secret.mp3"},
      {false, "mp3=sub/../../secret.mp3", 404, "Can't open file sub/../../secret.mp3"},
      {false, "mp3=" + secret, 404, "Can't open file " + secret},
      {false, "mp3=%2Fetc%2Fx", 404, "Can't open file /etc/x.mp3"},
      {true, "mp3=..%5Csecret.mp3", 404, "Can't open file ..\\secret.mp3"},
      {false, "mp3=text", 415, "Unsupported format for: text.mp3"},
      {true, "mp3=text.mp3&fps=5", 415, "Unsupported format for: text.mp3"},
      {false, "mp3=%3Cscript%3Ealert(%27x%27)%3C/script%3E", 404,
       "Can't open file &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.mp3"},
      {false, "mp3=%22%3E%3Cb%3E%26amp;", 404, "Can't open file &quot;&gt;&lt;b&gt;&amp;amp;.mp3"},
      {true, "mp3=song.mp3&goto=" + string(kMaxGotoLabelLength + 1, 'x'), 400,
       "Goto label longer than 65534 bytes for: song.mp3"},
  };
  const string pageStart = "<H1>Zorbe-MP3 Error</H1>\n";
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE((c.post ? "POST " : "GET ") + c.request.substr(0, 80));
    HttpResponse response = c.post ? post(c.request) : get(c.request);
    EXPECT_EQ(response.status, c.status) << response.curlError;
    EXPECT_EQ(response.headers["content-type"], "text/html");
    EXPECT_EQ(response.headers["pragma"], "no-cache");
    EXPECT_EQ(response.body.substr(0, pageStart.size() + c.message.size() + 9), pageStart + c.message + "<BR><BR>\n");
    EXPECT_NE(response.body.find("<FONT SIZE=1>Running in folder '"), string::npos);
    EXPECT_EQ(response.body.find("<script"), string::npos);
    EXPECT_EQ(response.body.find("<b>"), string::npos);
  }
}

TEST_F(CgiServer, RequestsWithoutMp3GetTheAboutPage) {
  const string page = cgiAboutPage();
  const string body = page.substr(page.find("\r\n\r\n") + 4);
  const std::pair<bool, string> cases[] = {
      {false, ""}, {false, "MP3=song.mp3"}, {false, "mp3"}, {false, "fps=20&spectrum=1"}, {true, ""},
      {true, "a%3Db=c"},
  };
  for (const auto& [isPost, request] : cases) {
    SCOPED_TRACE((isPost ? "POST " : "GET ") + request);
    HttpResponse response = isPost ? post(request) : get(request);
    EXPECT_EQ(response.status, 200) << response.curlError;
    EXPECT_EQ(response.headers["content-type"], "text/html");
    EXPECT_EQ(response.body, body);
  }
}

}  // namespace
}  // namespace zorbe::test
