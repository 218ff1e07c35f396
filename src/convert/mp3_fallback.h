// What the driver may be given for a file it cannot copy: a maker of an MP3 stream from
// the file. The driver converts that stream as it converts a file, and knows no more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/byte_source.h"
#include "convert/id3v2.h"
#include "convert/song_texts.h"

namespace zorbe {

// An MP3 stream made of another file, which may learn things about the file as it is read.
class MadeStream : public ByteSource {
 public:
  // Lines known only once the stream has been read (decoding errors), for the console
  // before the closing line; may be empty.
  virtual std::vector<std::string> closingNotes() const { return {}; }
};

struct MadeMp3 {
  std::unique_ptr<MadeStream> frames;  // none: the file could not be made into MP3
  std::string failure;                 // why not, when `frames` is none
  SongTexts texts;                     // Title, Artist, Album of the file's metadata, as UTF-8
  std::vector<std::string> notes;      // console detail lines after the format line
  std::int64_t lengthHint = 0;         // expected bytes of the stream, 0 when unknown
  std::optional<CoverPicture> cover;   // the file's own picture, when the fallback was asked for it
};

class Mp3Fallback {
 public:
  virtual ~Mp3Fallback() = default;
  // Makes an MP3 stream of `file`, open at its start; the file stays open and unread by
  // others while the stream is read.
  virtual MadeMp3 make(std::FILE* file) = 0;
};

}  // namespace zorbe
