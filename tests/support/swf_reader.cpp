/*
 * Reads a movie in layers: parseSwf splits the bytes into tags that own copies of their bodies,
 * and the other functions interpret those bodies on demand. Sprites go back through parseSwf, and
 * actionBlocks gathers action lists from the movie, its sprites and its buttons into one flat
 * vector. A list can then be interpreted strictly by decodeActions, which accepts a handful of
 * actions, or checked for structure by walkActions, which steps over unfamiliar records by their
 * length. Faults are reported as text or an empty optional rather than thrown, and what was read
 * before a fault is kept.
 */
#include "support/swf_reader.h"

#include <algorithm>
#include <set>

#include "support/process.h"

namespace zorbe::test {
namespace {

// Starts at the last byte, the most significant one: 0x44 0x11 gives 0x1144. The caller must have
// checked that `count` bytes exist, and more than 4 would not fit the result.
std::uint32_t littleEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// The pointers refer to elements of `tags`, so they are valid only while the movie lives and that
// vector is left unchanged.
std::vector<const SwfTag*> SwfMovie::tagsWithCode(int code) const {
  std::vector<const SwfTag*> found;
  for (const SwfTag& tag : tags)
    if (tag.code == code) found.push_back(&tag);
  return found;
}

std::int64_t SwfMovie::showFrames() const { return static_cast<std::int64_t>(tagsWithCode(1).size()); }

SwfMovie parseSwf(const std::string& text) {
  SwfMovie movie;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t size = static_cast<std::int64_t>(text.size());
  movie.size = size;
  if (size < 14) {
    movie.error = "shorter than the 14-byte header";
    return movie;
  }
  movie.signature = text.substr(0, 3);
  movie.version = bytes[3];
  movie.fileLength = littleEndian(bytes + 4, 4);
  // The RECT: five bits of field width, then four fields of that width, padded to a byte.
  const std::int64_t rectLength = (5 + 4 * (bytes[8] >> 3) + 7) / 8;
  // A first byte of 0x78 means a field width of 15, so the RECT takes (5 + 60 + 7) / 8 = 9 bytes
  // and the first tag starts at 8 + 9 + 4 = 21. The width comes from the data, so the fixed
  // minimum size tested above does not guarantee that the rate and frame count are present.
  if (8 + rectLength + 4 > size) {
    movie.error = "header cut short";
    return movie;
  }
  movie.frameSize.assign(bytes + 8, bytes + 8 + rectLength);
  const std::uint8_t* rest = bytes + 8 + rectLength;
  movie.frameRateFraction = rest[0];
  movie.frameRate = rest[1];
  movie.frameCount = static_cast<int>(littleEndian(rest + 2, 2));
  std::int64_t at = 8 + rectLength + 4;
  while (true) {
    if (at + 2 > size) {
      movie.error = "no End tag";
      return movie;
    }
    SwfTag tag;
    tag.offset = at;
    // The upper ten bits are the code and the lower six the length: 0x0040 is code 1 with an empty
    // body. A length of 63 is an escape that announces a 32-bit length, so a body of exactly 63
    // bytes needs the long form too.
    const std::uint32_t codeAndLength = littleEndian(bytes + at, 2);
    tag.code = static_cast<int>(codeAndLength >> 6);
    std::int64_t length = codeAndLength & 63;
    at += 2;
    if (length == 63) {
      if (at + 4 > size) {
        movie.error = "long tag header cut short at " + std::to_string(tag.offset);
        return movie;
      }
      tag.longForm = true;
      length = littleEndian(bytes + at, 4);
      at += 4;
    }
    // The arithmetic is 64-bit, so even the largest 32-bit length cannot wrap round and pass this
    // test.
    if (at + length > size) {
      movie.error = "tag body beyond the end at " + std::to_string(tag.offset);
      return movie;
    }
    tag.body.assign(bytes + at, bytes + at + length);
    at += length;
    movie.tags.push_back(std::move(tag));
    // The End tag is stored before the loop stops, so a movie read in full has it as its last
    // element.
    if (movie.tags.back().code == 0) break;
  }
  if (at != size) movie.error = "bytes after the End tag";
  return movie;
}

SwfMovie readSwfFile(const std::string& path) { return parseSwf(readFile(path)); }

std::optional<SoundStreamHeadInfo> decodeSoundStreamHead(const SwfTag& tag) {
  if (tag.code != 18 || tag.body.size() < 6) return std::nullopt;
  SoundStreamHeadInfo info;
  info.playbackByte = tag.body[0];
  // One byte packs four fields: 0x2F gives compression 2, rate 3, 16-bit and stereo.
  const int format = tag.body[1];
  info.compression = format >> 4;
  info.rateBits = (format >> 2) & 3;
  info.sixteenBit = (format & 2) != 0;
  info.stereo = (format & 1) != 0;
  info.sampleCount = static_cast<int>(littleEndian(tag.body.data() + 2, 2));
  if (tag.body.size() >= 8) info.latencySeek = littleEndian(tag.body.data() + 4, 4);
  return info;
}

std::optional<StreamBlockInfo> decodeStreamBlock(const SwfTag& tag) {
  if (tag.code != 19 || tag.body.size() < 4) return std::nullopt;
  StreamBlockInfo block;
  block.sampleCount = static_cast<int>(littleEndian(tag.body.data(), 2));
  // The cast through 16 bits restores the sign: 0xFFF0 becomes -16 instead of 65520.
  block.seekSamples = static_cast<std::int16_t>(littleEndian(tag.body.data() + 2, 2));
  block.mp3.assign(tag.body.begin() + 4, tag.body.end());
  return block;
}

// Interprets the list with a small stack of strings: pushes add to it and ActionSetVariable takes
// two off. If several records set a target or label, the last one stands. An action outside the
// switch is an error, so a list that decodes cleanly holds only the kinds handled here.
ActionSummary decodeActions(const std::vector<std::uint8_t>& body) {
  ActionSummary summary;
  std::vector<std::string> stack;
  std::size_t at = 0;
  while (true) {
    if (at >= body.size()) {
      summary.error = "action list without its closing 0";
      return summary;
    }
    const int code = body[at++];
    if (code == 0) break;
    summary.actionCodes.push_back(code);
    std::vector<std::uint8_t> data;
    // Codes from 0x80 up carry a 16-bit length and data; lower codes are a single byte.
    if (code >= 0x80) {
      if (at + 2 > body.size()) {
        summary.error = "record length cut short";
        return summary;
      }
      const std::size_t length = littleEndian(body.data() + at, 2);
      at += 2;
      if (at + length > body.size()) {
        summary.error = "record data beyond the body";
        return summary;
      }
      data.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
    auto zeroTerminated = [&](std::size_t from) -> std::optional<std::string> {
      // The data must end in its only zero byte, so trailing bytes or a second string are refused.
      // A lone zero is valid and gives an empty string, which stays distinct from no value.
      if (data.empty() || data.back() != 0 || from > data.size() - 1) return std::nullopt;
      std::string text(data.begin() + static_cast<std::ptrdiff_t>(from), data.end() - 1);
      if (text.find('\0') != std::string::npos) return std::nullopt;
      return text;
    };
    switch (code) {
      case 0x96: {  // ActionPush of one string
        // The leading 0 is the type byte for a string, so the text starts at index 1: 00 61 00
        // pushes "a".
        std::optional<std::string> text = data.size() >= 2 && data[0] == 0 ? zeroTerminated(1) : std::nullopt;
        if (!text) {
          summary.error = "ActionPush that is not one string";
          return summary;
        }
        stack.push_back(*text);
        break;
      }
      case 0x1D:  // ActionSetVariable
        if (stack.size() < 2) {
          summary.error = "ActionSetVariable with fewer than two values pushed";
          return summary;
        }
        // The name was pushed first and the value second, so pushing "a" and then "1" records the
        // pair ("a", "1").
        summary.variables.emplace_back(stack[stack.size() - 2], stack.back());
        stack.resize(stack.size() - 2);
        break;
      case 0x8B:
        summary.target = zeroTerminated(0);
        if (!summary.target) summary.error = "bad ActionSetTarget";
        break;
      case 0x8C:
        summary.gotoLabel = zeroTerminated(0);
        if (!summary.gotoLabel) summary.error = "bad ActionGoToLabel";
        break;
      case 0x07: summary.stop = true; break;
      case 0x06: summary.play = true; break;
      default: summary.error = "unexpected action " + std::to_string(code); return summary;
    }
    // Catches the target and label cases, which set an error but leave only the switch.
    if (!summary.error.empty()) return summary;
  }
  if (at != body.size()) summary.error = "bytes after the closing 0";
  // Leftover values mean a push that no action used; an earlier error is kept in preference to
  // this one.
  if (!stack.empty() && summary.error.empty()) summary.error = "values left on the stack";
  return summary;
}

namespace {

// Bits most significant first, over a byte range; reads past the end give zeros and set `overrun`.
class BitCursor {
 public:
  BitCursor(const std::vector<std::uint8_t>& bytes, std::size_t at) : bytes_(bytes), bit_(at * 8) {}
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    // The position advances even past the end, so a cut-short structure still yields an aligned
    // offset; callers must look at `overrun` before relying on it.
    for (int i = 0; i < count; ++i, ++bit_) {
      const std::size_t byte = bit_ / 8;
      if (byte >= bytes_.size()) {
        overrun = true;
        value <<= 1;
        continue;
      }
      value = (value << 1) | ((bytes_[byte] >> (7 - bit_ % 8)) & 1u);
    }
    return value;
  }
  // The byte after the current one once padded.
  std::size_t alignedByte() const { return (bit_ + 7) / 8; }
  bool overrun = false;

 private:
  // Held by reference, so the byte vector must outlive the cursor.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t bit_;
};

// A MATRIX is an optional scale pair, an optional rotation pair and a translation pair that is
// always there, each after its own 5-bit width. With both flags clear and width 0 it uses 7 bits,
// which pad to one byte. `overrun` is only ever raised here, so one flag can serve a whole series
// of calls.
std::size_t skipMatrix(const std::vector<std::uint8_t>& bytes, std::size_t at, bool& overrun) {
  BitCursor c(bytes, at);
  if (c.bits(1) != 0) {
    const int n = static_cast<int>(c.bits(5));
    // A pair can span 62 bits, more than the return value holds; that does no harm because only
    // the position matters.
    c.bits(2 * n);
  }
  if (c.bits(1) != 0) {
    const int n = static_cast<int>(c.bits(5));
    c.bits(2 * n);
  }
  const int n = static_cast<int>(c.bits(5));
  c.bits(2 * n);
  overrun = overrun || c.overrun;
  return c.alignedByte();
}

// Add and multiply terms share one 4-bit width, with four channels each: multiply alone at width 9
// takes 6 + 36 = 42 bits, padded to 6 bytes.
std::size_t skipColorTransformWithAlpha(const std::vector<std::uint8_t>& bytes, std::size_t at, bool& overrun) {
  BitCursor c(bytes, at);
  const bool add = c.bits(1) != 0;
  const bool mult = c.bits(1) != 0;
  const int n = static_cast<int>(c.bits(4));
  c.bits((add ? 4 * n : 0) + (mult ? 4 * n : 0));
  overrun = overrun || c.overrun;
  return c.alignedByte();
}

// Gives 0 when the two bytes are not both present, so a caller that must tell that from a stored 0
// checks the range itself.
std::uint32_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return at + 2 <= bytes.size() ? littleEndian(bytes.data() + at, 2) : 0;
}

// The condition action lists of a DefineButton2 body, after checking its records.
void buttonActions(const SwfTag& tag, std::vector<ActionBlock>& blocks, std::string& error) {
  const std::vector<std::uint8_t>& b = tag.body;
  const std::string where = "DefineButton2 at " + std::to_string(tag.offset);
  if (b.size() < 6) {
    error = where + ": shorter than its fixed fields";
    return;
  }
  const std::size_t actionOffset = u16At(b, 3);
  std::size_t at = 5;
  bool overrun = false;
  // A zero flags byte ends the records. The 5 skipped bytes are the flags, character id and depth;
  // the matrix and colour transform that follow have no stored length and must be decoded to find
  // the next record.
  while (at < b.size() && b[at] != 0) {
    at = skipMatrix(b, at + 5, overrun);
    at = skipColorTransformWithAlpha(b, at, overrun);
  }
  if (overrun || at >= b.size()) {
    error = where + ": button records run past the tag";
    return;
  }
  ++at;  // CharacterEndFlag
  if (actionOffset == 0) {
    if (at != b.size()) error = where + ": bytes after the records of a button without actions";
    return;
  }
  // The offset counts from its own field at byte 3. One record with a 1-byte matrix and a 1-byte
  // colour transform fills bytes 5 to 11, the end flag is byte 12, and the actions start at 13, so
  // the offset must be 10.
  if (3 + actionOffset != at) {
    error = where + ": ActionOffset " + std::to_string(actionOffset) + " does not lead past the records";
    return;
  }
  for (int index = 0;; ++index) {
    if (at + 4 > b.size()) {
      error = where + ": condition record cut short";
      return;
    }
    const std::size_t size = u16At(b, at);
    // The size counts from the start of the condition record, its own two bytes and the two
    // condition bytes included, so a nonzero size below 4 is invalid and each step moves forward.
    // Size 0 marks the last record, which runs to the end of the tag. A list without such a record
    // is reported as cut short when the loop reaches the end.
    const std::size_t end = size == 0 ? b.size() : at + size;
    if (size != 0 && (size < 4 || end > b.size())) {
      error = where + ": CondActionSize beyond the tag";
      return;
    }
    blocks.push_back({where + " condition " + std::to_string(index),
                      std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                b.begin() + static_cast<std::ptrdiff_t>(end))});
    if (size == 0) return;
    at = end;
  }
}

// Walks the records of [begin, end), a whole list (`body` false) or a function body.
// Adds faults to `error`; counts branches.
void walkActions(const std::vector<std::uint8_t>& b, std::size_t begin, std::size_t end, bool body,
                 std::string& error, int& branches) {
  // Record starts are gathered per call, so a branch into or out of a nested function body finds
  // no match. Targets wait until the walk is over, since a forward branch names a record not yet
  // seen.
  std::set<std::size_t> starts;
  std::vector<std::pair<std::size_t, std::size_t>> targets;  // record, target
  std::size_t at = begin;
  bool ended = false;
  while (at < end && error.empty()) {
    if (ended) {
      error = "bytes after ActionEnd at " + std::to_string(at);
      return;
    }
    starts.insert(at);
    const int code = b[at];
    // ActionEnd closes only a whole list; a function body is bounded by its code size instead.
    if (code == 0) {
      if (body) error = "ActionEnd inside a function body at " + std::to_string(at);
      ended = true;
      ++at;
      continue;
    }
    if (code < 0x80) {
      ++at;
      continue;
    }
    if (at + 3 > end) {
      error = "record header cut short at " + std::to_string(at);
      return;
    }
    const std::size_t length = u16At(b, at + 1);
    const std::size_t dataAt = at + 3;
    if (dataAt + length > end) {
      error = "record of " + std::to_string(length) + " bytes at " + std::to_string(at) + " runs past its list";
      return;
    }
    std::size_t next = dataAt + length;
    if (code == 0x99 || code == 0x9D) {
      if (length != 2) {
        error = "branch record of length " + std::to_string(length);
        return;
      }
      // The signed offset counts from the record after the branch: a branch at 10 ends at 15, so
      // -5 leads back to 10. A target before byte 0 wraps to a huge value that matches no record
      // start.
      const auto offset = static_cast<std::int16_t>(u16At(b, dataAt));
      targets.emplace_back(at, static_cast<std::size_t>(static_cast<std::int64_t>(next) + offset));
      ++branches;
    } else if (code == 0x9B || code == 0x8E) {
      // DefineFunction and DefineFunction2 end their record with the body's size.
      if (length < 2) {
        error = "function record without a code size";
        return;
      }
      // The body lies after the record and is not part of its length. A record at 0 with 6 data
      // bytes and a code size of 4 ends at 9, its body is [9, 13), and the walk resumes at 13.
      const std::size_t codeSize = u16At(b, next - 2);
      if (next + codeSize > end) {
        error = "function body of " + std::to_string(codeSize) + " bytes at " + std::to_string(at) +
                " runs past its list";
        return;
      }
      // The shared `error` stops this walk too when the body is faulty, and `branches` adds up
      // over all nesting levels.
      walkActions(b, next, next + codeSize, true, error, branches);
      next += codeSize;
    }
    at = next;
  }
  if (!error.empty()) return;
  if (!body && !ended) error = "list without its closing ActionEnd";
  for (const auto& [record, target] : targets) {
    // Landing on the end is allowed in a body, where it leaves the function, but not in a whole
    // list, where nothing follows ActionEnd. With several bad branches the last one is reported.
    const bool lands = starts.count(target) != 0 || (body && target == end);
    if (!lands)
      error = "branch at " + std::to_string(record) + " to " + std::to_string(target) +
              ", not a record of its list [" + std::to_string(begin) + ", " + std::to_string(end) + ")";
  }
}

}  // namespace

// The 14 made-up bytes take the place of the body's first 4, so an inner tag's offset is its index
// in the sprite body plus 10: the first has offset 14. The RECT byte 0x08 means width 1, hence two
// RECT bytes, which keeps the header at exactly 14.
SpriteContents readSprite(const SwfTag& tag) {
  SpriteContents sprite;
  if (tag.code != 39 || tag.body.size() < 4) {
    sprite.error = "not a DefineSprite";
    return sprite;
  }
  sprite.spriteId = static_cast<int>(u16At(tag.body, 0));
  sprite.frameCount = static_cast<int>(u16At(tag.body, 2));
  // The same tag list as a movie's, behind a made-up header.
  std::string text("FWS\x08\0\0\0\0\x08\0\0\x0a\0\0", 14);
  text.append(tag.body.begin() + 4, tag.body.end());
  SwfMovie inner = parseSwf(text);
  sprite.error = inner.error;
  sprite.tags = std::move(inner.tags);
  return sprite;
}

std::vector<ActionBlock> actionBlocks(const SwfMovie& movie, std::string& error) {
  std::vector<ActionBlock> blocks;
  for (const SwfTag& tag : movie.tags) {
    if (tag.code == 12) blocks.push_back({"DoAction at " + std::to_string(tag.offset), tag.body});
    if (tag.code == 34) buttonActions(tag, blocks, error);
    if (tag.code == 39) {
      const SpriteContents sprite = readSprite(tag);
      // A damaged sprite still contributes the DoAction tags read before the fault. A later fault
      // replaces an earlier one in `error`.
      if (!sprite.error.empty()) error = "DefineSprite at " + std::to_string(tag.offset) + ": " + sprite.error;
      for (const SwfTag& inner : sprite.tags)
        if (inner.code == 12) blocks.push_back({"DoAction in the sprite at " + std::to_string(tag.offset), inner.body});
    }
  }
  return blocks;
}

std::string checkActionList(const std::vector<std::uint8_t>& list) {
  std::string error;
  int branches = 0;
  walkActions(list, 0, list.size(), false, error, branches);
  return error;
}

// Counting stops at the first structural fault, so the number is complete only for a list that
// checkActionList accepts.
int branchCount(const std::vector<std::uint8_t>& list) {
  std::string error;
  int branches = 0;
  walkActions(list, 0, list.size(), false, error, branches);
  return branches;
}

// Scans without reporting faults. A function record is stepped over by its own length alone, so
// the next step lands on the first record of its body and no recursion is needed.
std::vector<std::string> pushedStrings(const std::vector<std::uint8_t>& list) {
  std::vector<std::string> strings;
  // Every record, function bodies included, lies in the list front to back.
  for (std::size_t at = 0; at < list.size();) {
    const int code = list[at];
    if (code < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = u16At(list, at + 1);
    const std::size_t dataAt = at + 3;
    // Clamped so that a record claiming more than the list holds is read only as far as the bytes
    // go; with a header cut short, `end` lies before `dataAt` and the loop below does not run.
    const std::size_t end = std::min(dataAt + length, list.size());
    if (code == 0x96) {
      // Push value types: 0 string, 1 float, 2 null, 3 undefined, 4 register, 5 boolean,
      // 6 double, 7 integer, 8 and 9 constants.
      static constexpr int kSizes[] = {-1, 4, 0, 0, 1, 1, 8, 4, 1, 2};
      // One record can hold several values: 00 61 00 07 05 00 00 00 yields "a", then skips a
      // four-byte integer. A string without its zero ends with the record. An unknown type has no
      // known size, so the rest of that record is given up.
      for (std::size_t v = dataAt; v < end;) {
        const int type = list[v++];
        if (type == 0) {
          std::size_t zero = v;
          while (zero < end && list[zero] != 0) ++zero;
          strings.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(v), list.begin() + static_cast<std::ptrdiff_t>(zero));
          v = zero + 1;
        } else if (type >= 1 && type <= 9) {
          v += static_cast<std::size_t>(kSizes[type]);
        } else {
          break;
        }
      }
    }
    at = dataAt + length;
  }
  return strings;
}

ActionSummary decodeDoAction(const SwfTag& tag) {
  if (tag.code != 12) {
    ActionSummary summary;
    summary.error = "not a DoAction tag";
    return summary;
  }
  return decodeActions(tag.body);
}

}  // namespace zorbe::test
