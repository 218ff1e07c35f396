// What a conversion told its observer, kept for a test to look at.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"

namespace zorbe::test {

struct RecordingObserver final : ConversionObserver {
  std::vector<std::string> paths;  // the files opened
  std::optional<SongTexts> texts;
  StringEncoding encoding = StringEncoding::Windows1252;
  std::optional<FrameHeaderInfo> format;
  std::vector<std::string> formatNotes;
  std::optional<Summary> summary;

  void opened(const std::string& path) override { paths.push_back(path); }
  void textsChosen(const SongTexts& chosen, StringEncoding in) override {
    texts = chosen;
    encoding = in;
  }
  void formatFound(const FrameHeaderInfo& first, const std::vector<std::string>& notes) override {
    format = first;
    formatNotes = notes;
  }
  void finished(const ConversionSettings&, const Summary& done) override { summary = done; }

  // The texts as the console shows them (as Unicode), or none when no tag named the song.
  std::optional<std::vector<std::string>> shownTexts() const {
    if (!texts || !texts->fromTag) return std::nullopt;
    return std::vector<std::string>{consoleString(texts->title, encoding, {}),
                                    consoleString(texts->artist, encoding, {}),
                                    consoleString(texts->album, encoding, {})};
  }
};

}  // namespace zorbe::test
