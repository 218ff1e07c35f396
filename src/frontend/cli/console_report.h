// What the command line prints of a conversion on standard output: the file's name, the
// song's texts, the stream's format, the transcoder's and the driver's notes, and the frame
// count.
#pragma once

#include <cstdio>

#include "convert/conversion.h"

namespace zorbe {

class ConsoleReport final : public ConversionObserver {
 public:
  ConsoleReport(std::FILE* console, ConsoleTextEncoder text) : console_(console), text_(text) {}

  void opened(const std::string& path) override;
  void textsChosen(const SongTexts& texts, StringEncoding encoding) override;
  void formatFound(const FrameHeaderInfo& first, const std::vector<std::string>& notes) override;
  void finished(const ConversionSettings& settings, const Summary& summary) override;

 private:
  std::FILE* console_;
  ConsoleTextEncoder text_;
};

}  // namespace zorbe
