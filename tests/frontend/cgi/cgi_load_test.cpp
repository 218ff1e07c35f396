// A few hundred requests from concurrent clients to the CGI program under lighttpd, on the
// loopback interface only: good, missing, refused and malformed requests mixed. Every
// answer must carry the right status and a body identical to what the program writes
// when run by hand with the same settings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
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

constexpr int kClients = 8;
constexpr int kRequests = 320;
constexpr int kSocketTimeoutSeconds = 60;

struct RawResponse {
  int status = 0;  // 0: no parsable answer
  string headers;
  string body;
  double seconds = 0;
};

// One HTTP/1.0 exchange over 127.0.0.1: the server closes the connection after the answer.
RawResponse exchange(int port, const string& request) {
  RawResponse response;
  auto start = std::chrono::steady_clock::now();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return response;
  timeval timeout{kSocketTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  string raw;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char chunk[65536];
    for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;) raw.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  response.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t headerEnd = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.0 ") != 0 && raw.compare(0, 9, "HTTP/1.1 ") != 0) return response;
  if (headerEnd == string::npos) return response;
  response.status = std::atoi(raw.c_str() + 9);
  response.headers = raw.substr(0, headerEnd + 2);
  response.body = raw.substr(headerEnd + 4);
  return response;
}

string getRequest(const string& query) {
  return "GET /zorbe.cgi?" + query + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// `claimedLength`, when set, is announced instead of the body's size.
string postRequest(const string& body, std::int64_t claimedLength = -1) {
  std::int64_t length = claimedLength >= 0 ? claimedLength : static_cast<std::int64_t>(body.size());
  return "POST /zorbe.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
}

struct LoadCase {
  const char* kind;  // good, missing, refused, malformed
  bool post;
  string request;    // query string or body
  int status;
  const char* contentType;  // nullptr: the server itself refuses, the program never runs
  std::int64_t claimedLength = -1;
};

// The body the program writes for this request when run by hand as a CGI program in the
// folder the server runs it in: the response without its header lines.
string bodyByHand(const fs::path& folder, const LoadCase& c) {
  ProcessOptions options;
  options.workingDirectory = folder;
  options.unsetEnv = {"QUERY_STRING", "CONTENT_LENGTH"};
  if (c.post) {
    options.setEnv = {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(c.request.size())}};
    options.input = c.request;
  } else {
    options.setEnv = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", c.request}};
  }
  ProcessResult result = runProcess(programPath(), {}, options);
  std::size_t headerEnd = result.out.find("\r\n\r\n");
  return headerEnd == string::npos ? string() : result.out.substr(headerEnd + 4);
}

TEST(CgiLoad, ConcurrentMixedRequestsAllGetTheirOwnAnswer) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  fs::path song = makeMp3("load-stereo-44k.mp3", "1 pinknoise", 44100, 2, "-b 128 -m j");
  fs::path mono = makeMp3("load-mono-22k.mp3", "1 sine 660", 22050, 1, "-b 48");
  ASSERT_FALSE(song.empty());
  ASSERT_FALSE(mono.empty());
  ScratchDir scratch;
  fs::path root = scratch / "htdocs";
  fs::create_directories(root / "sub");
  fs::create_symlink(programPath(), root / "zorbe.cgi");
  fs::copy_file(song, root / "song.mp3");
  fs::copy_file(mono, root / "sub" / "mono.mp3");
  fs::copy_file(song, scratch / "secret.mp3");
  writeFile(root / "text.mp3", "Not an MP3 file.\n");
  WebServer server(root, scratch / "server");
  if (!server.running()) {
    if (!haveTool("lighttpd") && !fs::exists("/usr/sbin/lighttpd")) GTEST_SKIP() << "lighttpd is not installed";
    FAIL() << "lighttpd did not start:\n" << server.log();
  }

  const char* swf = "application/x-shockwave-flash";
  const char* html = "text/html";
  const std::vector<LoadCase> cases = {
      {"good", false, "mp3=song.mp3", 200, swf},
      {"good", false, "mp3=song&fps=25&spectrum=1", 200, swf},
      {"good", true, "mp3=sub%2Fmono.mp3&stop=2&spectrum=1", 200, swf},
      {"good", false, "mp3=sub/mono&goto=end&loop=0&fps=200", 200, swf},
      {"good", false, "", 200, html},  // the about page
      {"missing", false, "mp3=nothere.mp3", 404, html},
      {"missing", true, "mp3=sub%2Fnothere&spectrum=1", 404, html},
      {"refused", false, "mp3=..%2Fsecret.mp3", 404, html},
      {"refused", false, "mp3=/etc/passwd", 404, html},
      {"refused", true, "mp3=sub/../../secret", 404, html},
      {"malformed", false, "mp3=text.mp3&spectrum=1", 415, html},
      // The server rewrites a stray '%' in a query string, so raw escapes go in bodies.
      {"malformed", true, "mp3=%zz%&fps=%", 404, html},
      {"malformed", true, "mp3=song.mp3%00.txt&fps=99999999999999999999", 200, swf},
      {"malformed", false, "&&=&mp3&%3D=x&=", 200, html},
      {"malformed", true, string(3000, '%') + "&mp3=song.mp3", 200, swf},
      {"malformed", false, "mp3=%3Cscript%3E&goto=%22%27", 404, html},
      {"refused", false, "mp3=song.mp3%00", 400, nullptr},
      {"refused", true, "", 413, nullptr, 300 * 1024},  // over the server's request size limit
  };

  // What each request must answer, from the program run by hand.
  std::vector<string> expected;
  for (const LoadCase& c : cases) {
    expected.push_back(c.contentType ? bodyByHand(root, c) : string());
    ASSERT_TRUE(!c.contentType || !expected.back().empty()) << c.request.substr(0, 60);
  }

  std::atomic<int> next{0};
  std::mutex mutex;
  std::vector<string> failures;
  double slowest = 0;
  int answered = 0;
  auto client = [&] {
    for (int i; (i = next++) < kRequests;) {
      const LoadCase& c = cases[static_cast<std::size_t>(i) % cases.size()];
      RawResponse r = exchange(server.port(), c.post ? postRequest(c.request, c.claimedLength) : getRequest(c.request));
      string problem;
      if (r.status != c.status) {
        problem = "status " + std::to_string(r.status);
      } else if (!c.contentType) {
        // the server's own refusal: the status is all there is to check
      } else if (r.headers.find(string("Content-Type: ") + c.contentType) == string::npos) {
        problem = "content type";
      } else if (r.body != expected[static_cast<std::size_t>(i) % cases.size()]) {
        problem = "body of " + std::to_string(r.body.size()) + " bytes differs";
      }
      std::lock_guard<std::mutex> lock(mutex);
      ++answered;
      slowest = std::max(slowest, r.seconds);
      if (!problem.empty()) failures.push_back(string(c.kind) + " " + c.request.substr(0, 60) + ": " + problem);
    }
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) clients.emplace_back(client);
  for (std::thread& t : clients) t.join();
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("[ load     ] %d requests from %d clients in %.2f s, %zu failures, slowest answer %.3f s\n", answered,
              kClients, total, failures.size(), slowest);
  EXPECT_EQ(answered, kRequests);
  // The program's standard error lands in the server's log: a sanitizer report there is a
  // fault even when the answer came out right.
  string log = server.log();
  EXPECT_EQ(log.find("Sanitizer"), string::npos) << log.substr(0, 2000);
  EXPECT_EQ(log.find("runtime error"), string::npos) << log.substr(0, 2000);
  for (std::size_t k = 0; k < failures.size() && k < 10; ++k) ADD_FAILURE() << failures[k];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRequests << " answers were wrong";
}

}  // namespace
}  // namespace zorbe::test
