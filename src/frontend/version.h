// The program's version, shown by the command-line banner and the CGI about page.
#pragma once

namespace zorbe {

inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 1;

}  // namespace zorbe
