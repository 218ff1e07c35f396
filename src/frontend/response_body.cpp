#include "frontend/response_body.h"

#include <algorithm>

namespace zorbe {

bool BufferBody::writeRange(std::int64_t first, std::int64_t end, std::FILE* out) {
  first = std::clamp<std::int64_t>(first, 0, movie_.length());
  end = std::clamp<std::int64_t>(end, first, movie_.length());
  const std::size_t count = static_cast<std::size_t>(end - first);
  return std::fwrite(movie_.data() + first, 1, count, out) == count;
}

}  // namespace zorbe
