// -transcode 1 reads the one file it is given: a playlist (an ffconcat script, an HLS
// playlist, one nested in the other) that names a song beside it or outside the served
// folder is refused, on the command line and through a web server, and no movie carries
// the song it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/transcoding.h"
#include "support/web_server.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using std::string;

// An HLS media playlist of one segment.
string hlsPlaylist(const string& segment) {
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" + segment + "\n#EXT-X-ENDLIST\n";
}

struct HostileFile {
  string name;
  string refusedAs;  // the demuxer's name in the message
};

// The served folder holds a real song, other.mp3, and the playlists; a second song lies
// outside it, beside the playlist the nested ones name by absolute path.
class TranscodeOneFile : public testing::Test {
 protected:
  void SetUp() override {
    if (!kCanTranscode) GTEST_SKIP() << "this build cannot transcode";
    ZORBE_REQUIRE_TOOL("sox");
    ZORBE_REQUIRE_TOOL("lame");
    // 48 kHz: songs that need transcoding themselves, so a leak would make a movie.
    const fs::path song = makeMp3("one-file-other-48k.mp3", "2 sine 440", 48000, 2, "-b 128");
    ASSERT_FALSE(song.empty());
    fs::create_directories(served());
    fs::create_directories(outside());
    fs::copy_file(song, served() / "other.mp3");
    fs::copy_file(song, outside() / "secret.mp3");
    fs::copy_file(makeMp3("one-file-next.mp3", "1 sine 660", 44100, 2, "-b 128"), served() / "next.mp3");
    const string secret = (outside() / "secret.mp3").string();
    writeFile(outside() / "inner.m3u8", hlsPlaylist(secret));
    writeFile(served() / "inner.m3u8", hlsPlaylist(secret));

    writeFile(served() / "concat-beside.mp3", "ffconcat version 1.0\nfile other.mp3\n");
    writeFile(served() / "concat-outside.mp3", "ffconcat version 1.0\nfile " + secret + "\n");
    writeFile(served() / "concat-to-hls.mp3", "ffconcat version 1.0\nfile inner.m3u8\n");
    writeFile(served() / "hls-nested.mp3", hlsPlaylist((outside() / "inner.m3u8").string()));
    writeFile(served() / "hls-outside.mp3", hlsPlaylist(secret));
  }

  fs::path served() const { return scratch_ / "served"; }
  fs::path outside() const { return scratch_ / "outside"; }

  static std::vector<HostileFile> hostileFiles() {
    return {{"concat-beside", "Virtual concatenation script"},
            {"concat-outside", "Virtual concatenation script"},
            {"concat-to-hls", "Virtual concatenation script"},
            {"hls-nested", "Apple HTTP Live Streaming"},
            {"hls-outside", "Apple HTTP Live Streaming"}};
  }

  ScratchDir scratch_;
};

TEST_F(TranscodeOneFile, APlaylistIsRefusedOnTheCommandLineAndTheRunGoesOn) {
  ProcessOptions inServed;
  inServed.workingDirectory = served();
  for (const HostileFile& f : hostileFiles()) {
    SCOPED_TRACE(f.name);
    const ProcessResult r =
        runProcess(programPath(), {"-transcode", "1", "-keep-going", "1", f.name + ".mp3", "next.mp3"}, inServed);
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), f.name + ".mp3: cannot be transcoded: not a media file the transcoder reads (\"" + f.refusedAs +
                         "\"; it reads audio and video files, never a file another names); " + f.name +
                         ".swf not written\n");
    EXPECT_FALSE(fs::exists(served() / (f.name + ".swf"))) << "no movie of the song it names";
    EXPECT_TRUE(fs::exists(served() / "next.swf")) << "the run goes on";
    fs::remove(served() / "next.swf");
  }
  // The songs they name transcode when given themselves.
  const ProcessResult direct = runProcess(programPath(), {"-transcode", "1", "other.mp3"}, inServed);
  EXPECT_EQ(direct.exitStatus, 0) << direct.err;
  EXPECT_NE(direct.out.find("\tTranscoded from MP3 48000 hz stereo\n"), string::npos) << direct.out;
}

// Through lighttpd with transcoding allowed: the playlist gets an error page, never a 200
// with the movie of the song it names.
TEST_F(TranscodeOneFile, APlaylistGetsAnErrorPageThroughTheWebServer) {
  ZORBE_REQUIRE_TOOL("curl");
  fs::create_symlink(programPath(), served() / "zorbe.cgi");
  WebServer server(served(), scratch_ / "lighttpd", "setenv.add-environment = ( \"ZORBE_CGI_TRANSCODE\" => \"1\" )\n");
  if (!server.running()) {
    if (!haveTool("lighttpd") && !fs::exists("/usr/sbin/lighttpd")) GTEST_SKIP() << "lighttpd is not installed";
    FAIL() << "lighttpd did not start:\n" << server.log();
  }
  // The site transcodes: the song itself makes a movie.
  HttpResponse song = httpRequest(server.url("/zorbe.cgi?mp3=other.mp3&transcode=1"));
  ASSERT_EQ(song.status, 200) << song.curlError << song.body.substr(0, 400);
  EXPECT_EQ(song.headers["content-type"], "application/x-shockwave-flash");

  for (const HostileFile& f : hostileFiles()) {
    for (const string& name : {f.name, f.name + ".mp3"}) {
      SCOPED_TRACE(name);
      HttpResponse r = httpRequest(server.url("/zorbe.cgi?mp3=" + name + "&transcode=1"));
      EXPECT_EQ(r.status, 415) << r.curlError << r.body.substr(0, 400);
      EXPECT_EQ(r.headers["content-type"], "text/html");
      EXPECT_EQ(r.headers.count("etag"), 0u);
      EXPECT_NE(r.body.find("cannot be transcoded: not a media file the transcoder reads"), string::npos) << r.body;
      EXPECT_EQ(r.body.find("FWS"), string::npos) << "no movie in the body";
    }
  }
}

}  // namespace
}  // namespace zorbe::test
