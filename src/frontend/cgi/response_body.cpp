#include "frontend/cgi/response_body.h"

#include <algorithm>

namespace zorbe {

bool RangeSink::write(std::span<const ByteSpan> pieces) {
  clipped_.clear();
  bool last = false;
  for (const ByteSpan& piece : pieces) {
    const std::int64_t from = at_;
    at_ += static_cast<std::int64_t>(piece.size);
    const std::int64_t start = std::max(from, first_);
    const std::int64_t stop = std::min(at_, end_);
    if (start >= stop) continue;
    clipped_.push_back({piece.data + (start - from), static_cast<std::size_t>(stop - start)});
    last = last || stop == end_;
  }
  if (!last) return out_.write(clipped_);
  // The last byte goes out alone, after the caller's word.
  ByteSpan& final = clipped_.back();
  --final.size;
  const ByteSpan lastByte{final.data + final.size, 1};
  if (!out_.write(clipped_)) return false;
  beforeLastByte_();
  out_.write({&lastByte, 1});
  return false;  // nothing after the range is wanted
}

bool StreamedMovieBody::writeRange(std::int64_t first, std::int64_t end, std::FILE* out, void (*beforeLastByte)()) {
  if (std::fflush(out) != 0) return false;
  RangeSink sink(fileno(out), first, end, beforeLastByte);
  status_ = movie_.write(sink).status;
  return sink.complete();
}

}  // namespace zorbe
