// The web page that shows the player movie with the Ruffle runtime.
#pragma once

#include <string>
#include <vector>

#include "player/player_song.h"

namespace zorbe::player {

// A font file beside the page for the titles' scripts, as the runtime is to be given it.
struct PageFont {
  std::string url;     // percent-encoded, relative to the page
  std::string family;  // the family name the file declares
};

struct PlayerPage {
  std::string movieUrl;  // percent-encoded (no quote, blank or angle bracket)
  std::string title;     // any UTF-8 text
  std::vector<PlayerSong> songs;  // the list the movie carries (URLs percent-encoded)
  std::vector<PageFont> fonts;    // none: the runtime's own device font
};

// A page that lists the songs and plays `movieUrl` with the Ruffle runtime from ruffle/
// beside it (or says in one line that it is missing), with the page's query string as
// FlashVars. Relative URLs in the movie resolve against the page's folder; the movie and
// the page call each other. The list, the address, the document title, the browser's media
// controls and the keys of the whole page follow the player. Opened from a file, or
// without JavaScript, it says how to serve it.
std::string playerPage(const PlayerPage& page);

// Text as a JSON string (quotes included) that is also safe inside a <script> element.
std::string jsonString(const std::string& text);

}  // namespace zorbe::player
