// The body of a movie response as the CGI front end sends it: GET, HEAD, 206 and 416 all
// need only its length, known before the first byte goes out, and one stretch of its bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "convert/conversion.h"
#include "frontend/output/file_sink.h"

namespace zorbe {

class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // The whole body's length in bytes.
  virtual std::int64_t length() const = 0;
  // Writes bytes [first, end) of the body to `out`, 0 <= first < end <= length(), and
  // nothing else: all but the last, then `beforeLastByte()`, then the last. False as soon
  // as a write fails, after which nothing more is written.
  virtual bool writeRange(std::int64_t first, std::int64_t end, std::FILE* out, void (*beforeLastByte)()) = 0;
};

// Bytes [first, end) of a movie written as it is made, out of all its bytes; it wants no
// more once they are out.
class RangeSink final : public ByteSink {
 public:
  RangeSink(int descriptor, std::int64_t first, std::int64_t end, void (*beforeLastByte)())
      : out_(descriptor), first_(first), end_(end), beforeLastByte_(beforeLastByte) {}
  bool write(std::span<const ByteSpan> pieces) override;
  bool overwrite(std::int64_t, ByteSpan) override { return false; }
  // Every byte of the range is out.
  bool complete() const { return at_ >= end_ && out_.error() == 0; }

 private:
  FileSink out_;
  const std::int64_t first_;
  const std::int64_t end_;
  void (*beforeLastByte_)();
  std::int64_t at_ = 0;  // movie bytes seen
  std::vector<ByteSpan> clipped_;
};

// A movie measured by a first pass and made again, by a second, for the range asked.
class StreamedMovieBody final : public ResponseBody {
 public:
  explicit StreamedMovieBody(const MeasuredMovie& movie, std::int64_t length) : movie_(movie), length_(length) {}
  std::int64_t length() const override { return length_; }
  bool writeRange(std::int64_t first, std::int64_t end, std::FILE* out, void (*beforeLastByte)()) override;
  // What the second pass came to; SourceChanged when the file changed between the passes.
  ConversionStatus status() const { return status_; }

 private:
  const MeasuredMovie& movie_;
  const std::int64_t length_;
  ConversionStatus status_ = ConversionStatus::Ok;
};

}  // namespace zorbe
