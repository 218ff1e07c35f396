// What both systems share: the device-name rule, error texts and the registry of the files
// an interrupt removes.
#include "frontend/platform/platform.h"

#include <atomic>
#include <cstring>

#include "frontend/platform/interrupt_files.h"

namespace zorbe::platform {

bool isWindowsDeviceName(std::string_view component) {
  // Windows looks only at the text before the first '.' or ':', without trailing blanks:
  // "nul.txt", "COM1 .mp3" and "aux:" are all devices.
  std::string_view base = component.substr(0, component.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
    if (upper == device) return true;
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  // COM0 to COM9 and LPT0 to LPT9, also with the superscript digits 1 to 3 of code page 1252.
  const unsigned char digit = static_cast<unsigned char>(upper[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::string systemErrorText(int error) { return std::strerror(error); }

namespace {

// Names kept in fixed storage, so that a signal handler reads them without allocating or
// locking; a slot's name is complete whenever its flag is set.
constexpr std::size_t kInterruptSlots = 4;
constexpr std::size_t kInterruptPathRoom = 4096;
struct InterruptSlot {
  std::atomic<bool> used{false};
  char path[kInterruptPathRoom];
};
InterruptSlot interruptSlots[kInterruptSlots];
std::atomic<bool> interruptHandlersInstalled{false};

}  // namespace

void detail::removeRegisteredFiles() {
  for (InterruptSlot& slot : interruptSlots)
    if (slot.used.load()) removeFileNow(slot.path);
}

void removeOnInterrupt(const std::string& path) {
  if (path.size() >= kInterruptPathRoom) return;
  if (!interruptHandlersInstalled.exchange(true)) detail::installInterruptHandlers();
  for (InterruptSlot& slot : interruptSlots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

void keepOnInterrupt(const std::string& path) {
  for (InterruptSlot& slot : interruptSlots)
    if (slot.used.load() && path == slot.path) slot.used.store(false);
}

}  // namespace zorbe::platform
