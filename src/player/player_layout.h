// Where the player's parts lie on its 480 by 160 pixel stage; the scripts need some of it
// (the seek and volume bars turn the mouse position into a fraction).
#pragma once

#include <cstdint>

namespace zorbe::player::layout {

inline constexpr std::int32_t kTwips = 20;  // to the pixel

inline constexpr int kStageWidth = 480;
inline constexpr int kStageHeight = 160;

inline constexpr int kBands = 18;
inline constexpr int kBarsLeft = 300;
inline constexpr int kBarPitchTwips = 186;  // 18 bars over 168 pixels
inline constexpr int kBarWidth = 7;
inline constexpr int kBarsBaseline = 86;
inline constexpr int kBarMaxHeight = 72;  // at level 32

inline constexpr int kProgressLeft = 12;
inline constexpr int kProgressTop = 100;
inline constexpr int kProgressWidth = 350;  // the time, up to h:mm:ss, fits after it
inline constexpr int kProgressHeight = 8;
inline constexpr int kProgressHitMargin = 6;  // above and below the bar

inline constexpr int kTextsLeft = 12;
inline constexpr int kTimeLeft = kProgressLeft + kProgressWidth + 4;
inline constexpr int kTextsRight = 292;

// A song's cover picture, scaled to fit a square; the texts move right of it.
inline constexpr int kCoverLeft = 12;
inline constexpr int kCoverTop = 8;
inline constexpr int kCoverSize = 64;
inline constexpr int kCoverGap = 8;

// Keys of 36 by 40 pixels stay above 24 CSS pixels in a phone's 360-pixel window. The icons
// are drawn in the 30 pixels below kButtonTop; a key reaches kKeyMargin above and below them.
inline constexpr int kButtonTop = 118;
inline constexpr int kButtonWidth = 40;
inline constexpr int kButtonHeight = 30;
inline constexpr int kKeyMargin = 3;
inline constexpr int kPreviousLeft = 12;
inline constexpr int kPlayLeft = 58;
inline constexpr int kNextLeft = 104;
inline constexpr int kShuffleLeft = 150;
inline constexpr int kRepeatLeft = 196;
inline constexpr int kSongTextLeft = 244;

// The speaker before the volume bar is the mute key, a square as tall as the keys.
inline constexpr int kMuteLeft = 318;
inline constexpr int kMuteTop = kButtonTop - kKeyMargin;
inline constexpr int kMuteWidth = 36;
inline constexpr int kMuteHeight = kButtonHeight + 2 * kKeyMargin;

inline constexpr int kVolumeLeft = 360;
inline constexpr int kVolumeTop = 130;
inline constexpr int kVolumeWidth = 108;
inline constexpr int kVolumeHeight = 6;
// Above and below the bar: 36 pixels in all, as tall as the keys.
inline constexpr int kVolumeHitMargin = 15;
// The volume bar takes clicks a little beyond its ends, which clamp to 0 and 100.
inline constexpr int kVolumeHitSlack = 6;

}  // namespace zorbe::player::layout
