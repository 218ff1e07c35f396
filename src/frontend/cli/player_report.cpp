#include "frontend/cli/player_report.h"

#include "frontend/cli/diagnostics.h"
#include "frontend/platform/platform.h"

namespace zorbe {

void PlayerReport::wrote(const std::string& name) { std::fprintf(console_, "\tWrote file: %s\n", name.c_str()); }

void PlayerReport::notWritten(const std::string& name, int error) {
  diagnostics::problem("%s: %s\n", name.c_str(), platform::systemErrorText(error).c_str());
}

void PlayerReport::noTemporaryFile(const std::string& folder, const std::string& name, int error) {
  diagnostics::problem("%s: cannot make a temporary file: %s; %s not written\n", folder.c_str(),
                       platform::systemErrorText(error).c_str(), name.c_str());
}

void PlayerReport::refused(const std::string& name, const std::string& reason, const char* outcome) {
  diagnostics::problem("%s: refused as output: %s; %s\n", name.c_str(), reason.c_str(), outcome);
}

void PlayerReport::listed(std::size_t songs, int fps) {
  std::fprintf(console_, "Player: %lld song%s at %d frames per second\n", static_cast<long long>(songs),
               songs == 1 ? "" : "s", fps);
}

void PlayerReport::leftOut(const std::string& song, const std::string& page) {
  diagnostics::problem("-player: %s cannot be reached from the folder of %s; it is left out\n", song.c_str(),
                       page.c_str());
}

void PlayerReport::outOfStep(const std::string& song, int fps, int playerFps) {
  diagnostics::warning("%s was converted at %d frames per second, but the player plays every song at %d "
                       "(the first song's rate), so it plays out of step\n",
                       song.c_str(), fps, playerFps);
}

void PlayerReport::charactersWithoutFont(long long count) {
  diagnostics::problem(
      "-player: no font on this machine has %lld of the characters of the titles; the player leaves them out\n",
      count);
}

void PlayerReport::noSongs() { diagnostics::problem("-player: no song was converted, so no player was written\n"); }

void PlayerReport::nameTooLong() {
  diagnostics::problem("-player: a song's name is too long for the player; no player was written\n");
}

}  // namespace zorbe
