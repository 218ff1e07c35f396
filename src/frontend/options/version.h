// The program's version, shown by the command-line banner, --version and the CGI about page.
// The one version number is the project's in CMakeLists.txt, which the build passes in.
#pragma once

namespace zorbe {

inline constexpr int kVersionMajor = ZORBE_VERSION_MAJOR;
inline constexpr int kVersionMinor = ZORBE_VERSION_MINOR;

}  // namespace zorbe
