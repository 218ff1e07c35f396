// Tags at the end of an MP3 file: ID3v1, APEv2, Lyrics3 (v1 and v2) and ID3v2 with a
// footer, in any order. Their bytes (texts, and pictures in APEv2 and ID3v2) hold chance
// frame syncs, so the frame scan ends where the first of them begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zorbe {

// Reads up to `count` bytes at `offset` into `into`; returns how many it read.
using ReadAt = std::function<std::size_t(std::int64_t offset, std::uint8_t* into, std::size_t count)>;

// Where the audio of a file of `fileLength` bytes ends: at the start of the tags that end
// it, or at `fileLength` when none does. A tag is taken only when its own markers and
// sizes agree and it lies inside the file.
std::int64_t audioEndBeforeTrailingTags(std::int64_t fileLength, const ReadAt& readAt);

}  // namespace zorbe
