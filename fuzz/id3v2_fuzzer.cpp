// The ID3v2 reader on an arbitrary byte string as the tag at the start of a file, and the
// texts it gives through both movie string encodings: nothing outside the input is read,
// and every text comes out as the rules promise. The cover picture it finds is a JPEG or
// PNG within the bound asked for.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "convert/id3v2.h"
#include "convert/tag_text.h"
#include "swf/action_tags.h"
#include "text/utf8.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

void checkText(const std::string& text) {
  if (!zorbe::text::isWellFormedUtf8(text)) fail("a text is not well-formed UTF-8");
  if (text.find('\0') != std::string::npos) fail("a text holds a NUL");
  if (text.find("\xEF\xBB\xBF") != std::string::npos) fail("a byte-order mark reached a text");
  const std::string latin = zorbe::movieStringFromUtf8(text, zorbe::StringEncoding::Windows1252);
  for (char c : latin) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) fail("a control character reached a Windows-1252 string");
  }
  const std::string utf8 = zorbe::movieStringFromUtf8(text, zorbe::StringEncoding::Utf8);
  if (utf8 != text) fail("well-formed text changed on its way into a UTF-8 string");
  const std::string_view pushed = zorbe::pushableString(utf8, zorbe::StringEncoding::Utf8);
  if (static_cast<std::int64_t>(pushed.size()) > zorbe::kMaxPushStringLength || !zorbe::text::isWellFormedUtf8(pushed))
    fail("a pushed string is too long or cut inside a character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so the sanitizer sees any read past it.
  const std::vector<std::uint8_t> tag(data, data + size);
  const zorbe::Id3v2Texts texts = zorbe::readId3v2Texts(tag.data(), static_cast<std::int64_t>(tag.size()));
  checkText(texts.title);
  checkText(texts.artist);
  checkText(texts.album);
  // A bound from the input's size, so that both sides of it are reached.
  const std::size_t bound = size / 2 + 1;
  if (const auto cover = zorbe::readId3v2Cover(tag.data(), static_cast<std::int64_t>(tag.size()), bound)) {
    const std::vector<std::uint8_t>& picture = cover->bytes;
    if (picture.empty() || picture.size() > bound) fail("a cover outside the bound");
    const bool jpeg = picture.size() >= 3 && picture[0] == 0xFF && picture[1] == 0xD8 && picture[2] == 0xFF;
    const bool png = picture.size() >= 8 && picture[0] == 0x89 && picture[1] == 'P';
    if (cover->format == zorbe::PictureFormat::Jpeg ? !jpeg : !png) fail("a cover whose bytes are not its format");
  }
  return 0;
}
