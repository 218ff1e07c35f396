// The executable started with CGI variables directly: what decides CGI mode, and that the
// response is the only output.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "frontend/cgi/cgi.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using std::string;

const string kBannerRule = string(44, '-') + "\n";
const std::vector<string> kCgiVariables = {"GATEWAY_INTERFACE", "REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH"};

// Runs the program in `dir` with exactly the CGI variables given (the others unset).
ProcessResult runWith(const fs::path& dir, const std::map<string, string>& cgi,
                      const std::vector<string>& args = {}, const string& input = {}) {
  ProcessOptions options;
  options.workingDirectory = dir;
  options.setEnv = cgi;
  for (const string& name : kCgiVariables)
    if (cgi.count(name) == 0) options.unsetEnv.push_back(name);
  options.input = input;
  return runProcess(programPath(), args, options);
}

TEST(CgiProgram, WithoutARequestTheCommandLineRuns) {
  const std::map<string, string> notRequests[] = {
      {},
      {{"REQUEST_METHOD", "get"}, {"QUERY_STRING", ""}},
      {{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", ""}},
      {{"REQUEST_METHOD", "GET"}},
      {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "-1"}},
  };
  ScratchDir dir;
  for (const auto& cgi : notRequests) {
    ProcessResult result = runWith(dir.path(), cgi);
    SCOPED_TRACE(cgi.empty() ? "no variables" : cgi.begin()->second);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.rfind(kBannerRule, 0), 0u) << result.out.substr(0, 200);
    EXPECT_NE(result.out.find("zorbe-mp3 [ options ]"), string::npos);
  }
}

// Under a web server a request the front end cannot take gets an error page, never the
// command line: servers may pass a query such as "-out+index.html+song" as arguments.
TEST(CgiProgram, UnderAWebServerAnUntakenRequestNeverRunsTheCommandLine) {
  struct Case {
    std::map<string, string> cgi;
    string status;
  };
  const Case cases[] = {
      {{{"REQUEST_METHOD", "OPTIONS"}, {"QUERY_STRING", "-out+index.html+song"}}, "Status: 405 Method Not Allowed\r\n"},
      {{{"REQUEST_METHOD", "get"}, {"QUERY_STRING", ""}}, "Status: 405 Method Not Allowed\r\n"},
      {{{"REQUEST_METHOD", "PUT"}}, "Status: 405 Method Not Allowed\r\n"},
      {{}, "Status: 405 Method Not Allowed\r\n"},
      {{{"REQUEST_METHOD", "GET"}}, "Status: 400 Bad Request\r\n"},
      {{{"REQUEST_METHOD", "HEAD"}}, "Status: 400 Bad Request\r\n"},
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "-1"}}, "Status: 400 Bad Request\r\n"},
  };
  fs::path song = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
  ASSERT_FALSE(song.empty());
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::copy_file(song, dir / "song.mp3");
    std::map<string, string> cgi = c.cgi;
    cgi["GATEWAY_INTERFACE"] = "CGI/1.1";
    ProcessResult result = runWith(dir.path(), cgi, {"-out", "index.html", "song"});
    SCOPED_TRACE(c.cgi.empty() ? "no method" : c.cgi.begin()->second);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out.rfind(c.status + "Content-Type: text/html\r\n", 0), 0u) << result.out.substr(0, 200);
    const bool head = c.cgi.count("REQUEST_METHOD") != 0 && c.cgi.at("REQUEST_METHOD") == "HEAD";
    if (head) {
      EXPECT_EQ(result.out.find("\r\n\r\n"), result.out.size() - 4) << "the head alone";
    } else {
      EXPECT_NE(result.out.find("<H1>Zorbe-MP3 Error</H1>"), string::npos);
    }
    EXPECT_EQ(result.out.find(kBannerRule), string::npos);
    EXPECT_FALSE(fs::exists(dir / "index.html"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "only the song";
  }
}

// HEAD is a request under a web server: the query is a query, never arguments.
TEST(CgiProgram, UnderAWebServerHeadIsARequestWhateverItsQuery) {
  fs::path song = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
  ASSERT_FALSE(song.empty());
  ScratchDir dir;
  fs::copy_file(song, dir / "song.mp3");
  const std::map<string, string> head = {
      {"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", "-out+index.html+song"}};
  ProcessResult result = runWith(dir.path(), head, {"-out", "index.html", "song"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, cgiAboutPage().substr(0, cgiAboutPage().find("\r\n\r\n") + 4));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "only the song";
}

TEST(CgiProgram, ARequestIgnoresTheArgumentsAndPrintsNoBanner) {
  ScratchDir dir;
  fs::path song = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
  ASSERT_FALSE(song.empty());
  fs::copy_file(song, dir / "song.mp3");
  ProcessResult result = runWith(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}}, {"-fps", "5", "song.mp3"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, cgiAboutPage());
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(dir / "song.swf"));
}

TEST(CgiProgram, NothingFollowsTheResponse) {
  ScratchDir dir;
  fs::path song = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
  ASSERT_FALSE(song.empty());
  fs::copy_file(song, dir / "song.mp3");
  const string folder = fs::canonical(dir.path()).string();

  ProcessResult movie = runWith(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mp3=song"}});
  EXPECT_EQ(movie.exitStatus, 0);
  const string prefix = "Content-Type: application/x-shockwave-flash\r\nContent-Length: ";
  ASSERT_EQ(movie.out.rfind(prefix, 0), 0u);
  std::size_t headerEnd = movie.out.find("\r\n\r\n");
  ASSERT_NE(headerEnd, string::npos);
  long long announced = std::stoll(movie.out.substr(prefix.size(), headerEnd - prefix.size()));
  EXPECT_EQ(movie.out.size(), headerEnd + 4 + static_cast<std::size_t>(announced));
  EXPECT_EQ(movie.out.substr(headerEnd + 4, 3), "FWS");

  ProcessResult missing = runWith(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mp3=missing"}});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, cgiErrorPage(CgiStatus::NotFound, "Can't open file missing.mp3", folder));

  ProcessResult cut = runWith(dir.path(), {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "8"}}, {}, "mp3=nonexistent");
  EXPECT_EQ(cut.exitStatus, 1);
  EXPECT_EQ(cut.out, cgiErrorPage(CgiStatus::NotFound, "Can't open file none.mp3", folder));
  for (const ProcessResult* result : {&movie, &missing, &cut}) EXPECT_EQ(result->err, "");
}

// An ID3v2.4 tag naming the song in UTF-8, in front of real frames.
string withUtf8Title(const fs::path& mp3, const string& title) {
  const string frame = "TIT2" + string{0, 0, 0, static_cast<char>(title.size() + 1)} + string(2, '\0') + "\x03" + title;
  return string("ID3\x04\0\0\0\0\0", 9) + static_cast<char>(frame.size()) + frame + readFile(mp3);
}

TEST(CgiProgram, Id3v2AndUtf8KeysShapeTheMovie) {
  ScratchDir dir;
  fs::path song = makeMp3("cgi-stereo-44k.mp3", "3 sine 440", 44100, 2, "-b 128");
  ASSERT_FALSE(song.empty());
  const string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  writeFile(dir / "song.mp3", withUtf8Title(song, japanese));
  const string folder = fs::canonical(dir.path()).string();
  const auto movieOf = [&](const string& query) {
    const ProcessResult result = runWith(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
    EXPECT_EQ(result.exitStatus, 0) << query;
    const std::size_t headerEnd = result.out.find("\r\n\r\n");
    return headerEnd == string::npos ? string() : result.out.substr(headerEnd + 4);
  };
  // The Title push: 0x96, its length, the type byte 0, the text, 0.
  const auto pushes = [](const string& movie, const string& text) {
    return movie.find(string("\x96") + static_cast<char>(text.size() + 2) + '\0' + '\0' + text + '\0') != string::npos;
  };
  const string plain = movieOf("mp3=song");
  ASSERT_GE(plain.size(), 4u);
  EXPECT_EQ(plain[3], 5);
  EXPECT_TRUE(pushes(plain, "??"));
  const string unicode = movieOf("mp3=song&utf8=1");
  ASSERT_GE(unicode.size(), 4u);
  EXPECT_EQ(unicode[3], 6);
  EXPECT_TRUE(pushes(unicode, japanese));
  EXPECT_TRUE(pushes(movieOf("mp3=song&id3v2=0"), ""));
  EXPECT_FALSE(pushes(movieOf("mp3=song&id3v2=0"), "??"));

  const ProcessResult badLabel = runWith(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mp3=song&utf8=1&goto=%FF"}});
  EXPECT_EQ(badLabel.exitStatus, 1);
  EXPECT_EQ(badLabel.out, cgiErrorPage(CgiStatus::BadRequest, "Goto label not valid UTF-8 for: song.mp3", folder));
}

// The program started as a CGI program on `query` in `dir`, its standard output the
// write end of a pipe (whose read end the caller holds or has closed), its standard error
// a file; the environment holds only the CGI variables and TMPDIR.
pid_t startWithPipe(const fs::path& dir, const string& query, int stdoutFd, const fs::path& errFile,
                    const fs::path& tmp) {
  std::vector<string> env = {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "QUERY_STRING=" + query,
                             "TMPDIR=" + tmp.string(), "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> envp;
  for (string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  string program = programPath();
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// True once the process has its own SIGTERM handler (bit 14 of SigCgt).
bool catchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// A web server ends the request of a client that left with SIGTERM (lighttpd, Apache) or
// by closing the pipe it reads (fcgiwrap): the program stops at once, says so in one line
// and leaves nothing behind.
TEST(CgiProgram, StopsAtOnceWhenTheServerEndsTheRequest) {
  const fs::path song = longNoiseMp3();
  ASSERT_FALSE(song.empty());
  ScratchDir dir;
  fs::copy_file(song, dir / "long.mp3");
  fs::create_directories(dir / "tmp");
  const string query = "mp3=long&spectrum=1";

  // How long the whole conversion takes, written to a pipe that is read.
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = startWithPipe(dir.path(), query, pipes[1], dir / "err.txt", dir / "tmp");
  close(pipes[1]);
  ASSERT_GT(pid, 0);
  std::size_t sent = 0;
  char chunk[65536];
  for (ssize_t got; (got = read(pipes[0], chunk, sizeof chunk)) > 0;) sent += static_cast<std::size_t>(got);
  close(pipes[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(sent, 10000000u);

  // SIGTERM while it converts: gone long before the conversion would have ended.
  ASSERT_EQ(pipe(pipes), 0);
  pid = startWithPipe(dir.path(), query, pipes[1], dir / "err.txt", dir / "tmp");
  close(pipes[1]);
  ASSERT_GT(pid, 0);
  while (!catchesSigterm(pid) && waitpid(pid, &status, WNOHANG) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  start = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  const double stopping = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const ssize_t written = read(pipes[0], chunk, sizeof chunk);
  close(pipes[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(written, 0) << "the response had begun: the conversion was over";
  EXPECT_LT(stopping, whole / 4) << "a conversion of " << whole << " s";
  EXPECT_EQ(readFile(dir / "err.txt"),
            "zorbe-mp3: SIGTERM: the web server ended the request for long.mp3 (the client left, or a time limit ran out); stopped\n");

  // The reader gone before the response: the first write ends it.
  ASSERT_EQ(pipe(pipes), 0);
  close(pipes[0]);
  pid = startWithPipe(dir.path(), query, pipes[1], dir / "err.txt", dir / "tmp");
  close(pipes[1]);
  ASSERT_GT(pid, 0);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_EQ(readFile(dir / "err.txt"),
            "zorbe-mp3: SIGPIPE: the response for long.mp3 found its reader gone (the client left); stopped\n");

  fs::remove(dir / "err.txt");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "the song and tmp";
}

struct PieceCase {
  const char* contentLength;
  std::vector<string> pieces;
  const char* expectedName;
};

TEST(CgiProgram, ABodyArrivingInPiecesIsReadUpToItsLength) {
  const PieceCase cases[] = {
      {"17", {"fps=5&mp3=mis", "sing"}, "missing.mp3"},
      {"17", {"fps=5&mp3=mis", "singXYZ"}, "missing.mp3"},
      {"1000000000", {"mp3=", "mis", "sing"}, "missing.mp3"},
      {"99999999999999999999", {"mp3=a", "b"}, "ab.mp3"},
  };
  ScratchDir dir;
  const string folder = fs::canonical(dir.path()).string();
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.contentLength);
    // A pause between the pieces makes the pipe deliver them in separate reads.
    string writer = "(";
    for (const string& piece : c.pieces) writer += "printf '%s' '" + piece + "'; sleep 0.1; ";
    writer += ")";
    string command = "cd '" + dir.path().string() + "' && " + writer + " | env -u QUERY_STRING REQUEST_METHOD=POST CONTENT_LENGTH=" +
                     c.contentLength + " '" + programPath() + "' > out.txt";
    EXPECT_EQ(runShell(command), 1);
    EXPECT_EQ(readFile(dir / "out.txt"),
              cgiErrorPage(CgiStatus::NotFound, string("Can't open file ") + c.expectedName, folder));
  }
}

}  // namespace
}  // namespace zorbe::test
