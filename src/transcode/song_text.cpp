#include "transcode/song_text.h"

namespace zorbe {

std::string cutUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Continuation bytes are 10xxxxxx; the cut goes before the sequence they belong to.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

SongText songTextFromUtf8(const std::string& title, const std::string& artist, const std::string& album) {
  return {cutUtf8(title, kMaxSongTextLength), cutUtf8(artist, kMaxSongTextLength),
          cutUtf8(album, kMaxSongTextLength)};
}

SongText movieTextFromUtf8(const SongText& utf8) { return utf8; }

}  // namespace zorbe
