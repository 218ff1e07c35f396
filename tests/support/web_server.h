// A real web server (lighttpd with mod_cgi) on 127.0.0.1 for the tests, and curl as its client.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace zorbe::test {

// lighttpd serving `documentRoot` on a free port of 127.0.0.1, running every file whose name
// ends in ".cgi" as a CGI program. Started by the constructor, stopped by the destructor;
// `running()` is false when it could not be started (see `log()`).
class WebServer {
 public:
  WebServer(const std::filesystem::path& documentRoot, const std::filesystem::path& workDir);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:port" followed by `pathAndQuery`.
  std::string url(const std::string& pathAndQuery) const;
  // The server's console output and error log, for failure messages.
  std::string log() const;

 private:
  bool startOn(int port);
  void stop();

  std::filesystem::path documentRoot_;
  std::filesystem::path workDir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct HttpResponse {
  int status = 0;                              // 0 when curl got no response
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string curlError;
};

// A GET of `url`, or a POST of `body` as a form when `post` is set; through curl, time-limited.
HttpResponse httpRequest(const std::string& url, bool post = false, const std::string& body = {});

}  // namespace zorbe::test
