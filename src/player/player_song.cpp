#include "player/player_song.h"

#include "text/utf8.h"

namespace zorbe::player {

std::string movieText(const std::string& text, std::size_t maxBytes) {
  return std::string(text::cutUtf8(text::printableUtf8(text), maxBytes));
}

}  // namespace zorbe::player
