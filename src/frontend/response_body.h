// The body of a movie response as the CGI front end sends it: GET, HEAD, 206 and 416 all
// need only its length, known before the first byte goes out, and one stretch of its bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "swf/byte_buffer.h"

namespace zorbe {

class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // The whole body's length in bytes.
  virtual std::int64_t length() const = 0;
  // Writes bytes [first, end) of the body to `out`, 0 <= first <= end <= length(), and
  // nothing else; false as soon as a write fails, after which nothing more is written.
  virtual bool writeRange(std::int64_t first, std::int64_t end, std::FILE* out) = 0;
};

// A movie made whole in memory.
class BufferBody : public ResponseBody {
 public:
  explicit BufferBody(ByteBuffer& movie) : movie_(movie) { movie_.flushBits(); }
  std::int64_t length() const override { return movie_.length(); }
  bool writeRange(std::int64_t first, std::int64_t end, std::FILE* out) override;

 private:
  ByteBuffer& movie_;
};

}  // namespace zorbe
