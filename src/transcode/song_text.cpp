/*
 * Cuts each of the three texts to at most kMaxSongTextLength bytes and marks them as coming from a
 * tag only if one is left non-empty.
 */
#include "transcode/song_text.h"

#include "text/utf8.h"

namespace zorbe {

SongTexts songTextsFromUtf8(const std::string& title, const std::string& artist, const std::string& album) {
  SongTexts texts;
  texts.title.text = std::string(text::cutUtf8(title, kMaxSongTextLength));
  texts.artist.text = std::string(text::cutUtf8(artist, kMaxSongTextLength));
  texts.album.text = std::string(text::cutUtf8(album, kMaxSongTextLength));
  texts.fromTag = !(texts.title.text.empty() && texts.artist.text.empty() && texts.album.text.empty());
  return texts;
}

}  // namespace zorbe
