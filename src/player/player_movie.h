// The player movie: a SWF 8 movie that plays a list of song movies one after another in
// _level1, with their titles, time, spectrum bars, buttons, keys and a page script API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "swf/byte_buffer.h"

namespace zorbe::player {

struct PlayerSong {
  std::string url;    // relative to the page, as it goes into loadClip
  std::string title;  // UTF-8; empty: the player shows the file name
  std::string cover;  // the song's cover picture (JPEG or PNG) as a URL like `url`; empty: none
};

struct PlayerSettings {
  std::vector<PlayerSong> songs;
  int fps = 10;  // the songs' frame rate, 1 to 200
};

// Longest title the playlist carries, in bytes; longer ones are cut at a character.
inline constexpr std::size_t kMaxTitleBytes = 200;
// Longest URL the playlist carries (an ActionPush record holds 65,535 bytes).
inline constexpr std::size_t kMaxUrlBytes = 60000;

// The text as the movie may hold it: valid UTF-8 (other bytes become U+FFFD), control
// characters as blanks, no NUL, at most `maxBytes` bytes, never cut inside a character.
std::string movieText(const std::string& text, std::size_t maxBytes);

// Appends the whole player movie to `movie`. Every URL (songs' and covers') must be at
// most kMaxUrlBytes and hold no NUL byte; titles are passed through movieText.
void writePlayerMovie(ByteBuffer& movie, const PlayerSettings& settings);

}  // namespace zorbe::player
