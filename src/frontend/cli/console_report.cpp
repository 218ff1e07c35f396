#include "frontend/cli/console_report.h"

namespace zorbe {

void ConsoleReport::opened(const std::string& path) { std::fprintf(console_, "%s:\n", path.c_str()); }

void ConsoleReport::textsChosen(const SongTexts& texts, StringEncoding encoding) {
  if (!texts.fromTag) return;
  const auto line = [&](const char* label, const SongText& text) {
    std::fprintf(console_, "%s%s\n", label, consoleString(text, encoding, text_).c_str());
  };
  line("\tTitle:  ", texts.title);
  line("\tArtist: ", texts.artist);
  line("\tAlbum:  ", texts.album);
}

void ConsoleReport::formatFound(const FrameHeaderInfo& first, const std::vector<std::string>& notes) {
  std::fprintf(console_, "\t%s  %d hz  %d kbps\n", first.stereo != 0 ? "Stereo" : "Mono", first.sampleRate,
               first.bitrate);
  for (const std::string& note : notes) std::fprintf(console_, "\t%s\n", note.c_str());
}

void ConsoleReport::finished(const ConversionSettings& settings, const Summary& summary) {
  for (const std::string& note : summary.notes) std::fprintf(console_, "\t%s\n", note.c_str());
  if (summary.foreignBytes > 0)
    std::fprintf(console_, "\tSkipped %lld bytes that are not part of this stream (frames of another format)\n",
                 static_cast<long long>(summary.foreignBytes));
  if (summary.notAudioBytes > 0)
    std::fprintf(console_, "\tSkipped %lld bytes that are not MPEG audio\n",
                 static_cast<long long>(summary.notAudioBytes));
  std::fprintf(console_, "\tFrame rate = %d,  Number of frames = %lld%s\n", settings.fps.value(),
               static_cast<long long>(summary.swfFrameCount), settings.spectrum ? " (with frequency spectrum)" : "");
}

}  // namespace zorbe
