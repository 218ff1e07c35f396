// The web page that shows the player movie with the Ruffle runtime.
#pragma once

#include <string>

namespace zorbe::player {

// A page that loads ruffle/ruffle.js from the folder beside it (or says in one line that it
// is missing) and plays `movieUrl` with the page's own query string as FlashVars. Relative
// URLs in the movie resolve against the page's folder; the movie may call the page and be
// called by it. `movieUrl` must be percent-encoded (no quote, blank or angle bracket);
// `title` is any UTF-8 text.
std::string playerPage(const std::string& movieUrl, const std::string& title);

// Text made safe inside HTML elements and quoted attributes.
std::string escapeHtml(const std::string& text);

}  // namespace zorbe::player
