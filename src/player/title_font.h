// A font for the titles' scripts: a system font cut down to the characters a player shows,
// for the runtime to draw titles its own device font lacks (CJK, Cyrillic, Arabic, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorbe::player {

struct TitleFont {
  std::string family;               // as the font file names itself
  std::vector<std::uint8_t> bytes;  // a TrueType or OpenType file
  std::size_t missing = 0;          // characters asked for that the font lacks
};

// True when the runtime's own device font draws the character (Latin-1 and the euro sign).
bool runtimeDrawsCharacter(char32_t c);

// The system font (found with fontconfig, sans-serif first) that has the most of `wanted`,
// cut with HarfBuzz's subsetter to `wanted` and `always`; none when no font has any of
// `wanted`, or when this build has no font libraries or its font module is not installed.
// The work is the module's (linkedTitleFontFor), loaded on the first call: fontconfig,
// HarfBuzz and the dozen libraries below them are loaded by no other run.
std::optional<TitleFont> titleFontFor(const std::vector<char32_t>& wanted, const std::vector<char32_t>& always);

// The font module's file name, and the work it exports.
inline constexpr const char* kTitleFontModuleName = "zorbe-title-font.so";
std::optional<TitleFont> linkedTitleFontFor(const std::vector<char32_t>& wanted, const std::vector<char32_t>& always);

}  // namespace zorbe::player
