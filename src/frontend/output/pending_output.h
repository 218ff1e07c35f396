// An output file written whole or not at all.
#pragma once

#include <optional>
#include <string>

#include "frontend/output/file_sink.h"

namespace zorbe {

// The bytes go into a temporary file beside the output and replace it only when
// complete, so a failure or an interrupt never leaves a partial file or destroys an
// existing one. The temporary name is short (".zorbe-PID-N.tmp" in the output's folder),
// so every output name the file system takes can be written; the new file gets the
// permission bits and group of the file it replaces.
class PendingOutput {
 public:
  explicit PendingOutput(std::string finalName);
  ~PendingOutput() { discard(); }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Makes the temporary file; 0 or the errno value of the failure (which concerns the
  // output's folder: the file there cannot be made).
  int create();
  // Where the bytes go, once created.
  FileSink& sink() { return *sink_; }
  // Closes the file and moves it over the output; 0, or the errno value of the first
  // failure (of a write to the sink too).
  int commit();
  // Writes the bytes, then commits.
  int commit(ByteSpan bytes);
  void discard();

 private:
  int close();

  std::string finalName_;
  std::string temporaryName_;
  int descriptor_ = -1;
  std::optional<FileSink> sink_;
  bool settled_ = false;  // renamed into place, or removed
};

}  // namespace zorbe
