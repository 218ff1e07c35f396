// An output file written whole or not at all.
#pragma once

#include <cstdio>
#include <string>

#include "swf/byte_buffer.h"

namespace zorbe {

// The bytes go into a temporary file beside the output and replace it only when
// complete, so a failure never leaves a partial file or destroys an existing one.
class PendingOutput {
 public:
  explicit PendingOutput(std::string finalName);
  ~PendingOutput() { discard(); }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Returns 0 or the errno value of the failure.
  int create();
  // Writes the bytes, closes the file and moves it over the output; 0 or an errno value.
  int commit(ByteBuffer& bytes);
  void discard();

 private:
  std::string finalName_;
  std::string temporaryName_;
  std::FILE* file_ = nullptr;
  bool settled_ = false;  // renamed into place, or removed
};

}  // namespace zorbe
