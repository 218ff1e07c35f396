#include "player/player_page.h"

#include "player/player_layout.h"
#include "player/player_movie.h"

namespace zorbe::player {

std::string escapeHtml(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&#39;"; break;
      default: result += c;
    }
  }
  return result;
}

std::string playerPage(const std::string& movieUrl, const std::string& title) {
  const std::string width = std::to_string(layout::kStageWidth);
  const std::string height = std::to_string(layout::kStageHeight);
  // The runtime's base is the page's folder, so the songs' relative URLs mean the same
  // to the movie as to the page; script access lets the page call zorbePlay() and the rest.
  return "<!doctype html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<title>" + escapeHtml(movieText(title, kMaxTitleBytes)) + "</title>\n"
         "<style>\n"
         "body { margin: 24px; background: #101318; color: #b8c0d0; font: 14px sans-serif; }\n"
         "#zorbe-player { display: block; width: " + width + "px; height: " + height + "px; }\n"
         "</style>\n"
         "</head>\n"
         "<body>\n"
         "<div id=\"zorbe-stage\"></div>\n"
         "<p id=\"zorbe-missing\" hidden>The player needs the Ruffle runtime in the folder ruffle/ beside this page.</p>\n"
         "<script>\n"
         "window.RufflePlayer = window.RufflePlayer || {};\n"
         "window.RufflePlayer.config = {\n"
         "  publicPath: new URL('ruffle/', document.baseURI).href,\n"
         "  base: new URL('.', document.baseURI).href,\n"
         "  allowScriptAccess: true,\n"
         "  autoplay: 'on',\n"
         "  splashScreen: false,\n"
         "};\n"
         "function zorbeStart() {\n"
         "  var player = window.RufflePlayer.newest().createPlayer();\n"
         "  player.id = 'zorbe-player';\n"
         "  document.getElementById('zorbe-stage').appendChild(player);\n"
         "  player.ruffle().load({ url: '" + movieUrl + "', parameters: location.search.slice(1) });\n"
         "}\n"
         "function zorbeMissing() {\n"
         "  document.getElementById('zorbe-missing').hidden = false;\n"
         "}\n"
         "</script>\n"
         "<script src=\"ruffle/ruffle.js\" onload=\"zorbeStart()\" onerror=\"zorbeMissing()\"></script>\n"
         "</body>\n"
         "</html>\n";
}

}  // namespace zorbe::player
