#include "support/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port the system just handed out on 127.0.0.1; another process may still take it before
// lighttpd binds it, so the start is retried on a new port when lighttpd exits.
int pickFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool acceptsConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// lighttpd lives in sbin, which a normal user's PATH may lack.
std::string lighttpdProgram() {
  if (haveTool("lighttpd")) return "lighttpd";
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin"})
    if (fs::exists(fs::path(dir) / "lighttpd")) return (fs::path(dir) / "lighttpd").string();
  return {};
}

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string configText(const fs::path& documentRoot, const fs::path& workDir, int port) {
  // Bounded: small bodies and headers, short idle limits, few connections.
  return "server.document-root = " + quoted(documentRoot) + "\n" +
         "server.bind = \"127.0.0.1\"\n"
         "server.port = " + std::to_string(port) + "\n" +
         "server.errorlog = " + quoted(workDir / "error.log") + "\n" +
         "server.modules = ( \"mod_cgi\" )\n"
         "cgi.assign = ( \".cgi\" => \"\" )\n"
         "server.max-request-size = 256\n"
         "server.max-request-field-size = 16384\n"
         "server.max-connections = 16\n"
         "server.max-read-idle = 20\n"
         "server.max-write-idle = 30\n";
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

WebServer::WebServer(const fs::path& documentRoot, const fs::path& workDir)
    : documentRoot_(documentRoot), workDir_(workDir) {
  fs::create_directories(workDir_);
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) startOn(pickFreePort());
}

WebServer::~WebServer() { stop(); }

bool WebServer::startOn(int port) {
  std::string program = lighttpdProgram();
  if (port == 0 || program.empty()) return false;
  fs::path config = workDir_ / "lighttpd.conf";
  writeFile(config, configText(documentRoot_, workDir_, port));

  std::vector<std::string> args{program, "-D", "-f", config.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (workDir_ / "lighttpd.out").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;

  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;  // it ended: port taken or bad config
    if (acceptsConnections(port)) {
      pid_ = pid;
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

void WebServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string WebServer::url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::string WebServer::log() const {
  return readFile(workDir_ / "lighttpd.out") + readFile(workDir_ / "error.log");
}

HttpResponse httpRequest(const std::string& url, bool post, const std::string& body) {
  // runProcess takes a program path; env finds curl on PATH.
  std::vector<std::string> args{"curl", "-sS", "-i", "--noproxy", "*", "--max-time", "60", "-H", "Expect:"};
  ProcessOptions options;
  if (post) {
    // The body comes from standard input, so it can be of any size and hold any byte.
    args.insert(args.end(), {"-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@-"});
    options.input = body;
  }
  args.push_back(url);
  ProcessResult result = runProcess("/usr/bin/env", args, options);

  HttpResponse response;
  response.curlError = result.err;
  std::size_t end = result.out.find("\r\n\r\n");
  if (result.exitStatus != 0 || end == std::string::npos) return response;
  std::string head = result.out.substr(0, end + 2);
  response.body = result.out.substr(end + 4);
  std::size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  std::size_t space = statusLine.find(' ');
  if (space != std::string::npos) response.status = std::atoi(statusLine.c_str() + space + 1);
  for (std::size_t start = lineEnd + 2; start < head.size();) {
    std::size_t next = head.find("\r\n", start);
    std::string line = head.substr(start, next - start);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) response.headers[lowerCase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    start = next + 2;
  }
  return response;
}

}  // namespace zorbe::test
