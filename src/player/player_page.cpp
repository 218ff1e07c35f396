#include "player/player_page.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "player/page_script.h"
#include "player_page_files.h"
#include "text/html.h"

namespace zorbe::player {
namespace {

// The page's files (src/player/page/), built into the program. In the template, {{name}}
// marks where the writer puts a part.
constexpr std::string_view kTemplate = page_files::file("player.html");
constexpr std::string_view kStyle = page_files::file("player.css");
// How to serve the page, in the page twice; its file's closing line end is not part of it.
constexpr std::string_view kServe = page_files::file("serve.html").substr(0, page_files::file("serve.html").size() - 1);
static_assert(page_files::file("serve.html").ends_with('\n'));

struct Part {
  std::string_view name;
  std::string value;
};

// `text` with every {{name}} replaced by that part's value; values are not searched for marks.
std::string filled(std::string_view text, const std::vector<Part>& parts) {
  std::string result;
  for (std::size_t at = 0;;) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) return result.append(text.substr(at));
    const std::size_t close = text.find("}}", open);
    if (close == std::string_view::npos) throw std::logic_error("an unclosed mark in the player page");
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const auto part = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.name == name; });
    if (part == parts.end()) throw std::logic_error("an unknown mark in the player page: " + std::string(name));
    result.append(text.substr(at, open - at)).append(part->value);
    at = close + 2;
  }
}

std::string songListItems(const std::vector<PlayerSong>& songs) {
  std::string items;
  for (const PlayerSong& song : songs)
    items += "<li>" + text::escapeHtml(song.title.empty() ? song.url : song.title) + "</li>";
  return items;
}

// Returns script statements that have to run before ruffle.js does. That holds because kScript,
// placed after them, is what adds the runtime to the page.
std::string runtimeConfig(const PlayerPage& page) {
  std::string sources;
  std::string families;
  // One pass builds two parallel lists, the files to load and the names to look them up by, so
  // both keep the order of page.fonts.
  for (const PageFont& font : page.fonts) {
    // jsonString returns at least its two quotes, so sources is empty only before the first font
    // and the comma goes between entries alone.
    sources += (sources.empty() ? "" : ", ") + jsonString(font.url);
    // These are the names declared in the font files, not zorbe-titles, which fontFaces defines
    // for the page's CSS only.
    families += (families.empty() ? "" : ", ") + jsonString(font.family);
  }
  // An existing RufflePlayer object is kept, since a Ruffle browser extension may have set one.
  // For a page at /mix/player.html, base becomes /mix/ and publicPath /mix/ruffle/. The base must
  // agree with keyOf in kScript, which resolves against document.baseURI too; otherwise songs
  // fetched ahead would not match the runtime's requests. allowScriptAccess opens the calls
  // between movie and page; without it zorbeState would not appear on the player, and the script
  // waits for that before showing the controls.
  std::string config =
      "window.RufflePlayer = window.RufflePlayer || {};\n"
      "window.RufflePlayer.config = {\n"
      "  publicPath: new URL('ruffle/', document.baseURI).href,\n"
      "  base: new URL('.', document.baseURI).href,\n"
      "  allowScriptAccess: true,\n"
      "  autoplay: 'on',\n"
      "  splashScreen: false,\n";
  // With no fonts both entries are left out, so the runtime keeps its own defaults instead of
  // getting empty lists. Each entry ends in a comma, which JavaScript allows before the closing
  // brace, so the optional part needs no special case.
  if (!page.fonts.empty())
    config += "  fontSources: [" + sources + "],\n  defaultFonts: { sans: [" + families + "] },\n";
  return config + "};\n";
}

// Writes a JavaScript array literal, not strict JSON, as its keys are unquoted. A song's position
// is its identity: kScript passes it to zorbeGo and gets it back in zorbePageEvent, so the order
// must be that of the movie's list. A playlist field in the page's query replaces this list in the
// script, as it does in the movie.
std::string songsJson(const std::vector<PlayerSong>& songs) {
  std::string json = "[";
  for (const PlayerSong& song : songs) {
    // The opening bracket alone makes the size 1, so a longer string means that a song came
    // before. No songs gives just the two brackets.
    if (json.size() > 1) json += ",\n  ";
    // An empty title has a meaning in kScript: the button first shows the name taken from the URL,
    // then the title the movie reports once the song starts. The URL must resolve to the address
    // the movie loads, because that address is the key under which a song fetched ahead is found.
    json += "{ url: " + jsonString(song.url) + ", title: " + jsonString(movieText(song.title, kMaxTitleBytes)) +
            ", cover: " + jsonString(song.cover) + " }";
  }
  return json + "]";
}

// Each file gets its own rule under the one family name that kStyle uses, so the style stays the
// same however many fonts there are. The URL goes in without escaping and must therefore be
// percent-encoded: a raw quote would end the url() string early.
std::string fontFaces(const std::vector<PageFont>& fonts) {
  std::string faces;
  for (const PageFont& font : fonts)
    faces += "@font-face { font-family: zorbe-titles; src: url(\"" + font.url + "\"); }\n";
  return faces;
}

}  // namespace

// Expects UTF-8 and returns a complete literal, so callers add no quotes of their own; empty text
// gives two quotes.
std::string jsonString(const std::string& text) {
  std::string result = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, byte 0xE2 would read as -30, pass the test for control characters
    // below and be printed with too many hex digits. As unsigned it stays 226.
    const auto c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line in older script parsers.
    const bool lineSeparator = c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
    // Quote and backslash would end or alter the literal, and JSON forbids raw control characters.
    // The angle brackets matter because the HTML parser looks for a closing script tag before
    // JavaScript sees the text, even inside a string.
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'') {
      // Backslash, u, four hex digits and the terminating zero take 7 bytes, and c is at most
      // 0xFF, so the result fits.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      result += escaped;
    } else if (lineSeparator) {
      // The two characters are E2 80 A8 and E2 80 A9 in UTF-8. The 0xFE mask above ignores the
      // last bit and so accepts both; this test tells them apart.
      result += (static_cast<unsigned char>(text[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
      // Skips the other two bytes of the sequence, the loop's own step passing the last one.
      // Otherwise 80 and A8 would follow the escape as stray, invalid UTF-8.
      i += 2;
    } else {
      // Bytes of other multi-byte characters are copied one by one and stay in order, so they read
      // correctly only in a page declared as UTF-8, as playerPage does.
      result += static_cast<char>(c);
    }
  }
  return result + "\"";
}

std::string playerPage(const PlayerPage& page) {
  const std::string stem = page.movieUrl.substr(0, page.movieUrl.rfind('.'));
  const std::string serve = filled(kServe, {{"stem", text::escapeHtml(stem)}});
  return filled(kTemplate, {
                               {"title", text::escapeHtml(movieText(page.title, kMaxTitleBytes))},
                               {"font-faces", fontFaces(page.fonts)},
                               {"style", std::string(kStyle)},
                               {"serve", serve},
                               {"song-items", songListItems(page.songs)},
                               {"runtime-config", runtimeConfig(page)},
                               {"movie", jsonString(page.movieUrl)},
                               {"songs", songsJson(page.songs)},
                               {"script", pageScript()},
                           });
}

}  // namespace zorbe::player
