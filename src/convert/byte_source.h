// Where the driver's bytes come from: a file, or MP3 frames made on the fly. The driver
// reads forward only and never learns which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zorbe {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `wanted` bytes into `into`; fewer only at the end of the stream, which a
  // read error also ends.
  virtual std::size_t read(std::uint8_t* into, std::size_t wanted) = 0;
};

// An open file, read from where it stands; the caller keeps and closes it.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(std::FILE* file) : file_(file) {}
  std::size_t read(std::uint8_t* into, std::size_t wanted) override { return std::fread(into, 1, wanted, file_); }

 private:
  std::FILE* file_;
};

}  // namespace zorbe
