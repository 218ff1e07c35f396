// The player movie: a SWF 8 movie that plays a list of song movies one after another in
// _level1, with their titles, time, spectrum bars, buttons, keys and a page script API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/player_song.h"
#include "swf/byte_buffer.h"

namespace zorbe::player {

struct PlayerSettings {
  std::vector<PlayerSong> songs;
  int fps = 10;  // the songs' frame rate, 1 to 200
};

// Appends the whole player movie to `movie`. Every URL (songs' and covers') must be at
// most kMaxUrlBytes and hold no NUL byte; titles are passed through movieText.
void writePlayerMovie(ByteBuffer& movie, const PlayerSettings& settings);

}  // namespace zorbe::player
