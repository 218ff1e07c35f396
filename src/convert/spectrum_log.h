// What the spectrum actions of a movie send, SWF frame by SWF frame, in a few bytes each:
// kept by a first pass that analyses the frames, and sent again by a second pass that
// does not, so that a movie's length is known before its first byte goes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "swf/action_tags.h"

namespace zorbe {

class SpectrumLog {
 public:
  // The next SWF frame's spectrum action (none: the frame has none).
  void add(const SpectrumChanges* changes);
  std::size_t bytes() const { return log_.size(); }

  class Reader {
   public:
    explicit Reader(const SpectrumLog& log) : log_(log.log_) {}
    // The next SWF frame's changes into `changes`; false when that frame has no spectrum
    // action, or the log has ended.
    bool next(SpectrumChanges& changes);

   private:
    const std::vector<std::uint8_t>& log_;
    std::size_t at_ = 0;
  };

 private:
  // Per SWF frame: the number of bands sent (kNoAction for none), then band and level of
  // each, a byte apiece: bands are below 32 and levels lie in 0..32, the meter's range.
  static constexpr std::uint8_t kNoAction = 0xFF;
  std::vector<std::uint8_t> log_;
};

}  // namespace zorbe
