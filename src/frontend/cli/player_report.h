// The console's side of the player's files: what writing them came to, in the command
// line's words, on the console and through its diagnostics.
#pragma once

#include <cstdio>

#include "frontend/cli/player_output.h"

namespace zorbe {

class PlayerReport final : public PlayerObserver {
 public:
  explicit PlayerReport(std::FILE* console) : console_(console) {}
  void wrote(const std::string& name) override;
  void notWritten(const std::string& name, int error) override;
  void noTemporaryFile(const std::string& folder, const std::string& name, int error) override;
  void refused(const std::string& name, const std::string& reason, const char* outcome) override;
  void listed(std::size_t songs, int fps) override;
  void leftOut(const std::string& song, const std::string& page) override;
  void outOfStep(const std::string& song, int fps, int playerFps) override;
  void charactersWithoutFont(long long count) override;
  void noSongs() override;
  void nameTooLong() override;

 private:
  std::FILE* console_;
};

}  // namespace zorbe
