// The files the command line's interrupts remove: kept by the part both systems share,
// removed by the handler each system installs. Private to the platform folder.
#pragma once

namespace zorbe::platform::detail {

// Removes every registered file; only async-signal-safe calls.
void removeRegisteredFiles();
// Installs the system's handlers once, at the first registration.
void installInterruptHandlers();
// Removes one file by name from a signal or console handler.
void removeFileNow(const char* path);

}  // namespace zorbe::platform::detail
