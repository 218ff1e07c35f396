// A file written by large gathered writes, whose bytes already written can be replaced:
// where a movie goes on its way to its output name.
#pragma once

#include <cstdint>
#include <span>

#include "swf/movie_writer.h"

namespace zorbe {

class FileSink final : public ByteSink {
 public:
  // Writes to the open file `descriptor`, from where it stands; the caller closes it.
  explicit FileSink(int descriptor) : descriptor_(descriptor) {}

  bool write(std::span<const ByteSpan> pieces) override;
  bool overwrite(std::int64_t offset, ByteSpan bytes) override;
  // The errno value of the first failure, 0 while there was none.
  int error() const { return error_; }

 private:
  bool fail(int error);

  int descriptor_;
  std::int64_t end_ = 0;  // bytes written
  int error_ = 0;
};

}  // namespace zorbe
