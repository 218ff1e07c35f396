#include "frontend/output/pending_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "frontend/output/output_target.h"
#include "frontend/platform/platform.h"

namespace zorbe {
namespace {

// The folder part of `name` as written ("" for a bare name), then a name no other output
// of this process or another uses, whatever the length of the output's own.
std::string temporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> made{0};
  const std::string folder = folderNameOf(name);
  return (folder == "./" && name.rfind("./", 0) != 0 ? std::string() : folder) + ".zorbe-" +
         std::to_string(platform::processId()) + "-" + std::to_string(made++) + ".tmp";
}

}  // namespace

PendingOutput::PendingOutput(std::string finalName)
    : finalName_(std::move(finalName)), temporaryName_(temporaryNameFor(finalName_)) {}

int PendingOutput::create() {
  // Registered first, so that no signal finds the file made but not yet to be removed.
  platform::removeOnInterrupt(temporaryName_);
  errno = 0;
  descriptor_ = platform::createForWriting(temporaryName_);
  if (descriptor_ < 0) {
    const int error = errno != 0 ? errno : EIO;
    platform::keepOnInterrupt(temporaryName_);
    return error;
  }
  keepAttributesOf(finalName_, descriptor_);
  sink_.emplace(descriptor_);
  return 0;
}

int PendingOutput::close() {
  if (descriptor_ < 0) return 0;
  const int closed = platform::closeFile(descriptor_);
  descriptor_ = -1;
  return closed;
}

int PendingOutput::commit() {
  int error = sink_ ? sink_->error() : EBADF;
  const int closed = close();
  if (error == 0) error = closed;
  if (error == 0) error = platform::replaceFile(temporaryName_, finalName_);
  if (error == 0) {
    platform::keepOnInterrupt(temporaryName_);
    settled_ = true;
  }
  return error;
}

int PendingOutput::commit(ByteSpan bytes) {
  if (sink_) sink_->write({&bytes, 1});
  return commit();
}

void PendingOutput::discard() {
  close();
  if (!settled_) {
    std::remove(temporaryName_.c_str());
    platform::keepOnInterrupt(temporaryName_);
  }
  settled_ = true;
}

}  // namespace zorbe
