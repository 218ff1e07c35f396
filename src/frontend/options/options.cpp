#include "frontend/options/options.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zorbe {
namespace {

void setFps(Options& o, const char* v) { o.conversion.fps = FrameRate::fromRequest(saturatingAtoi(v)); }
void setSpectrum(Options& o, const char* v) { o.conversion.spectrum = saturatingAtoi(v) != 0; }
void setStop(Options& o, const char* v) { o.conversion.stopMode = stopModeFrom(saturatingAtoi(v)); }
void setLoop(Options& o, const char* v) {
  o.conversion.stopMode = saturatingAtoi(v) != 0 ? StopMode::None : StopMode::AtEnd;
}
// An empty label on the command line takes the label away; in a request it is a label.
void setGotoArgument(Options& o, const char* v) {
  if (*v == '\0')
    o.conversion.gotoLabel.reset();
  else
    o.conversion.gotoLabel = v;
}
void setGotoField(Options& o, const char* v) { o.conversion.gotoLabel = v; }
void setOut(Options& o, const char* v) { o.out = v; }
void setMp3(Options& o, const char* v) { o.conversion.mp3Path = v; }
void setId3v2(Options& o, const char* v) { o.conversion.tagPreference = tagPreferenceFrom(saturatingAtoi(v)); }
void setUtf8(Options& o, const char* v) {
  o.conversion.stringEncoding = saturatingAtoi(v) != 0 ? StringEncoding::Utf8 : StringEncoding::Windows1252;
}
void setPlayer(Options& o, const char* v) { o.player = v; }
void setTranscode(Options& o, const char* v) { o.transcode = saturatingAtoi(v) != 0; }
void setBitrate(Options& o, const char* v) { o.bitrate = saturatingAtoi(v); }
void setKeepGoing(Options& o, const char* v) { o.keepGoing = saturatingAtoi(v) != 0; }

// The parts of the movie's identity, one per field of the settings the movie's bytes take.
void fpsPart(const ConversionSettings& s, std::optional<int>, std::string& text) {
  text += "fps " + std::to_string(s.fps.value()) + "\n";
}
void spectrumPart(const ConversionSettings& s, std::optional<int>, std::string& text) {
  text += s.spectrum ? "spectrum 1\n" : "spectrum 0\n";
}
void stopPart(const ConversionSettings& s, std::optional<int>, std::string& text) {
  text += "stop " + std::to_string(static_cast<int>(s.stopMode)) + "\n";
}
// Length first: no label can pass for another label followed by more settings.
void gotoPart(const ConversionSettings& s, std::optional<int>, std::string& text) {
  if (s.gotoLabel) text += "goto " + std::to_string(s.gotoLabel->size()) + " " + *s.gotoLabel + "\n";
}
void id3v2Part(const ConversionSettings& s, std::optional<int>, std::string& text) {
  text += "id3v2 " + std::to_string(static_cast<int>(s.tagPreference)) + "\n";
}
void utf8Part(const ConversionSettings& s, std::optional<int>, std::string& text) {
  text += s.stringEncoding == StringEncoding::Utf8 ? "utf8 1\n" : "utf8 0\n";
}
// Only a transcoded file's bytes depend on the bit rate asked for.
void transcodePart(const ConversionSettings&, std::optional<int> transcodedAt, std::string& text) {
  if (transcodedAt) text += "transcode " + std::to_string(std::max(*transcodedAt, 0)) + "\n";
}

constexpr const char* kFpsUsage[] = {"\t-fps N\n", "\t\twhere N is the frame rate in frames per second\n"};
constexpr const char* kSpectrumUsage[] = {"\t-spectrum 0|1\n",
                                          "\t\twill create variables for frequency spectrum if value\n\t\tis 1.\n"};
constexpr const char* kStopUsage[] = {"\t-stop 0|1|2\n", "\t\twill cause the movie to stop at:\n",
                                      "\t\t  - the begining of the song if value is 1\n",
                                      "\t\t  - the end of the song if value is 2\n"};
constexpr const char* kGotoUsage[] = {
    "\t-goto frameLabel\n",
    "\t\tIf not empty, specifies the frame label to which main\n\t\tthread will jump to at the end of the song.\n"};
constexpr const char* kOutUsage[] = {
    "\t-out file.swf\n", "\t\tspecifies output file name. It defaults to same mp3\n\t\tfile name with swf extension\n"};
constexpr const char* kId3v2Usage[] = {"\t-id3v2 0|1|2\n", "\t\ttakes Title, Artist and Album from the ID3v2 tag:\n",
                                       "\t\t  - never if value is 0 (ID3v1 only)\n",
                                       "\t\t  - when the file has no ID3v1 tag if value is 1 (default)\n",
                                       "\t\t  - field by field before ID3v1 if value is 2\n"};
constexpr const char* kUtf8Usage[] = {"\t-utf8 0|1\n",
                                      "\t\twrites a version 6 movie whose strings are UTF-8 if\n\t\tvalue is 1.\n"};
constexpr const char* kPlayerUsage[] = {
    "\t-player name\n",
    "\t\twrites name.swf, a player movie, and name.html, a page\n\t\tshowing it, for the songs the run converted\n"};
constexpr const char* kTranscodeUsage[] = {"\t-transcode 0|1\n",
                                           "\t\tIf 1, a file that cannot be copied (another sampling rate,\n"
                                           "\t\tWAV, FLAC, Ogg, M4A, ...) is decoded and encoded anew as MP3.\n"};
constexpr const char* kBitrateUsage[] = {"\t-bitrate N\n",
                                         "\t\tthe bit rate of a transcoded file in kbit/s (0: 128 for\n"
                                         "\t\tstereo, 96 for mono, 64 and 32 at the lower rates)\n"};
constexpr const char* kKeepGoingUsage[] = {"\t-keep-going 0|1\n",
                                           "\t\tIf 1, an unsupported file does not end the run: the other\n"
                                           "\t\tfiles are converted and a summary ends it.\n"};

const OptionRow kOptions[] = {
    {"-fps", "fps", setFps, fpsPart, kFpsUsage},
    {"-spectrum", "spectrum", setSpectrum, spectrumPart, kSpectrumUsage},
    {"-stop", "stop", setStop, stopPart, kStopUsage},
    {nullptr, "loop", setLoop, stopPart, {}},
    {"-goto", nullptr, setGotoArgument, gotoPart, kGotoUsage},
    {nullptr, "goto", setGotoField, gotoPart, {}},
    {"-out", nullptr, setOut, kNoPart, kOutUsage},
    {nullptr, "mp3", setMp3, songPart, {}},
    {"-id3v2", "id3v2", setId3v2, id3v2Part, kId3v2Usage},
    {"-utf8", "utf8", setUtf8, utf8Part, kUtf8Usage},
    {"-player", nullptr, setPlayer, kNoPart, kPlayerUsage},
    {"-transcode", "transcode", setTranscode, transcodePart, kTranscodeUsage, true},
    {"-bitrate", "bitrate", setBitrate, transcodePart, kBitrateUsage, true},
    {"-keep-going", nullptr, setKeepGoing, kNoPart, kKeepGoingUsage},
};

bool isAtoiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void songPart(const ConversionSettings&, std::optional<int>, std::string&) {}

std::span<const OptionRow> optionTable() { return kOptions; }

std::string settingsIdentity(const ConversionSettings& settings, std::optional<int> transcodedAt) {
  std::string text;
  std::vector<IdentityPart> done;
  for (const OptionRow& row : kOptions) {
    if (row.identity == kNoPart || std::find(done.begin(), done.end(), row.identity) != done.end()) continue;
    done.push_back(row.identity);
    row.identity(settings, transcodedAt, text);
  }
  return text;
}

const OptionRow* commandLineOption(std::string_view argument) {
  for (const OptionRow& row : kOptions)
    if (row.commandLineName != nullptr && argument == row.commandLineName) return &row;
  return nullptr;
}

const OptionRow* cgiOption(std::string_view key) {
  for (const OptionRow& row : kOptions)
    if (row.cgiKey != nullptr && key == row.cgiKey) return &row;
  return nullptr;
}

int saturatingAtoi(const char* text) {
  while (isAtoiSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Magnitude held in 64 bits and capped just past INT_MAX + 1, so it never overflows.
  constexpr std::int64_t kCap = static_cast<std::int64_t>(INT_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace zorbe
