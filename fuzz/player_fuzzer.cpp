// The player writer over arbitrary playlists: song titles come from tags nobody controls.
// The first byte picks the frame rate; the rest is lines of URL and title, alternately.
// The movie must be complete (FileLength is its size), its texts valid UTF-8 within their
// bound, and the page must carry the title and the songs' titles only escaped.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "player/player_movie.h"
#include "player/player_page.h"
#include "text/html.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

bool validUtf8(const std::string& text) {
  return zorbe::player::movieText(text, text.size()) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zorbe::player::PlayerSettings settings;
  settings.fps = 1 + data[0] % 200;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string url;
  bool haveUrl = false;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find('\n', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string line(rest.substr(at, end - at));
    if (!haveUrl) {
      // URLs come from file names, which hold no NUL byte.
      for (char& c : line)
        if (c == '\0') c = '_';
      url = line;
      haveUrl = true;
    } else {
      const std::string title = zorbe::player::movieText(line, zorbe::player::kMaxTitleBytes);
      if (title.size() > zorbe::player::kMaxTitleBytes || !validUtf8(title) || title.find('\0') != std::string::npos)
        fail("movieText gave text the movie cannot hold");
      settings.songs.push_back({url, line, ""});
      haveUrl = false;
    }
    at = end + 1;
  }
  zorbe::ByteBuffer movie;
  zorbe::player::writePlayerMovie(movie, settings);
  const std::uint8_t* m = movie.data();
  if (movie.length() < 14 || m[3] != 8) fail("not a version 8 header");
  const std::uint32_t fileLength = m[4] | m[5] << 8 | m[6] << 16 | static_cast<std::uint32_t>(m[7]) << 24;
  if (fileLength != movie.length()) fail("FileLength is not the movie's size");
  const std::string title(rest.substr(0, rest.find('\n')));
  const std::string page = zorbe::player::playerPage({"list.swf", title, settings.songs, {}});
  const std::string shown = zorbe::player::movieText(title, zorbe::player::kMaxTitleBytes);
  if (page.find("<title>" + zorbe::text::escapeHtml(shown) + "</title>") == std::string::npos)
    fail("the page's title is not the escaped text");
  const std::size_t head = page.find("<title>") + 7;
  const std::size_t tail = page.find("</title>");
  for (std::size_t i = head; i < tail; ++i)
    if (page[i] == '<' || page[i] == '>' || page[i] == '"') fail("markup in the page's title");
  // The songs' titles, in the page's script and its list, end no element of its own.
  std::size_t scriptEnds = 0;
  for (std::size_t at = page.find("</"); at != std::string::npos; at = page.find("</", at + 1))
    if (page.compare(at, 9, "</script>") == 0) ++scriptEnds;
  if (scriptEnds != 2) fail("a title ends a script element");
  return 0;
}
