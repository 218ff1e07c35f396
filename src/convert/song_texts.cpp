#include "convert/song_texts.h"

namespace zorbe {
namespace {

SongText fromId3v1(const char* field) { return {field, true}; }
SongText fromId3v2(const std::string& text) { return {text, false}; }

bool namesTheSong(const Id3v2Texts& texts) {
  return !texts.title.empty() || !texts.artist.empty() || !texts.album.empty();
}

// An ID3v1 field of blanks and NULs (the padding of a tag no one filled in) names nothing.
bool namesSomething(const char* field) {
  for (const char* c = field; *c != '\0'; ++c)
    if (*c != ' ') return true;
  return false;
}

bool namesTheSong(const Id3v1Tag& tag) {
  return namesSomething(tag.title) || namesSomething(tag.artist) || namesSomething(tag.album);
}

// The ID3v2 text where it is non-empty, else the ID3v1 field (empty without a tag).
SongText firstNonEmpty(const std::string& id3v2, const char* id3v1) {
  if (!id3v2.empty()) return fromId3v2(id3v2);
  return fromId3v1(id3v1 != nullptr ? id3v1 : "");
}

}  // namespace

TagPreference tagPreferenceFrom(int setting) {
  if (setting == 0) return TagPreference::Id3v1Only;
  if (setting == 2) return TagPreference::Id3v2FirstFieldByField;
  return TagPreference::Id3v2WhenNoId3v1;
}

bool needsId3v2(TagPreference preference, bool hasId3v1) {
  switch (preference) {
    case TagPreference::Id3v1Only: return false;
    // The mere presence of an ID3v1 tag decides here, even if its fields are blank.
    case TagPreference::Id3v2WhenNoId3v1: return !hasId3v1;
    case TagPreference::Id3v2FirstFieldByField: return true;
  }
  return false;
}

SongTexts chooseSongTexts(TagPreference preference, const Id3v1Tag* id3v1, const Id3v2Texts* id3v2) {
  SongTexts texts;
  const bool useId3v2 = id3v2 != nullptr && namesTheSong(*id3v2) && needsId3v2(preference, id3v1 != nullptr);
  if (useId3v2) {
    texts.title = firstNonEmpty(id3v2->title, id3v1 != nullptr ? id3v1->title : nullptr);
    texts.artist = firstNonEmpty(id3v2->artist, id3v1 != nullptr ? id3v1->artist : nullptr);
    texts.album = firstNonEmpty(id3v2->album, id3v1 != nullptr ? id3v1->album : nullptr);
    texts.fromTag = true;
  } else if (id3v1 != nullptr) {
    texts.title = fromId3v1(id3v1->title);
    texts.artist = fromId3v1(id3v1->artist);
    texts.album = fromId3v1(id3v1->album);
    texts.fromTag = namesTheSong(*id3v1);
  }
  return texts;
}

}  // namespace zorbe
