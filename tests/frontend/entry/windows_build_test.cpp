// The 32-bit Windows build, run under Wine, beside the Linux build: every case runs both in
// folders staged alike, and their exit statuses, output streams and resulting folders must
// agree. Only the console's own line ends, its code page and the folder's Windows spelling
// may differ.
// Runs when ZORBE_WINE_EXE names the .exe (scripts/test-windows.sh sets it and the prefix up).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

using Folder = std::map<std::string, std::string>;  // relative name -> bytes

// How standard output of a case is written: console text, or a CGI response in binary.
enum class Stdout { Console, Response };

struct WindowsCase {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // CGI variables; none: a command-line run
  std::string input;                       // standard input (a POST body)
  Stdout stdoutMode = Stdout::Console;
  // A check of the Windows run on its own, for behaviour that a shared fault would hide.
  std::function<void(int exitStatus, const std::string& out, const Folder& after)> check;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WindowsCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
  int exitStatus = -1;
  std::string out;
  std::string err;
  Folder folder;
};

const char* wineExe() { return std::getenv("ZORBE_WINE_EXE"); }

// Text as a Windows console stream in text mode writes it: every LF preceded by a CR.
std::string withCrlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// How Wine names a Unix folder: drive Z: is the Unix root.
std::string windowsSpelling(const fs::path& unixPath) {
  std::string text = "Z:" + unixPath.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// UTF-8 console text as a Windows console in code page 1252 shows it (Wine's code page for
// English and C locales), by an independent converter: iconv.
std::string inCodePage1252(const std::string& utf8) {
  ScratchDir dir;
  writeFile(dir / "utf8.txt", utf8);
  const ProcessResult converted = runProcess("iconv", {"-f", "UTF-8", "-t", "CP1252//TRANSLIT", (dir / "utf8.txt").string()});
  EXPECT_EQ(converted.exitStatus, 0) << converted.err;
  return converted.out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Empty when the bytes agree; else where they part, with a little context of each side.
std::string differenceOf(const std::string& windows, const std::string& linux) {
  if (windows == linux) return {};
  std::size_t at = 0;
  while (at < windows.size() && at < linux.size() && windows[at] == linux[at]) ++at;
  auto context = [at](const std::string& text) {
    std::size_t from = at < 16 ? 0 : at - 16;
    return testing::PrintToString(text.substr(from, 48));
  };
  return std::to_string(windows.size()) + " bytes from Windows, " + std::to_string(linux.size()) +
         " expected; first difference at byte " + std::to_string(at) + ":\n  Windows:  " + context(windows) +
         "\n  expected: " + context(linux);
}

Folder snapshot(const fs::path& dir) {
  Folder folder;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).generic_string();
    folder[name] = entry.is_directory() ? std::string("<dir>") : readFile(entry.path());
  }
  return folder;
}

const std::string kOldMovie = "FWS an earlier movie\n";  // only a movie is replaced
const std::string kNotMp3 = "no MPEG audio frame in here\n";

// The inputs every case finds in its folder; movies of every fixture come from a few cases.
Folder stagedInputs() {
  static const Folder inputs = [] {
    Folder files;
    auto add = [&files](const std::string& name, const fs::path& fixture) {
      if (!fixture.empty()) files[name] = readFile(fixture);
    };
    add("stereo.mp3", makeMp3("win-stereo.mp3", "3 sine 440 sine 1320", 44100, 2,
                              "-b 128 --id3v1-only --tt 'Night Song' --ta Someone --tl 'An Album'"));
    add("lsf.mp3", makeMp3("win-lsf.mp3", "3 pinknoise", 22050, 1, "-b 32 --resample 22.05"));
    add("low.mp3", makeMp3("win-low.mp3", "3 sine 200-4000", 11025, 1, "-b 16 --resample 11.025"));
    add("vbr.mp3", makeMp3("win-vbr.mp3", "2 brownnoise sine 880", 44100, 2, "-V 4"));
    // ID3v2 text beyond ASCII: accents and the euro sign, and Japanese, which code page 1252 lacks.
    add("tagged.mp3", makeFixture("win-tagged.mp3",
                                  "export LC_ALL=C.UTF-8 && sox -R -q -n -r 22050 -c 2 -b 16 -t wav - synth 2 sine 330 | "
                                  "lame --quiet -b 64 --id3v2-only --tt 'D\xC3\xA9j\xC3\xA0 vu \xE2\x80\x93 5 \xE2\x82\xAC' "
                                  "--ta '\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C' --tl Album - $OUT"));
    // Conformance streams with M/S, intensity stereo and block switching, where present.
    if (fs::path shared = optionalSharedDir(); !shared.empty()) {
      add("he_mode.mp3", shared / "vectors" / "l3-he_mode.bit");
      add("si_block.mp3", shared / "vectors" / "l3-si_block.bit");
    }
    files["bad.mp3"] = kNotMp3;
    files["old.swf"] = kOldMovie;
    return files;
  }();
  return inputs;
}

std::vector<std::string> mp3Arguments() {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : stagedInputs())
    if (name != "bad.mp3" && name != "old.swf") names.push_back(name);
  return names;
}

std::vector<std::string> withInputs(std::vector<std::string> options) {
  for (const auto& name : mp3Arguments()) options.push_back(name);
  return options;
}

Outcome runIn(const ScratchDir& dir, const std::string& program, std::vector<std::string> args,
              const WindowsCase& c) {
  for (const auto& [name, bytes] : stagedInputs()) writeFile(dir / name, bytes);
  // Empty folders that outputs can be written into.
  for (const char* folder : {"songs", "web"}) fs::create_directories(dir / folder);
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.input = c.input;
  options.unsetEnv = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH"};
  options.setEnv = c.env;
  ProcessResult result = runProcess(program, args, options);
  return {result.exitStatus, result.out, result.err, snapshot(dir.path())};
}

// A response without its ETag and Last-Modified lines, which tell of the program's and the
// song's files: the two runs have files of their own.
std::string withoutValidators(std::string response) {
  for (const char* name : {"ETag: ", "Last-Modified: "}) {
    const std::size_t headEnd = response.find("\r\n\r\n");
    const std::size_t at = response.find(std::string("\r\n") + name);
    if (at == std::string::npos || at >= headEnd) continue;
    response.erase(at, response.find("\r\n", at + 2) - at);
  }
  return response;
}

// The body of a movie response, after the blank line that ends its header.
std::string responseBody(const std::string& response) {
  std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

void expectMovieOnStandardOutput(int exitStatus, const std::string& out, const Folder&) {
  EXPECT_EQ(exitStatus, 1) << "the second -out - is refused";
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out.substr(0, 3), "FWS");
  const std::size_t declared = static_cast<unsigned char>(out[4]) | static_cast<unsigned char>(out[5]) << 8 |
                               static_cast<unsigned char>(out[6]) << 16 |
                               static_cast<std::size_t>(static_cast<unsigned char>(out[7])) << 24;
  EXPECT_EQ(declared, out.size());
}

void expectMovieResponse(int exitStatus, const std::string& out, const Folder&) {
  EXPECT_EQ(exitStatus, 0);
  ASSERT_EQ(out.rfind("Content-Type: application/x-shockwave-flash\r\n", 0), 0u)
      << testing::PrintToString(out.substr(0, 200));
  std::string body = responseBody(out);
  EXPECT_NE(out.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  ASSERT_GE(body.size(), 8u);
  EXPECT_EQ(body.substr(0, 3), "FWS");
  // The declared FileLength matches the bytes sent: a text-mode stream would add CRs.
  std::size_t declared = static_cast<unsigned char>(body[4]) | static_cast<unsigned char>(body[5]) << 8 |
                         static_cast<unsigned char>(body[6]) << 16 |
                         static_cast<std::size_t>(static_cast<unsigned char>(body[7])) << 24;
  EXPECT_EQ(declared, body.size());
  // Only a movie holding LF bytes can show a missing binary switch.
  EXPECT_NE(body.find('\n'), std::string::npos);
}

void expectOldMovieKept(int, const std::string&, const Folder& after) {
  auto old = after.find("old.swf");
  ASSERT_NE(old, after.end());
  EXPECT_EQ(old->second, kOldMovie);
}

void expectOldMovieReplaced(int exitStatus, const std::string&, const Folder& after) {
  EXPECT_EQ(exitStatus, 0);
  auto old = after.find("old.swf");
  ASSERT_NE(old, after.end());
  EXPECT_EQ(old->second.substr(0, 3), "FWS");
}

std::map<std::string, std::string> get(const std::string& query) {
  return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
}

std::map<std::string, std::string> post(const std::string& body) {
  return {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}};
}

std::vector<WindowsCase> windowsCases() {
  const std::string postBody = "mp3=stereo.mp3&spectrum=1&fps=12";
  // CR LF and a 0x1A byte: a text-mode standard input folds the one and stops at the other.
  const std::string rawPostBody = std::string("goto=a\r\nb&x=\x1a&mp3=lsf&loop=0");
  return {
      {"Usage", {}, {}, "", Stdout::Console, nullptr},
      {"Help", {"--help"}, {}, "", Stdout::Console, nullptr},
      {"Version", {"--version", "stereo.mp3"}, {}, "", Stdout::Console, nullptr},
      {"Defaults", withInputs({}), {}, "", Stdout::Console, nullptr},
      {"FrameRate", withInputs({"-fps", "25"}), {}, "", Stdout::Console, nullptr},
      {"Spectrum", withInputs({"-spectrum", "1"}), {}, "", Stdout::Console, nullptr},
      {"StopAtStartWithGoto", withInputs({"-stop", "1", "-goto", "intro"}), {}, "", Stdout::Console, nullptr},
      {"StopAtEndSpectrumFps200", withInputs({"-stop", "2", "-fps", "200", "-spectrum", "1"}), {}, "",
       Stdout::Console, nullptr},
      {"OutputNames", {"-out", "named.swf", "stereo.mp3", "lsf", "-fps", "abc", "low.mp3"}, {}, "",
       Stdout::Console, nullptr},
      {"MissingInput", {"absent.mp3", "stereo.mp3"}, {}, "", Stdout::Console, nullptr},
      // The player and its page, byte for byte, with a song in a folder of its own.
      {"Player", {"-spectrum", "1", "-goto", "next", "-stop", "2", "stereo.mp3", "lsf.mp3", "-fps", "12", "-out",
                  "songs/low.swf", "low.mp3", "-player", "web/list"}, {}, "", Stdout::Console, nullptr},
      {"PlayerWithoutSongs", {"-player", "list", "absent.mp3"}, {}, "", Stdout::Console, nullptr},
      {"UncreatableOutput", {"-out", "no-such-folder/x.swf", "stereo.mp3", "low.mp3"}, {}, "",
       Stdout::Console, nullptr},
      {"MissingInputKeepsExistingOutput", {"-out", "old.swf", "absent.mp3"}, {}, "", Stdout::Console,
       expectOldMovieKept},
      {"UnsupportedInputKeepsExistingOutput", {"-out", "old.swf", "bad.mp3", "stereo.mp3"}, {}, "",
       Stdout::Console, expectOldMovieKept},
      {"SuccessReplacesExistingOutput", {"-out", "old.swf", "stereo.mp3"}, {}, "", Stdout::Console,
       expectOldMovieReplaced},
      // Refused before converting: a file that is not a movie, a directory, a name that can only be one.
      {"RefusedOutputs", {"-out", "bad.mp3", "stereo.mp3", "-out", "songs", "low.mp3", "-out", "web/", "lsf.mp3"},
       {}, "", Stdout::Console, nullptr},
      // The movie byte for byte on standard output (binary mode), the console on standard error.
      {"MovieToStandardOutput", {"-out", "-", "stereo.mp3", "-out", "-", "low.mp3"}, {}, "", Stdout::Response,
       expectMovieOnStandardOutput},
      {"CgiAboutPage", {}, get(""), "", Stdout::Response, nullptr},
      {"CgiMovie", {}, get("mp3=stereo.mp3"), "", Stdout::Response, expectMovieResponse},
      {"CgiMovieSettings", {}, get("mp3=lsf&fps=25&spectrum=1&goto=intro&loop=0"), "", Stdout::Response,
       expectMovieResponse},
      {"CgiMovieSpectrumStop", {}, get("mp3=vbr%2Emp3&spectrum=1&stop=1&fps=201"), "", Stdout::Response,
       expectMovieResponse},
      {"CgiCannotOpen", {}, get("mp3=absent"), "", Stdout::Response, nullptr},
      {"CgiUnsupported", {}, get("mp3=bad.mp3"), "", Stdout::Response, nullptr},
      {"CgiDeviceName", {}, get("mp3=nul"), "", Stdout::Response, nullptr},
      // AUX is a serial port under Wine: opened, it never answers.
      {"CgiDeviceNameThatBlocks", {}, get("mp3=Aux.mp3"), "", Stdout::Response, nullptr},
      {"CgiPost", {}, post(postBody), postBody, Stdout::Response, expectMovieResponse},
      {"CgiPostRawBytes", {}, post(rawPostBody), rawPostBody, Stdout::Response, expectMovieResponse},
      {"CgiLowerCaseMethodRunsCommandLine", {}, {{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "mp3=lsf"}}, "",
       Stdout::Console, nullptr},
      {"Utf8Strings", withInputs({"-utf8", "1"}), {}, "", Stdout::Console, nullptr},
      {"Id3v2FirstAndUtf8Label", withInputs({"-id3v2", "2", "-utf8", "1", "-goto", "fin \xE2\x82\xAC"}), {}, "",
       Stdout::Console, nullptr},
      {"Id3v1Only", withInputs({"-id3v2", "0"}), {}, "", Stdout::Console, nullptr},
      {"CgiUtf8Movie", {}, get("mp3=tagged&utf8=1&id3v2=2"), "", Stdout::Response, expectMovieResponse},
  };
}

// The Windows build cannot transcode: its usage says so, and it has no hint to give.
void asBuiltWithoutTranscoding(Outcome& linux) {
  if (!kCanTranscode) return;
  const std::string usageEnd = "64 and 32 at the lower rates)\n";
  if (const std::size_t at = linux.out.find(usageEnd); at != std::string::npos)
    linux.out.insert(at + usageEnd.size(),
                     "\t\t(this build cannot transcode: it was built without FFmpeg's libraries and LAME)\n");
  linux.err = replaceAll(linux.err, unsupportedFormatHint(), "");
}

class WindowsBuild : public testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsBuild, BehavesAsTheLinuxBuild) {
  if (wineExe() == nullptr) GTEST_SKIP() << "ZORBE_WINE_EXE is not set (scripts/test-windows.sh sets it)";
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  ASSERT_TRUE(haveTool("wine")) << "wine is not installed";
  const WindowsCase& c = GetParam();

  ScratchDir linuxDir;
  ScratchDir windowsDir;
  Outcome linux = runIn(linuxDir, programPath(), c.args, c);
  asBuiltWithoutTranscoding(linux);
  ASSERT_TRUE(haveTool("timeout"));
  // A Windows run that hangs fails the case within half a minute instead of stalling the suite.
  std::vector<std::string> wineArgs{"30", "wine", wineExe()};
  wineArgs.insert(wineArgs.end(), c.args.begin(), c.args.end());
  Outcome windows = runIn(windowsDir, "timeout", wineArgs, c);

  EXPECT_EQ(windows.exitStatus, linux.exitStatus);
  std::string expectedOut = c.stdoutMode == Stdout::Console
                                ? withCrlf(inCodePage1252(linux.out))
                                : replaceAll(linux.out, fs::canonical(linuxDir.path()).string(),
                                             windowsSpelling(fs::canonical(windowsDir.path())));
  if (c.stdoutMode == Stdout::Response) {
    windows.out = withoutValidators(windows.out);
    expectedOut = withoutValidators(expectedOut);
  }
  std::string outDifference = differenceOf(windows.out, expectedOut);
  EXPECT_TRUE(outDifference.empty()) << "standard output: " << outDifference;
  std::string errDifference = differenceOf(windows.err, withCrlf(linux.err));
  EXPECT_TRUE(errDifference.empty()) << "standard error: " << errDifference;
  for (const auto& [name, bytes] : linux.folder) {
    auto other = windows.folder.find(name);
    if (other == windows.folder.end()) {
      ADD_FAILURE() << name << " is missing after the Windows run";
    } else {
      std::string difference = differenceOf(other->second, bytes);
      EXPECT_TRUE(difference.empty()) << name << ": " << difference;
    }
  }
  for (const auto& [name, bytes] : windows.folder)
    if (linux.folder.count(name) == 0) ADD_FAILURE() << name << " appears only after the Windows run";
  if (c.check) c.check(windows.exitStatus, windows.out, windows.folder);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsBuild, testing::ValuesIn(windowsCases()),
                         [](const testing::TestParamInfo<WindowsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorbe::test
