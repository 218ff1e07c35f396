#include "frontend/pending_output.h"

#include <cerrno>
#include <utility>

#include "frontend/platform.h"

namespace zorbe {

PendingOutput::PendingOutput(std::string finalName)
    : finalName_(std::move(finalName)),
      temporaryName_(finalName_ + ".zorbe-" + std::to_string(platform::processId()) + ".tmp") {}

int PendingOutput::create() {
  errno = 0;
  file_ = platform::createForWriting(temporaryName_);
  if (file_ == nullptr) return errno != 0 ? errno : EIO;
  platform::removeOnInterrupt(temporaryName_);
  return 0;
}

int PendingOutput::commit(ByteBuffer& bytes) {
  errno = 0;
  const bool written = bytes.writeTo(file_);
  int error = written ? 0 : (errno != 0 ? errno : EIO);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (error == 0 && closed != 0) error = errno != 0 ? errno : EIO;
  if (error == 0) error = platform::replaceFile(temporaryName_, finalName_);
  if (error == 0) {
    platform::keepOnInterrupt(temporaryName_);
    settled_ = true;
  }
  return error;
}

void PendingOutput::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!settled_) {
    std::remove(temporaryName_.c_str());
    platform::keepOnInterrupt(temporaryName_);
  }
  settled_ = true;
}

}  // namespace zorbe
