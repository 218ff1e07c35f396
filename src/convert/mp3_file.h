// The bytes of one MP3 file, read-only, for the length of one conversion.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zorbe {

// Where the system allows it the file is mapped into memory rather than read: frames are
// then copied into the movie straight from the system's file cache, and the pages already
// copied are handed back as the conversion moves on, so memory holds the movie and little
// more. Elsewhere (or for what cannot be mapped, such as a pipe) the file is read whole.
class Mp3Bytes {
 public:
  Mp3Bytes() = default;
  ~Mp3Bytes();
  Mp3Bytes(const Mp3Bytes&) = delete;
  Mp3Bytes& operator=(const Mp3Bytes&) = delete;

  // Takes in the file behind `stream`, from its start. A read error ends the data where it
  // happened, like the end of the file. Returns false only when memory cannot be had.
  bool load(std::FILE* stream);

  const std::uint8_t* begin() const { return data_; }

  // Says that no byte before `position` is needed any more. Bytes there stay readable; a
  // mapping only lets the system drop them from memory (they come back from the file).
  void releaseBefore(std::int64_t position) const;

  std::int64_t size = 0;

 private:
  bool map(std::FILE* stream);
  bool readWhole(std::FILE* stream);

  std::uint8_t* data_ = nullptr;
  bool mapped_ = false;
  mutable std::int64_t released_ = 0;  // bytes from the start already handed back
};

}  // namespace zorbe
