// A song of the player's list and the bounds of what the list carries: what the movie, its
// script and the page share.
#pragma once

#include <cstddef>
#include <string>

namespace zorbe::player {

struct PlayerSong {
  std::string url;    // relative to the page, as it goes into loadClip
  std::string title;  // UTF-8; empty: the player shows the file name
  std::string cover;  // the song's cover picture (JPEG or PNG) as a URL like `url`; empty: none
};

// Longest title the playlist carries, in bytes; longer ones are cut at a character.
inline constexpr std::size_t kMaxTitleBytes = 200;
// Longest URL the playlist carries (an ActionPush record holds 65,535 bytes).
inline constexpr std::size_t kMaxUrlBytes = 60000;

// The text as the movie may hold it: valid UTF-8 (other bytes become U+FFFD), control
// characters as blanks, no NUL, at most `maxBytes` bytes, never cut inside a character.
std::string movieText(const std::string& text, std::size_t maxBytes);

}  // namespace zorbe::player
