// The options of both front ends in one table: each row names an option on the command
// line, its key in a CGI request, or both, with what it sets and its lines of the usage.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/conversion.h"

namespace zorbe {

// Everything a command line or a request can set.
struct Options {
  ConversionSettings conversion;
  bool transcode = false;  // under CGI only where the site allows it
  int bitrate = 0;         // kbit/s of a transcoded file; 0 or less: the default for its rate
  // The command line's own.
  std::optional<std::string> out;     // the output of the next file only
  std::optional<std::string> player;  // the last -player value
  bool keepGoing = false;
};

// A row's part of the movie's identity (its ETag): appends to `text` what the movie's bytes
// take from the setting, for the settings in effect; `transcodedAt`: the bit rate asked of
// a transcoder, when one is in effect. Rows that set the same field share one part.
using IdentityPart = void (*)(const ConversionSettings& settings, std::optional<int> transcodedAt, std::string& text);
// The part of a row that changes no byte of the movie.
inline constexpr IdentityPart kNoPart = nullptr;
// The part of the row that names the song: its file's stamp stands for it, so it adds nothing.
void songPart(const ConversionSettings& settings, std::optional<int> transcodedAt, std::string& text);

struct OptionRow {
  const char* commandLineName;  // "-fps"; nullptr for a CGI key alone
  const char* cgiKey;           // "fps"; nullptr for a command-line option alone
  void (*apply)(Options& options, const char* value);
  IdentityPart identity;        // its part of the movie's identity; every row says
  std::span<const char* const> usage;  // its lines of the usage text, in order
  bool transcoding = false;            // it matters only to a build that can transcode
};

// Every option, in the order of the usage text.
std::span<const OptionRow> optionTable();
// The settings' part of the movie's identity: each row's part, a shared part once, in the
// order of the table.
std::string settingsIdentity(const ConversionSettings& settings, std::optional<int> transcodedAt);
// The row of a command-line argument or a CGI key, or none.
const OptionRow* commandLineOption(std::string_view argument);
const OptionRow* cgiOption(std::string_view key);

// Reads a decimal number as atoi does, but saturating at the int range instead of overflowing.
int saturatingAtoi(const char* text);

}  // namespace zorbe
