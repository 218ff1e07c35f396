// Real web servers on 127.0.0.1 for the tests (lighttpd with mod_cgi, Apache with mod_cgid,
// nginx as a caching proxy), each at a free port with its configuration and logs in a
// scratch folder, and curl as their client.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorbe::test {

// A server process started in the foreground by the constructor and stopped by the
// destructor; `running()` is false when it could not be started (see `log()`).
class ServerProcess {
 public:
  virtual ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:port" followed by `pathAndQuery`.
  std::string url(const std::string& pathAndQuery) const;
  // The server's console output and error log, for failure messages.
  virtual std::string log() const;

 protected:
  explicit ServerProcess(const std::filesystem::path& workDir);
  // Writes the configuration for `port` and returns the command that serves it.
  virtual std::vector<std::string> commandFor(int port) = 0;
  // Tries free ports until the server listens on one; call from the derived constructor.
  void start();
  void stop();

  std::filesystem::path workDir_;

 private:
  bool startOn(int port);

  pid_t pid_ = -1;
  int port_ = 0;
};

// lighttpd serving `documentRoot`, running every file whose name ends in ".cgi" as a CGI
// program; `extraConfig` is appended to its configuration. Every request it answers is one
// line of its access log.
class WebServer : public ServerProcess {
 public:
  WebServer(const std::filesystem::path& documentRoot, const std::filesystem::path& workDir,
            const std::string& extraConfig = {});
  ~WebServer() override;
  std::string log() const override;
  // The access log's lines, one per request answered.
  std::vector<std::string> accessLog() const;
  // The folder lighttpd keeps its temporary files in.
  std::filesystem::path temporaryFolder() const { return workDir_ / "tmp"; }

 private:
  std::vector<std::string> commandFor(int port) override;

  std::filesystem::path documentRoot_;
  std::string extraConfig_;
};

// Apache httpd (mpm_event, mod_cgid) serving `documentRoot` with ".cgi" files as CGI
// programs. Started as root, its children run as www-data, so the folders on the way to
// the document root must be readable by others.
class ApacheServer : public ServerProcess {
 public:
  ApacheServer(const std::filesystem::path& documentRoot, const std::filesystem::path& workDir);
  ~ApacheServer() override;
  std::string log() const override;

 private:
  std::vector<std::string> commandFor(int port) override;

  std::filesystem::path documentRoot_;
};

// nginx serving `serverBlock` (the body of its server block; "$PORT" stands for its
// port) with `httpConfig` in its http block.
class NginxServer : public ServerProcess {
 public:
  NginxServer(const std::string& httpConfig, const std::string& serverBlock, const std::filesystem::path& workDir);
  ~NginxServer() override;
  std::string log() const override;

 private:
  std::vector<std::string> commandFor(int port) override;

  std::string httpConfig_;
  std::string serverBlock_;
};

// The program under a server (`sbin` programs are not always on a user's PATH); empty
// when it is not installed.
std::string serverProgram(const std::string& name);

struct HttpResponse {
  int status = 0;                              // 0 when curl got no response
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string curlError;
};

struct HttpOptions {
  std::string method = "GET";                  // GET, HEAD, POST or any other
  std::vector<std::string> headers;            // "Name: value"
  std::string body;                            // a POST's form body
};

// One request through curl, time-limited. The body is what arrived, also when the server
// promised more (curlError tells then).
HttpResponse httpRequest(const std::string& url, const HttpOptions& options);
// A GET of `url`, or a POST of `body` as a form when `post` is set.
HttpResponse httpRequest(const std::string& url, bool post = false, const std::string& body = {});

}  // namespace zorbe::test
