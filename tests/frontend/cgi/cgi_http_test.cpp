// HTTP behaviour of the real executable under real servers, asked by curl: validators and
// 304 under lighttpd, HEAD, byte ranges of a movie over 10 MB through lighttpd and Apache
// (compared with the command line's movie), and a client that leaves.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/http/http.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/web_server.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::string;

std::int64_t modifiedSeconds(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

// The movie the command line writes for `song` with the options given.
string commandLineMovie(const fs::path& song, std::vector<string> options, const fs::path& scratch) {
  const fs::path out = scratch / "cli.swf";
  options.insert(options.end(), {"-out", out.string(), song.string()});
  ProcessResult result = runProcess(programPath(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  string movie = readFile(out);
  fs::remove(out);
  return movie;
}

// The headers a response carries beyond those the server adds itself.
std::map<string, string> programHeaders(std::map<string, string> headers) {
  headers.erase("date");
  headers.erase("server");
  return headers;
}

class CgiHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORBE_REQUIRE_TOOL("curl");
    ZORBE_REQUIRE_TOOL("lame");
    ZORBE_REQUIRE_TOOL("sox");
    if (serverProgram("lighttpd").empty()) GTEST_SKIP() << "lighttpd is not installed";
    const fs::path small = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
    const fs::path big = longNoiseMp3();
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(big.empty());
    fs::create_directories(root());
    fs::create_symlink(programPath(), root() / "zorbe.cgi");
    fs::copy_file(small, root() / "song.mp3");
    fs::copy_file(big, root() / "long.mp3");
    // Copies made now carry a date that validates nothing until its second is over.
    for (const char* name : {"song.mp3", "long.mp3"})
      fs::last_write_time(root() / name, fs::last_write_time(root() / name) - std::chrono::hours(1));
  }

  void startLighttpd(const string& extraConfig = {}) {
    server_ = std::make_unique<WebServer>(root(), scratch_ / "lighttpd", extraConfig);
    ASSERT_TRUE(server_->running()) << "lighttpd did not start:\n" << server_->log();
  }

  fs::path root() const { return scratch_ / "htdocs"; }

  HttpResponse request(const string& query, HttpOptions options = {}) const {
    return httpRequest(server_->url("/zorbe.cgi?" + query), options);
  }
  HttpResponse withHeader(const string& query, const string& header, const string& method = "GET") const {
    HttpOptions options;
    options.method = method;
    options.headers = {header};
    return request(query, options);
  }

  ScratchDir scratch_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(CgiHttp, ValidatorsFollowTheSongTheSettingsAndNothingElse) {
  startLighttpd();
  const HttpResponse first = request("mp3=song");
  ASSERT_EQ(first.status, 200) << first.curlError;
  const string etag = first.headers.at("etag");
  EXPECT_EQ(etag.size(), 34u);
  EXPECT_EQ(first.headers.at("cache-control"), "public, max-age=300");
  EXPECT_EQ(first.headers.at("accept-ranges"), "bytes");
  const std::int64_t newest = std::max(modifiedSeconds(root() / "song.mp3"), modifiedSeconds(fs::canonical(programPath())));
  EXPECT_EQ(first.headers.at("last-modified"), formatHttpDate(newest));

  // The same request and the same file: the same tag, by GET, by POST and by another spelling.
  for (const HttpResponse& again : {request("mp3=song"), request("fps=10&mp3=song.mp3&x=1"),
                                    httpRequest(server_->url("/zorbe.cgi"), true, "mp3=song&spectrum=0")}) {
    EXPECT_EQ(again.headers.at("etag"), etag);
    EXPECT_EQ(again.headers.at("last-modified"), first.headers.at("last-modified"));
    EXPECT_EQ(again.body, first.body);
  }

  std::vector<string> seen{etag};
  const auto expectNew = [&](const HttpResponse& response, const string& what) {
    ASSERT_EQ(response.status, 200) << what;
    const string tag = response.headers.at("etag");
    for (const string& old : seen) EXPECT_NE(tag, old) << what;
    seen.push_back(tag);
  };
  for (const char* query : {"mp3=song&fps=25", "mp3=song&spectrum=1", "mp3=song&stop=2", "mp3=song&goto=",
                            "mp3=song&goto=end", "mp3=song&id3v2=2", "mp3=song&utf8=1"})
    expectNew(request(query), query);

  // Touched: the same bytes at a new time, however close to the old one.
  const fs::path song = root() / "song.mp3";
  struct stat before {};
  stat(song.c_str(), &before);
  timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1000) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, song.c_str(), times, 0), 0);
  expectNew(request("mp3=song"), "touched");
  // Replaced by a copy of itself with the same time: another file all the same.
  const fs::path copy = root() / "copy.tmp";
  fs::copy_file(song, copy);
  ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  fs::rename(copy, song);
  expectNew(request("mp3=song"), "replaced");
  writeFile(song, readFile(root() / "long.mp3"));
  expectNew(request("mp3=song"), "rewritten");
}

// A watch on the song that counts every open and read of it, by any process.
class FileWatch {
 public:
  explicit FileWatch(const fs::path& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool works() const { return fd_ >= 0; }
  int events() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        ++count;
    return count;
  }

 private:
  int fd_;
};

TEST_F(CgiHttp, NotModifiedComesFromStatAloneWithTheValidators) {
  startLighttpd();
  const HttpResponse movie = request("mp3=song");
  ASSERT_EQ(movie.status, 200);
  const string etag = movie.headers.at("etag");
  const string modified = movie.headers.at("last-modified");
  const std::int64_t modifiedAt = parseHttpDate(modified).value_or(0);
  const string earlier = formatHttpDate(modifiedAt - 1);
  const string later = formatHttpDate(modifiedAt + 3600);

  FileWatch watch(root() / "song.mp3");
  ASSERT_TRUE(watch.works());
  ASSERT_EQ(request("mp3=song").status, 200);
  ASSERT_GT(watch.events(), 0) << "a conversion opens and reads the song";

  const struct {
    std::vector<string> headers;
    string method;
    int status;
  } cases[] = {
      {{"If-None-Match: " + etag}, "GET", 304},
      {{"If-None-Match: W/" + etag}, "GET", 304},
      {{"If-None-Match: \"other\", " + etag}, "GET", 304},
      {{"If-None-Match: *"}, "GET", 304},
      {{"If-None-Match: " + etag}, "HEAD", 304},
      {{"If-Modified-Since: " + modified}, "GET", 304},
      {{"If-Modified-Since: " + later}, "GET", 304},
      {{"If-None-Match: " + etag, "If-Modified-Since: " + earlier}, "GET", 304},
      {{"If-None-Match: \"other\""}, "GET", 200},
      {{"If-None-Match: \"other\"", "If-Modified-Since: " + later}, "GET", 200},
      {{"If-Modified-Since: " + earlier}, "GET", 200},
      {{"If-Modified-Since: not a date"}, "GET", 200},
      {{"If-None-Match: " + etag}, "POST", 200},  // conditions serve GET and HEAD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.headers[0]);
    HttpOptions options;
    options.method = c.method;
    options.headers = c.headers;
    options.body = "mp3=song";
    HttpResponse response = c.method == "POST" ? httpRequest(server_->url("/zorbe.cgi"), options)
                                                     : request("mp3=song", options);
    EXPECT_EQ(response.status, c.status) << response.curlError;
    const int events = watch.events();
    if (c.status == 304) {
      EXPECT_EQ(events, 0) << "the song was opened for a 304";
      EXPECT_EQ(response.body, "");
      EXPECT_EQ(response.headers["etag"], etag);
      EXPECT_EQ(response.headers["last-modified"], modified);
      EXPECT_EQ(response.headers["cache-control"], "public, max-age=300");
      EXPECT_EQ(response.headers.count("content-type"), 0u);
    } else {
      EXPECT_GT(events, 0);
      if (c.method != "HEAD") {
        EXPECT_EQ(response.body, movie.body);
      }
    }
  }
  // A missing song has no validators to match: still its 404, never a 304.
  EXPECT_EQ(withHeader("mp3=missing", "If-None-Match: *").status, 404);
}

TEST_F(CgiHttp, HeadIsGetWithoutTheBody) {
  startLighttpd();
  const HttpResponse movie = request("mp3=song");
  const string etag = movie.headers.at("etag");
  const struct {
    string query;
    std::vector<string> headers;
    int status;
  } cases[] = {
      {"mp3=song&spectrum=1", {}, 200},
      {"mp3=song", {"If-None-Match: " + etag}, 304},
      {"mp3=song", {"Range: bytes=0-99"}, 200},  // ranges serve GET alone
      {"mp3=missing", {}, 404},
      {"mp3=../song", {}, 404},
      {"", {}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    HttpOptions options;
    options.headers = c.headers;
    const bool ranged = !c.headers.empty() && c.headers[0].rfind("Range", 0) == 0;
    const HttpResponse get = request(c.query, ranged ? HttpOptions{} : options);
    options.method = "HEAD";
    const HttpResponse head = request(c.query, options);
    EXPECT_EQ(head.status, c.status) << head.curlError;
    EXPECT_EQ(head.body, "");
    std::map<string, string> getHeaders = programHeaders(get.headers);
    std::map<string, string> headHeaders = programHeaders(head.headers);
    // The server counts a page it has whole; of a HEAD it has only the head.
    if (c.status != 200 || c.query.empty()) {
      getHeaders.erase("content-length");
      headHeaders.erase("content-length");
    }
    EXPECT_EQ(headHeaders, getHeaders);
  }
  // Other methods: 405 naming the allowed ones.
  for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH"}) {
    HttpOptions options;
    options.method = method;
    HttpResponse refused = request("mp3=song", options);
    EXPECT_EQ(refused.status, 405) << method;
    EXPECT_EQ(refused.headers["allow"], "GET, HEAD, POST") << method;
    EXPECT_EQ(refused.headers["cache-control"], "no-store") << method;
  }
}

// The range cases of a movie of `movie.size()` bytes, each checked for its status, its
// headers and bytes, and that no response is shorter than it promises. A server that
// sends its own framing (Apache: chunks) need not pass the program's Content-Length on.
void expectRanges(const std::function<HttpResponse(const std::vector<string>&)>& get, const string& movie,
                  bool lengthPassedOn) {
  const std::int64_t length = static_cast<std::int64_t>(movie.size());
  ASSERT_GT(length, 10000000);
  const HttpResponse whole = get({});
  ASSERT_EQ(whole.status, 200) << whole.curlError;
  ASSERT_TRUE(whole.body == movie) << "the whole movie differs from the command line's";
  const string etag = whole.headers.at("etag");
  const string modified = whole.headers.at("last-modified");
  const string end = std::to_string(length - 1);
  const struct {
    std::vector<string> headers;
    int status;
    std::int64_t first;  // 206: the bytes [first, last]
    std::int64_t last;
  } cases[] = {
      {{"Range: bytes=0-99"}, 206, 0, 99},
      {{"Range: bytes=-100"}, 206, length - 100, length - 1},
      {{"Range: bytes=10000000-"}, 206, 10000000, length - 1},
      {{"Range: bytes=5000000-5000000"}, 206, 5000000, 5000000},
      {{"Range: bytes=" + end + "-99999999"}, 206, length - 1, length - 1},
      {{"Range: bytes=0-99", "If-Range: " + etag}, 206, 0, 99},
      {{"Range: bytes=0-99", "If-Range: " + modified}, 206, 0, 99},
      {{"Range: bytes=0-99", "If-Range: \"stale\""}, 200, 0, 0},
      {{"Range: bytes=0-99", "If-Range: W/" + etag}, 200, 0, 0},
      {{"Range: bytes=0-99,200-299"}, 200, 0, 0},
      {{"Range: bytes=99-0"}, 200, 0, 0},
      {{"Range: bytes=" + std::to_string(length) + "-"}, 416, 0, 0},
      {{"Range: bytes=-0"}, 416, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.size() > 1 ? c.headers[0] + ", " + c.headers[1] : c.headers[0]);
    HttpResponse response = get(c.headers);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.curlError, "") << "a response shorter than it promised";
    if (lengthPassedOn || response.headers.count("content-length") != 0) {
      EXPECT_EQ(response.headers["content-length"], std::to_string(response.body.size()));
    }
    EXPECT_EQ(response.headers["etag"], etag);
    if (c.status == 206) {
      EXPECT_EQ(response.headers["content-range"], "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) +
                                                       "/" + std::to_string(length));
      EXPECT_TRUE(response.body == movie.substr(static_cast<std::size_t>(c.first),
                                                static_cast<std::size_t>(c.last - c.first + 1)))
          << "the range's bytes differ";
    } else if (c.status == 200) {
      EXPECT_EQ(response.headers["accept-ranges"], "none");
      EXPECT_TRUE(response.body == movie) << "the movie differs";
    } else {
      EXPECT_EQ(response.headers["content-range"], "bytes */" + std::to_string(length));
      EXPECT_EQ(response.body, "");
    }
  }
}

TEST_F(CgiHttp, RangesOfALargeMovieThroughLighttpd) {
  startLighttpd();
  const string movie = commandLineMovie(root() / "long.mp3", {}, scratch_.path());
  expectRanges([&](const std::vector<string>& headers) {
    HttpOptions options;
    options.headers = headers;
    return request("mp3=long", options);
  }, movie, true);
}

TEST_F(CgiHttp, RangesOfALargeMovieThroughApache) {
  if (serverProgram("apache2").empty()) GTEST_SKIP() << "apache2 is not installed";
  // Apache's children may run as www-data: they need to read their way to the program,
  // so a copy of it lies in the scratch folder instead of a link into the build tree.
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::remove(root() / "zorbe.cgi");
  fs::copy_file(programPath(), root() / "zorbe.cgi");
  // The copy's date would be the movie's, too recent to validate an If-Range.
  fs::last_write_time(root() / "zorbe.cgi", fs::last_write_time(root() / "zorbe.cgi") - std::chrono::hours(1));
  ApacheServer apache(root(), scratch_ / "apache");
  ASSERT_TRUE(apache.running()) << "apache2 did not start:\n" << apache.log();
  const string movie = commandLineMovie(root() / "long.mp3", {}, scratch_.path());
  expectRanges([&](const std::vector<string>& headers) {
    HttpOptions options;
    options.headers = headers;
    return httpRequest(apache.url("/zorbe.cgi?mp3=long"), options);
  }, movie, false);
  // Answered in full, no request was ended early: the program said nothing.
  EXPECT_EQ(apache.log().find("zorbe-mp3: "), string::npos) << apache.log();
  EXPECT_EQ(apache.log().find("Sanitizer"), string::npos) << apache.log();
}

// The processes of the program that run in `folder`, found through /proc.
std::vector<int> programProcessesIn(const fs::path& folder) {
  std::vector<int> pids;
  const fs::path program = fs::canonical(programPath());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != string::npos) continue;
    std::error_code ignored;
    if (fs::read_symlink(entry.path() / "exe", ignored) == program &&
        fs::read_symlink(entry.path() / "cwd", ignored) == fs::canonical(folder))
      pids.push_back(std::stoi(name));
  }
  return pids;
}

// Connects, sends `request` and reads until the head and `bodyBytes` more have come.
int connectAndRead(int port, const string& request, std::size_t bodyBytes, string& received) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // A small receive window, so that the server cannot hand the whole movie to the kernel.
  int window = 16384;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return fd;
  char chunk[4096];
  for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
    received.append(chunk, static_cast<std::size_t>(got));
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd != string::npos && received.size() >= headEnd + 4 + bodyBytes) break;
  }
  return fd;
}

TEST_F(CgiHttp, AClientThatLeavesEndsTheWork) {
  // As docs/cgi.md sets it up: the response streams, so lighttpd spools nothing.
  startLighttpd("server.stream-response-body = 2\n");
  const std::size_t movieSize = commandLineMovie(root() / "long.mp3", {"-spectrum", "1"}, scratch_.path()).size();
  // Requests answered in full first: lighttpd ends a program that is still exiting once it
  // has the whole response, which must not be logged as a client that left.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(request("mp3=song").status, 200);
  string received;
  const int fd = connectAndRead(server_->port(), "GET /zorbe.cgi?mp3=long&spectrum=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                65536, received);
  ASSERT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received.substr(0, 200);
  ASSERT_FALSE(programProcessesIn(root()).empty()) << "the program still writes the movie";
  close(fd);
  const auto left = std::chrono::steady_clock::now();
  while (!programProcessesIn(root()).empty() && std::chrono::steady_clock::now() - left < 20s)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(programProcessesIn(root()).empty()) << "the program runs on for a client that left";
  EXPECT_LT(received.size(), movieSize / 2);
  EXPECT_TRUE(fs::is_empty(server_->temporaryFolder()));
  // One line on the program's standard error names the song: lighttpd hands the program
  // its own standard error (here its console, under systemd the journal).
  string log;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       log.find("stopped\n") == string::npos && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms))
    log = server_->log();
  std::size_t lines = 0;
  for (std::size_t at = log.find("zorbe-mp3: "); at != string::npos; at = log.find("zorbe-mp3: ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("long.mp3"), string::npos) << log;
}

}  // namespace
}  // namespace zorbe::test
