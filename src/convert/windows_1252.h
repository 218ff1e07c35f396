// Windows-1252 text, as Flash runtimes read the strings of a version 5 movie, in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zorbe {

// Each byte as Windows-1252 reads it; the five bytes it leaves undefined (81, 8D, 8F, 90,
// 9D) become the C1 control characters of the same value, as browsers read them.
std::string utf8FromWindows1252(std::string_view text);

}  // namespace zorbe
