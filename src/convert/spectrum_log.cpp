/*
 * Packs each frame's spectrum changes into a byte log and replays them in the same order, so a
 * reader needs one next call for every add.
 */
#include "convert/spectrum_log.h"

namespace zorbe {

void SpectrumLog::add(const SpectrumChanges* changes) {
  if (changes == nullptr) {
    log_.push_back(kNoAction);
    return;
  }
  // Band 3 at level 10 and band 7 at level 0 become 2, 3, 10, 7, 0.
  log_.push_back(static_cast<std::uint8_t>(changes->count));
  for (int i = 0; i < changes->count; ++i) {
    log_.push_back(static_cast<std::uint8_t>(changes->band[i]));
    log_.push_back(static_cast<std::uint8_t>(changes->level[i]));
  }
}

bool SpectrumLog::Reader::next(SpectrumChanges& changes) {
  if (at_ >= log_.size()) return false;
  const std::uint8_t count = log_[at_++];
  if (count == kNoAction) return false;
  changes.count = 0;
  for (int i = 0; i < count && i < kSpectrumVariables && at_ + 2 <= log_.size(); ++i) {
    changes.band[changes.count] = log_[at_];
    changes.level[changes.count] = log_[at_ + 1];
    ++changes.count;
    at_ += 2;
  }
  return true;
}

}  // namespace zorbe
