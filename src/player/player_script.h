// The player's ActionScript: the set-up of frame 1 (playlist, FlashVars, functions, the page
// script API, the first song), the frame that songs reach at their end, and button actions.
#pragma once

#include <string>
#include <vector>

#include "player/player_song.h"
#include "player/script.h"

namespace zorbe::player {

// The label songs converted with "-goto next" send _level0 to at their last frame.
inline constexpr char kEndOfSongLabel[] = "next";
// Instance names the scripts drive.
inline constexpr char kBarPrefix[] = "zBar";  // zBar0 ... zBar17
inline constexpr char kProgressFill[] = "zProgressFill";
inline constexpr char kVolumeFill[] = "zVolumeFill";
inline constexpr char kPlayIcon[] = "zPlayIcon";
inline constexpr char kPauseIcon[] = "zPauseIcon";
inline constexpr char kLoadingIcon[] = "zLoadingIcon";
inline constexpr char kShuffleIcon[] = "zShuffleIcon";
inline constexpr char kRepeatIcon[] = "zRepeatIcon";
inline constexpr char kRepeatOneIcon[] = "zRepeatOneIcon";
inline constexpr char kMutedIcon[] = "zMutedIcon";
// The text fields that move aside for a cover picture.
inline constexpr char kTitleField[] = "zTitleField";
inline constexpr char kArtistField[] = "zArtistField";
inline constexpr char kAlbumField[] = "zAlbumField";
inline constexpr char kMessageField[] = "zMessageField";
// The movie's own functions its keys call (the page's methods' functions are in
// player_contract.h).
namespace fn {
inline constexpr char kToggle[] = "zToggle";
inline constexpr char kToggleShuffle[] = "zToggleShuffle";
inline constexpr char kCycleRepeat[] = "zCycleRepeat";
inline constexpr char kToggleMute[] = "zToggleMute";
}  // namespace fn
// Variables the text fields show.
inline constexpr char kTitleText[] = "zTitleText";
inline constexpr char kArtistText[] = "zArtistText";
inline constexpr char kAlbumText[] = "zAlbumText";
inline constexpr char kTimeText[] = "zTimeText";
inline constexpr char kMessageText[] = "zMessageText";
inline constexpr char kSongText[] = "zSongText";

// Runs once, on frame 1. `songs` titles must already be movie text.
Block setupScript(const std::vector<PlayerSong>& songs, int fps);
// The frame labelled kEndOfSongLabel: the song has ended; back to the idle frame.
Block endOfSongScript(int idleFrameIndex);
// A button's action: calls one of the player's functions.
Block buttonScript(const std::string& function, std::vector<Expr> arguments = {});
// The fraction (0 to 1) of a horizontal bar under the mouse.
Expr mouseFraction(int leftPixels, int widthPixels);

}  // namespace zorbe::player
