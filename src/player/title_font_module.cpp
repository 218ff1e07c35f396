// The title font's module: fontconfig finds the font, HarfBuzz's subsetter cuts it. Only
// -player loads it, and only for titles the runtime cannot draw.
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <memory>

#include "player/title_font.h"

namespace zorbe::player {

namespace {

template <typename T, void (*Free)(T*)>
struct Freeing {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freeing<T, Free>>;

struct FontChoice {
  std::string file;
  int index = 0;
  std::string family;
  std::size_t covered = 0;
};

// Scalable fonts in fontconfig's order for sans-serif; the first that covers most wins.
std::optional<FontChoice> bestFont(const std::vector<char32_t>& wanted) {
  Owned<FcConfig, FcConfigDestroy> config(FcInitLoadConfigAndFonts());
  if (!config) return std::nullopt;
  Owned<FcPattern, FcPatternDestroy> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:scalable=true")));
  Owned<FcCharSet, FcCharSetDestroy> characters(FcCharSetCreate());
  for (char32_t c : wanted) FcCharSetAddChar(characters.get(), c);
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Owned<FcFontSet, FcFontSetDestroy> fonts(FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
  if (!fonts) return std::nullopt;
  std::optional<FontChoice> best;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcCharSet* charset = nullptr;
    FcBool scalable = FcFalse;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
      continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetString(font, FC_FAMILY, 0, &family);
    const std::size_t covered = FcCharSetIntersectCount(charset, characters.get());
    if (covered == 0 || (best && covered <= best->covered)) continue;
    best = FontChoice{reinterpret_cast<const char*>(file), index, family ? reinterpret_cast<const char*>(family) : "",
                      covered};
    if (covered == wanted.size()) break;
  }
  return best;
}

// The family name the font's own name table gives, which the runtime knows it by.
std::string familyOf(hb_face_t* face, const std::string& fallback) {
  char name[256];
  unsigned int length = sizeof name;
  if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1), &length, name) > 0)
    return std::string(name, length);
  return fallback;
}

}  // namespace

std::optional<TitleFont> linkedTitleFontFor(const std::vector<char32_t>& wanted, const std::vector<char32_t>& always) {
  if (wanted.empty()) return std::nullopt;
  const std::optional<FontChoice> choice = bestFont(wanted);
  if (!choice) return std::nullopt;
  Owned<hb_blob_t, hb_blob_destroy> blob(hb_blob_create_from_file_or_fail(choice->file.c_str()));
  if (!blob) return std::nullopt;
  Owned<hb_face_t, hb_face_destroy> face(hb_face_create(blob.get(), static_cast<unsigned int>(choice->index)));
  Owned<hb_subset_input_t, hb_subset_input_destroy> input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : wanted) hb_set_add(unicodes, c);
  for (char32_t c : always) hb_set_add(unicodes, c);
  // The runtime draws outlines without hinting; the hints would only add weight.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
  Owned<hb_face_t, hb_face_destroy> subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return std::nullopt;
  Owned<hb_blob_t, hb_blob_destroy> out(hb_face_reference_blob(subset.get()));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(out.get(), &length);
  if (length == 0) return std::nullopt;
  TitleFont font;
  font.family = familyOf(subset.get(), choice->family);
  font.bytes.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
  font.missing = wanted.size() - choice->covered;
  return font;
}

}  // namespace zorbe::player

#define ZORBE_MODULE_ENTRY_NAME_(major, minor) zorbeTitleFontFor_##major##_##minor
#define ZORBE_MODULE_ENTRY_NAME(major, minor) ZORBE_MODULE_ENTRY_NAME_(major, minor)

// The module's one export, behind a C name that carries the version.
extern "C" __attribute__((visibility("default"))) bool ZORBE_MODULE_ENTRY_NAME(ZORBE_VERSION_MAJOR, ZORBE_VERSION_MINOR)(
    const std::vector<char32_t>* wanted, const std::vector<char32_t>* always, zorbe::player::TitleFont* font) {
  std::optional<zorbe::player::TitleFont> made = zorbe::player::linkedTitleFontFor(*wanted, *always);
  if (!made) return false;
  *font = std::move(*made);
  return true;
}
