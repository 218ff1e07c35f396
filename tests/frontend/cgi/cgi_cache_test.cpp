// nginx's proxy_cache in front of the CGI program under lighttpd, set up as docs/cgi.md
// says: how many requests reach the program, revalidation after max-age, and errors that
// are never stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/web_server.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using std::string;

constexpr int kMaxAge = 1;

// The location of docs/cgi.md ("Caches in front"), with the cache in the scratch folder and
// lighttpd's port.
string nginxHttpConfig(const fs::path& cache) {
  return "  proxy_cache_path " + cache.string() + " levels=1:2 keys_zone=songs:1m max_size=1g inactive=1d;\n";
}

string nginxServerBlock(int backendPort) {
  return R"(    location = /zorbe.cgi {
      if ($args ~ "(^|&)(?!(mp3|fps|spectrum|stop|loop|goto|id3v2|utf8|transcode|bitrate)=)[^&]") {
        return 400;
      }
      proxy_pass http://127.0.0.1:)" +
         std::to_string(backendPort) + R"(;
      proxy_cache songs;
      proxy_cache_revalidate on;
      proxy_cache_lock on;
      proxy_cache_lock_timeout 60s;
      proxy_cache_lock_age 60s;
      add_header X-Cache-Status $upstream_cache_status;
    })";
}

class CgiCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORBE_REQUIRE_TOOL("curl");
    ZORBE_REQUIRE_TOOL("lame");
    ZORBE_REQUIRE_TOOL("sox");
    if (serverProgram("lighttpd").empty()) GTEST_SKIP() << "lighttpd is not installed";
    if (serverProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed";
    stereo_ = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
    mono_ = makeMp3("cgi-mono-22k.mp3", "2 sine 660", 22050, 1, "-b 64");
    ASSERT_FALSE(stereo_.empty());
    ASSERT_FALSE(mono_.empty());
    fs::create_directories(root());
    // Each request that reaches the program leaves a line, written before the program runs
    // (lighttpd's access log comes in bursts, a second late).
    writeFile(root() / "zorbe.cgi", "#!/bin/sh\nprintf '%s|%s\\n' \"$QUERY_STRING\" \"$HTTP_IF_NONE_MATCH\" >> '" +
                                        (scratch_ / "reached.log").string() + "'\nexec '" + programPath() + "'\n");
    fs::permissions(root() / "zorbe.cgi", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(stereo_, root() / "song.mp3");
    lighttpd_ = std::make_unique<WebServer>(
        root(), scratch_ / "lighttpd",
        "setenv.add-environment = ( \"ZORBE_CGI_MAX_AGE\" => \"" + std::to_string(kMaxAge) + "\" )\n");
    ASSERT_TRUE(lighttpd_->running()) << lighttpd_->log();
    nginx_ = std::make_unique<NginxServer>(nginxHttpConfig(scratch_ / "cache"), nginxServerBlock(lighttpd_->port()),
                                           scratch_ / "nginx");
    ASSERT_TRUE(nginx_->running()) << nginx_->log();
  }

  fs::path root() const { return scratch_ / "htdocs"; }

  HttpResponse get(const string& query) const { return httpRequest(nginx_->url("/zorbe.cgi?" + query)); }

  // The requests for `query` that reached the program, and of them those that revalidated.
  struct Reached {
    int all = 0;
    int revalidating = 0;
  };
  Reached reached(const string& query) const {
    Reached count;
    const string log = readFile(scratch_ / "reached.log");
    for (std::size_t start = 0; start < log.size();) {
      std::size_t end = log.find('\n', start);
      if (end == string::npos) end = log.size();
      const string line = log.substr(start, end - start);
      start = end + 1;
      if (line.rfind(query + "|", 0) != 0) continue;
      ++count.all;
      if (line.size() > query.size() + 1) ++count.revalidating;
    }
    return count;
  }

  string commandLineMovie(const fs::path& song) const {
    const fs::path out = scratch_ / "cli.swf";
    ProcessResult result = runProcess(programPath(), {"-out", out.string(), song.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    return readFile(out);
  }

  // nginx counts whole seconds: an entry expires up to a second after its max-age.
  void waitOutMaxAge() const { std::this_thread::sleep_for(std::chrono::milliseconds((kMaxAge + 1) * 1000 + 300)); }

  ScratchDir scratch_;
  fs::path stereo_;
  fs::path mono_;
  std::unique_ptr<WebServer> lighttpd_;
  std::unique_ptr<NginxServer> nginx_;
};

TEST_F(CgiCache, NginxConvertsEachSongOnceAndRevalidatesAfterMaxAge) {
  const string first = commandLineMovie(stereo_);
  // 20 requests at once: one conversion, the others wait for it (proxy_cache_lock).
  std::vector<HttpResponse> responses(20);
  std::vector<std::thread> clients;
  for (HttpResponse& response : responses) clients.emplace_back([&] { response = get("mp3=song"); });
  for (std::thread& client : clients) client.join();
  for (const HttpResponse& response : responses) {
    EXPECT_EQ(response.status, 200) << response.curlError;
    EXPECT_TRUE(response.body == first);
  }
  EXPECT_EQ(reached("mp3=song").all, 1) << "of 20 requests";

  // Past max-age an unchanged song costs a 304 from stat(), and the cache's copy is served.
  waitOutMaxAge();
  HttpResponse again = get("mp3=song");
  EXPECT_TRUE(again.body == first);
  EXPECT_EQ(again.headers["x-cache-status"], "REVALIDATED");
  EXPECT_EQ(reached("mp3=song").all, 2);
  EXPECT_EQ(reached("mp3=song").revalidating, 1);

  // A replaced song: its old movie until max-age has passed, then the new one.
  fs::path replacement = root() / "song.tmp";
  fs::copy_file(mono_, replacement);
  fs::rename(replacement, root() / "song.mp3");
  EXPECT_TRUE(get("mp3=song").body == first) << "served from the cache within max-age";
  waitOutMaxAge();
  HttpResponse replaced = get("mp3=song");
  EXPECT_EQ(replaced.status, 200);
  EXPECT_EQ(replaced.headers["x-cache-status"], "EXPIRED");
  EXPECT_TRUE(replaced.body == commandLineMovie(mono_)) << "the replaced song's movie";
  EXPECT_EQ(reached("mp3=song").all, 3);
  EXPECT_EQ(reached("mp3=song").revalidating, 2);
  EXPECT_TRUE(get("mp3=song").body == replaced.body);
  EXPECT_EQ(reached("mp3=song").all, 3);
}

TEST_F(CgiCache, ErrorsAreNeverStoredAndUnknownFieldsNeverBypassTheCache) {
  EXPECT_EQ(get("mp3=later").status, 404);
  fs::copy_file(stereo_, root() / "later.mp3");
  HttpResponse added = get("mp3=later");
  EXPECT_EQ(added.status, 200) << "the 404 was stored";
  EXPECT_EQ(reached("mp3=later").all, 2);

  // A field the program ignores would make a key of its own for the same movie.
  EXPECT_EQ(get("mp3=song").status, 200);
  for (const char* query : {"mp3=song&x=1", "x=1&mp3=song", "mp3=song&mp3", "MP3=song"}) {
    EXPECT_EQ(get(query).status, 400) << query;
    EXPECT_EQ(reached(query).all, 0) << query;
  }
  EXPECT_EQ(get("mp3=song&fps=25&spectrum=1&loop=0&goto=").status, 200);
}

}  // namespace
}  // namespace zorbe::test
