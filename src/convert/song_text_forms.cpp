#include "convert/song_text_forms.h"

#include "convert/tag_text.h"
#include "text/utf8.h"
#include "text/windows1252.h"

namespace zorbe {

std::string movieString(const SongText& text, StringEncoding encoding) {
  if (!text.fromId3v1) return movieStringFromUtf8(text.text, encoding);
  if (encoding == StringEncoding::Windows1252) return text.text;
  return movieStringFromUtf8(text::utf8FromWindows1252(text.text), encoding);
}

MetadataTexts movieTexts(const SongTexts& texts, StringEncoding encoding) {
  return {movieString(texts.title, encoding), movieString(texts.artist, encoding), movieString(texts.album, encoding)};
}

std::string consoleString(const SongText& text, StringEncoding encoding, ConsoleTextEncoder encoder) {
  if (text.fromId3v1 && encoding == StringEncoding::Windows1252 && !encoder.id3v1AsWindows1252) return text.text;
  const std::string unicode = text::printableUtf8(text.fromId3v1 ? text::utf8FromWindows1252(text.text) : text.text);
  return encoder.fromUtf8 != nullptr ? encoder.fromUtf8(unicode) : unicode;
}

}  // namespace zorbe
