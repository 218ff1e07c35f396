#include "transcode/song_text.h"

namespace zorbe {

std::string cutUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Continuation bytes are 10xxxxxx; the cut goes before the sequence they belong to.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

SongTexts songTextsFromUtf8(const std::string& title, const std::string& artist, const std::string& album) {
  SongTexts texts;
  texts.title.text = cutUtf8(title, kMaxSongTextLength);
  texts.artist.text = cutUtf8(artist, kMaxSongTextLength);
  texts.album.text = cutUtf8(album, kMaxSongTextLength);
  texts.fromTag = !(texts.title.text.empty() && texts.artist.text.empty() && texts.album.text.empty());
  return texts;
}

}  // namespace zorbe
