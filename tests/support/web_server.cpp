/*
 * Runs a real web server as a child process on a loopback port and sends it requests through curl.
 * A derived constructor calls start(), which picks a port, has commandFor write a configuration
 * for it, spawns the program and polls until a connection succeeds. pid_ and port_ are set only
 * after that. Configuration, console output and logs share workDir_, so log() still works once the
 * server has ended. httpRequest needs none of that state: it takes a URL and splits what curl
 * prints into status, headers and body.
 */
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
  // sin_port is still 0, which asks the kernel to choose a free port; getsockname reads back its
  // choice. If either call fails, port stays 0 and startOn counts that as a failed attempt.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A completed TCP handshake counts as ready; no request is sent.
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

// Quoting lets a path hold spaces in the configuration files. Nothing is escaped, so the path
// itself must not hold a double quote.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The upload folder must stay the one temporaryFolder() names, because the constructor creates
// that one. The empty program in cgi.assign makes lighttpd execute the .cgi file itself.
// max-request-size counts kilobytes, so 256 allows bodies of 256 KB.
std::string lighttpdConfig(const fs::path& documentRoot, const fs::path& workDir, int port) {
  // Bounded: small bodies and headers, short idle limits, few connections.
  return "server.document-root = " + quoted(documentRoot) + "\n" +
         "server.bind = \"127.0.0.1\"\n"
         "server.port = " + std::to_string(port) + "\n" +
         "server.errorlog = " + quoted(workDir / "error.log") + "\n" +
         "server.upload-dirs = ( " + quoted(workDir / "tmp") + " )\n" +
         "server.modules = ( \"mod_cgi\", \"mod_accesslog\", \"mod_setenv\" )\n"
         "accesslog.filename = " + quoted(workDir / "access.log") + "\n" +
         "cgi.assign = ( \".cgi\" => \"\" )\n"
         "server.max-request-size = 256\n"
         "server.max-request-field-size = 16384\n"
         "server.max-connections = 16\n"
         "server.max-read-idle = 20\n"
         "server.max-write-idle = 30\n";
}

std::string apacheConfig(const fs::path& documentRoot, const fs::path& workDir, int port) {
  // ServerRoot is the scratch folder and Apache resolves relative module paths against it, so
  // modules are named by absolute path.
  const std::string modules = "/usr/lib/apache2/modules/";
  std::string config = "ServerRoot " + quoted(workDir) + "\n" +
                       "ServerName 127.0.0.1\n"
                       "Listen 127.0.0.1:" + std::to_string(port) + "\n" +
                       "PidFile " + quoted(workDir / "httpd.pid") + "\n" +
                       "ErrorLog " + quoted(workDir / "error.log") + "\n" +
                       "LoadModule mpm_event_module " + modules + "mod_mpm_event.so\n" +
                       "LoadModule authz_core_module " + modules + "mod_authz_core.so\n" +
                       "LoadModule mime_module " + modules + "mod_mime.so\n" +
                       "LoadModule cgid_module " + modules + "mod_cgid.so\n" +
                       "TypesConfig /etc/mime.types\n"
                       "ScriptSock " + quoted(workDir / "cgid.sock") + "\n" +
                       "StartServers 1\nServerLimit 2\nThreadsPerChild 16\nMaxRequestWorkers 32\n"
                       "Timeout 60\n"
                       "DocumentRoot " + quoted(documentRoot) + "\n" +
                       "<Directory " + quoted(documentRoot) + ">\n"
                       "    Options +ExecCGI\n"
                       "    AddHandler cgi-script .cgi\n"
                       "    Require all granted\n"
                       "</Directory>\n";
  // Started as root, Apache must hand its children to another user.
  if (geteuid() == 0) config += "User www-data\nGroup www-data\n";
  return config;
}

std::string nginxConfig(const std::string& httpConfig, std::string serverBlock, const fs::path& workDir, int port) {
  for (std::size_t at = serverBlock.find("$PORT"); at != std::string::npos; at = serverBlock.find("$PORT"))
    serverBlock.replace(at, 5, std::to_string(port));
  std::string temp;
  // For "proxy" this writes a proxy_temp_path that points at proxy-temp in the work folder;
  // otherwise nginx would use the location built into it.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    temp += std::string("  ") + kind + "_temp_path " + quoted(workDir / (std::string(kind) + "-temp")) + ";\n";
  // With the daemon off, nginx stays the process that was spawned, so the pid startOn holds is the
  // master that stop() must signal and wait for.
  return std::string("daemon off;\nmaster_process on;\nworker_processes 1;\n") +
         (geteuid() == 0 ? "user root;\n" : "") +
         "pid " + quoted(workDir / "nginx.pid") + ";\n" +
         "error_log " + quoted(workDir / "error.log") + " info;\n" +
         "events { worker_connections 64; }\n"
         "http {\n"
         "  access_log " + quoted(workDir / "access.log") + ";\n" + temp + httpConfig + "\n" +
         "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n" + serverBlock + "\n  }\n}\n";
}

std::string lowerCase(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
  // cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t\r");
  // Text of only spaces and tabs has no first character to keep, and substr from npos would throw.
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text. A final newline adds no empty
    // line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps the empty line between them.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string serverProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/bin"})
    if (fs::exists(fs::path(dir) / name)) return (fs::path(dir) / name).string();
  return {};
}

ServerProcess::ServerProcess(const fs::path& workDir) : workDir_(workDir) { fs::create_directories(workDir_); }

// The derived destructors have stopped the server by now; this second call then finds pid_ at -1
// and returns.
ServerProcess::~ServerProcess() { stop(); }

// Must not be called from the base constructor, where commandFor is still pure virtual. Any
// failure uses up one of the five attempts, not just a taken port, so a server that hangs without
// listening can cost about 50 seconds. Calling it on a running server does nothing.
void ServerProcess::start() {
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) startOn(pickFreePort());
}

bool ServerProcess::startOn(int port) {
  if (port == 0) return false;
  // The port is part of the configuration, so each attempt writes it anew.
  std::vector<std::string> args = commandFor(port);
  if (args.empty() || args[0].empty()) return false;
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until posix_spawn
  // has returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier failed attempts, so log() shows them all.
  posix_spawn_file_actions_addopen(&actions, 1, (workDir_ / "console.out").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // Actions run in the order added: descriptor 1 must already be the file when 2 is made a copy of
  // it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a full path, as serverProgram returns.
  int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;

  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    int status = 0;
    // Checked before connecting: if the child lost the port to another process, a connection would
    // succeed against that stranger. A match also reaps the child.
    if (waitpid(pid, &status, WNOHANG) == pid) return false;  // it ended: port taken or bad config
    if (acceptsConnections(port)) {
      pid_ = pid;
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  // The child lives but never listened within 10 seconds. SIGKILL cannot be ignored, so the
  // blocking waitpid ends and leaves no zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  // SIGTERM lets the server end its own children; after 5 seconds SIGKILL follows below.
  kill(pid_, SIGTERM);
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // Once reaped, the pid may be given to another process, so it is forgotten here and a
      // repeated stop() signals nobody. port_ keeps its value.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ServerProcess::url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::string ServerProcess::log() const { return readFile(workDir_ / "console.out"); }

WebServer::WebServer(const fs::path& documentRoot, const fs::path& workDir, const std::string& extraConfig)
    : ServerProcess(workDir), documentRoot_(documentRoot), extraConfig_(extraConfig) {
  // The folder must exist before lighttpd starts with a configuration that names it.
  fs::create_directories(temporaryFolder());
  start();
}

WebServer::~WebServer() { stop(); }

std::vector<std::string> WebServer::commandFor(int port) {
  fs::path config = workDir_ / "lighttpd.conf";
  writeFile(config, lighttpdConfig(documentRoot_, workDir_, port) + extraConfig_ + "\n");
  // -D keeps lighttpd in the foreground, so the spawned pid stays the server's.
  return {serverProgram("lighttpd"), "-D", "-f", config.string()};
}

std::string WebServer::log() const { return ServerProcess::log() + readFile(workDir_ / "error.log"); }

std::vector<std::string> WebServer::accessLog() const { return linesOf(readFile(workDir_ / "access.log")); }

ApacheServer::ApacheServer(const fs::path& documentRoot, const fs::path& workDir)
    : ServerProcess(workDir), documentRoot_(documentRoot) {
  start();
}

ApacheServer::~ApacheServer() { stop(); }

std::vector<std::string> ApacheServer::commandFor(int port) {
  fs::path config = workDir_ / "httpd.conf";
  writeFile(config, apacheConfig(documentRoot_, workDir_, port));
  // -DFOREGROUND does the same for Apache, which would otherwise detach and let the spawned
  // process exit, a failed start to startOn.
  return {serverProgram("apache2"), "-f", config.string(), "-DFOREGROUND"};
}

std::string ApacheServer::log() const { return ServerProcess::log() + readFile(workDir_ / "error.log"); }

NginxServer::NginxServer(const std::string& httpConfig, const std::string& serverBlock, const fs::path& workDir)
    : ServerProcess(workDir), httpConfig_(httpConfig), serverBlock_(serverBlock) {
  start();
}

NginxServer::~NginxServer() { stop(); }

std::vector<std::string> NginxServer::commandFor(int port) {
  fs::path config = workDir_ / "nginx.conf";
  writeFile(config, nginxConfig(httpConfig_, serverBlock_, workDir_, port));
  // -p: relative paths and the default log before the configuration is read stay here.
  return {serverProgram("nginx"), "-p", workDir_.string() + "/", "-c", config.string()};
}

std::string NginxServer::log() const { return ServerProcess::log() + readFile(workDir_ / "error.log"); }

// The body is dropped when `post` is false.
HttpResponse httpRequest(const std::string& url, bool post, const std::string& body) {
  HttpOptions options;
  if (post) {
    options.method = "POST";
    options.body = body;
  }
  return httpRequest(url, options);
}

// -i puts the response head in front of the body on standard output, and --noproxy keeps proxy
// settings in the environment from diverting loopback requests. The empty "Expect:" stops curl
// from asking for a "100 Continue", whose interim head would be taken for the response when
// splitting at the first blank line.
HttpResponse httpRequest(const std::string& url, const HttpOptions& options) {
  // runProcess takes a program path; env finds curl on PATH.
  std::vector<std::string> args{"curl", "-sS", "-i", "--noproxy", "*", "--max-time", "60", "-H", "Expect:"};
  ProcessOptions process;
  if (options.method == "HEAD") {
    // -I makes curl expect no body; with -X HEAD it would wait for the length the headers promise.
    args.push_back("-I");
  } else if (options.method == "POST") {
    // The body comes from standard input, so it can be of any size and hold any byte.
    args.insert(args.end(), {"-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@-"});
    process.input = options.body;
  } else if (options.method != "GET") {
    args.insert(args.end(), {"-X", options.method});
  }
  for (const std::string& header : options.headers) args.insert(args.end(), {"-H", header});
  args.push_back(url);
  ProcessResult result = runProcess("/usr/bin/env", args, process);

  HttpResponse response;
  response.curlError = result.err;
  std::size_t end = result.out.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  // The two extra characters keep the last header's line ending, so the search in the loop below
  // finds an end for each line. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\nhi", end is 21, head is 23
  // characters long and the body starts at 25.
  std::string head = result.out.substr(0, end + 2);
  response.body = result.out.substr(end + 4);
  std::size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  std::size_t space = statusLine.find(' ');
  // atoi stops at the first non-digit, so "404 Not Found" gives 404.
  if (space != std::string::npos) response.status = std::atoi(statusLine.c_str() + space + 1);
  for (std::size_t start = lineEnd + 2; start < head.size();) {
    std::size_t next = head.find("\r\n", start);
    std::string line = head.substr(start, next - start);
    std::size_t colon = line.find(':');
    // Splitting at the first colon keeps values such as URLs whole. A header sent twice keeps its
    // last value.
    if (colon != std::string::npos) response.headers[lowerCase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    start = next + 2;
  }
  return response;
}

}  // namespace zorbe::test
