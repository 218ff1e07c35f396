// The few system services that differ between POSIX and Windows.
#pragma once

#include <string>

namespace zorbe::platform {

// Switches standard output to binary mode, so no newline translation touches a response.
void setBinaryStdout();
// Switches standard input to binary mode, so a CGI request body arrives byte for byte.
void setBinaryStdin();
// The process's current working directory, or an empty string when it cannot be had.
std::string currentDirectory();
// The system's text for an errno value.
std::string systemErrorText(int error);
// The process id, to name temporary files no other process uses.
int processId();
// Moves `from` over `to`, replacing an existing file; returns 0 or an errno value.
int replaceFile(const std::string& from, const std::string& to);

}  // namespace zorbe::platform
