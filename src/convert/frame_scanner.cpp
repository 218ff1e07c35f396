#include "convert/frame_scanner.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "convert/id3v2.h"
#include "mpeg/container_sniff.h"

namespace zorbe {
namespace {

// Bytes of junk that may stand between a frame and the header confirming it: enough for
// the junk of damaged files, little enough that a chance sync in the body of an
// unsupported stream, a picture or noise stays unlikely to find a confirming header.
constexpr std::int64_t kConfirmingGap = 256;

// A free-format frame's length is that of the next one, give or take its padding byte;
// the largest (640 kbit/s at 8 kHz) is 5760 bytes.
constexpr std::int64_t kShortestFreeFormatFrame = 16;
constexpr std::int64_t kLongestFreeFormatFrame = 5760;
// Free-format headers by chance in junk before the first frame cost a look each; a file
// full of them is not looked at for ever.
constexpr int kMostFreeFormatLooks = 64;

// A header after junk starts a chain of this many frames more, each where the last ended
// (in a damaged stream, after a little junk), unless the data ends first: a chance header
// in noise or in another stream's frames almost never finds even two of its kind.
constexpr int kChainFrames = 10;
constexpr std::int64_t kLongestFrame = 4 + kMaxFrameBodyLength;
constexpr std::int64_t kChainSpan = (kChainFrames + 1) * (kLongestFrame + kConfirmingGap) + 4;

// Frames of another stream in junk: a header and two more of its kind, each where the last
// ended. The longest MPEG audio frame is Layer II at 160 kbit/s and 8 kHz, padded.
constexpr int kForeignFrames = 3;
constexpr std::int64_t kLongestMpegFrame = 2881;

// The first `byte` in [from, end), or `end`.
const std::uint8_t* nextByte(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
  if (from >= end) return end;
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

// A Layer III header of any rate whose bit-rate index is 0 (free format).
bool isFreeFormatHeader(std::uint32_t header) {
  const std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(header);
  return h && h->layer == 3 && h->bitrateIndex == 0;
}

// A header of any version, layer and rate that gives its frame's length.
bool isMpegHeaderWithLength(std::uint32_t header) {
  const std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(header);
  return h && h->bitrate != 0;
}

}  // namespace

// Album art in an ID3v2 tag at the very start often holds bytes that test as a supported
// header, so the frames are looked for after it.
std::int64_t FrameScanner::skipLeadingId3v2() {
  const std::uint8_t* d = nullptr;
  const std::int64_t available = window_.reach(0, kId3v2HeaderLength, d);
  const std::optional<Id3v2Header> header = parseId3v2Header(d, available);
  if (!header) return 0;
  // A tag that claims more than the file holds would skip the audio too: its size is
  // wrong, so the frames are looked for right after its header.
  if (fileLength_ > 0 && header->totalLength() > fileLength_) return kId3v2HeaderLength;
  return header->totalLength();
}

// The length of the ID3v2 tag at `position`, or 0 when none starts there.
std::int64_t FrameScanner::tagLengthAt(std::int64_t position) {
  const std::uint8_t* d = nullptr;
  const std::int64_t available = window_.reach(position, kId3v2HeaderLength, d);
  const std::optional<Id3v2Header> header = parseId3v2Header(d, std::min(available, kId3v2HeaderLength));
  if (!header) return 0;
  if (fileLength_ > 0 && position + header->totalLength() > fileLength_) return kId3v2HeaderLength;
  return header->totalLength();
}

// The first position at or after `from` that holds a supported header (or, when asked, a
// free-format header, another MPEG audio header or the start of an ID3v2 tag) whose four
// bytes lie before the audio end.
FrameScanner::ScanMark FrameScanner::nextMark(std::int64_t from, MarkKinds kinds) {
  ScanMark mark;
  for (std::int64_t p = from;;) {
    const std::uint8_t* d = nullptr;
    const std::int64_t available = std::min(window_.reach(p, 4, d), audioEnd_ - p);
    if (available < 4) {
      mark.position = p + std::max<std::int64_t>(available, 0);
      return mark;
    }
    // Every position whose four bytes are in memory, then on from the next refill. Only a
    // 0xFF (a sync) or an 'I' (a tag) can start a mark, and junk such as a hole of zeros
    // holds few of either, so the scan jumps from one to the next. An 'I' is looked for
    // only up to the next sync, so that a call costs what it passes over, also in junk
    // that holds a chance header every few bytes.
    const std::uint8_t* const end = d + available - 3;
    std::int64_t scanned = available - 3;
    const std::uint8_t* sync = nextByte(d, end, 0xFF);
    for (const std::uint8_t* at = d;;) {
      const std::uint8_t* const tag = kinds.tags ? nextByte(at, sync, 'I') : sync;
      if (tag < sync) {
        if (std::memcmp(tag, "ID3", 3) == 0) {
          // The tag's header may lie beyond the bytes in memory: reaching it can move them.
          const std::int64_t tagAt = p + (tag - d);
          if (tagLengthAt(tagAt) > 0) {
            mark.mark = Mark::Id3v2;
            mark.position = tagAt;
            return mark;
          }
          scanned = tagAt + 1 - p;
          break;
        }
        at = tag + 1;
        continue;
      }
      if (sync == end) break;
      const std::uint32_t header = readBigEndian32(sync);
      const int samples = parseFrameHeader(header, mark.found.info);
      const bool freeFormat = samples < 0 && kinds.freeFormat && isFreeFormatHeader(header);
      const bool otherMpeg = samples < 0 && kinds.otherMpeg && isMpegHeaderWithLength(header);
      if (samples > 0 || freeFormat || otherMpeg) {
        mark.mark = samples > 0 ? Mark::Supported : freeFormat ? Mark::FreeFormat : Mark::OtherMpeg;
        mark.found.samples = samples;
        mark.position = mark.found.position = p + (sync - d);
        mark.found.header = header;
        return mark;
      }
      at = sync + 1;
      sync = nextByte(at, end, 0xFF);
    }
    p += scanned;
  }
}

// A header starts the stream, or the stream again after junk, only when what follows its
// frame confirms it: the end of the file (also inside the next header) or of the audio,
// an ID3v1 tag, or a header of the same stream, directly or after a little junk. The
// first frame asks the same version and sampling rate; later ones the stream's format,
// and the end of the file within that little junk confirms them too.
bool FrameScanner::confirmedByWhatFollows(const FoundHeader& candidate, bool first) {
  const std::int64_t frameLength = 4 + candidate.info.bodyLength;
  if (candidate.position + frameLength == audioEnd_) return true;
  const std::uint8_t* d = nullptr;
  const std::int64_t available = window_.reach(candidate.position, frameLength + 4 + kConfirmingGap, d);
  if (available < frameLength) return false;
  if (available < frameLength + 4) return true;
  if (std::memcmp(d + frameLength, "TAG", 3) == 0) return true;
  for (std::int64_t next = frameLength; next <= frameLength + kConfirmingGap && next + 4 <= available; ++next) {
    if (d[next] != 0xFF) continue;
    const std::uint32_t header = readBigEndian32(d + next);
    FrameHeaderInfo info;
    if (parseFrameHeader(header, info) <= 0) continue;
    return first ? mpeg::sameStream(candidate.header, header, stream_fields::kFirstFrame) : format_.matches(header);
  }
  // A frame of the stream after junk may also be the last one, followed by a little more junk.
  return !first && available < frameLength + 4 + kConfirmingGap;
}

// A header after junk counts only when a chain of frames of `format` follows it, each where
// the last ended; the end of the data inside the chain (in a frame, at its end or in the
// next header) or an ID3v1 tag after a frame ends it early. After a long stretch of junk
// the frames must follow one another directly; after a little junk, as in a damaged
// stream, each may come after a little junk too, and between frames the end of the data
// within that junk also confirms.
bool FrameScanner::confirmedByChain(const FoundHeader& candidate, StreamFormat format, After after,
                                    std::int64_t junkBefore) {
  const bool damaged = junkBefore < kConfirmingGap;
  const std::uint8_t* d = nullptr;
  const std::int64_t limit =
      std::min(window_.reach(candidate.position, kChainSpan, d), audioEnd_ - candidate.position);
  FrameHeaderInfo info = candidate.info;
  std::int64_t at = 0;
  for (int followers = 0; followers < kChainFrames; ++followers) {
    const std::int64_t end = at + 4 + info.bodyLength;
    if (end > limit) return followers > 0;
    if (end + 4 > limit || std::memcmp(d + end, "TAG", 3) == 0) return true;
    std::int64_t next = end;
    std::uint32_t header = readBigEndian32(d + next);
    if (parseFrameHeader(header, info) <= 0) {
      if (!damaged) return false;
      for (++next; next <= end + kConfirmingGap && next + 4 <= limit; ++next) {
        if (d[next] != 0xFF) continue;
        header = readBigEndian32(d + next);
        if (parseFrameHeader(header, info) > 0) break;
      }
      if (next > end + kConfirmingGap) return false;
      if (next + 4 > limit) return after == After::Frame;
    }
    if (!format.matches(header)) return false;
    at = next;
  }
  return true;
}

// True when frames of another MPEG audio stream start at `position`, told by their chain.
bool FrameScanner::foreignStreamAt(std::int64_t position, std::uint32_t header) {
  const std::uint8_t* d = nullptr;
  const std::int64_t limit =
      std::min(window_.reach(position, kForeignFrames * kLongestMpegFrame + 4, d), audioEnd_ - position);
  mpeg::FrameHeader frame = *mpeg::decodeFrameHeader(header);
  std::int64_t at = 0;
  for (int i = 1; i < kForeignFrames; ++i) {
    at += frame.frameLength();
    if (at + 4 > limit) return false;
    const std::uint32_t word = readBigEndian32(d + at);
    const std::optional<mpeg::FrameHeader> next = mpeg::decodeFrameHeader(word);
    if (!next || next->bitrate == 0 || !mpeg::sameStream(header, word, stream_fields::kForeign)) return false;
    frame = *next;
  }
  return true;
}

// True when a free-format stream starts at `position`: the same header follows one frame
// later, and again one more frame later (each frame may carry a padding byte).
bool FrameScanner::freeFormatStreamAt(std::int64_t position, std::uint32_t header) {
  const std::uint8_t* d = nullptr;
  const std::int64_t available = window_.reach(position, 2 * kLongestFreeFormatFrame + 8, d);
  const auto sameStreamAt = [&](std::int64_t at) {
    return at + 4 <= available && mpeg::sameStream(header, readBigEndian32(d + at), stream_fields::kFreeFormat);
  };
  for (std::int64_t length = kShortestFreeFormatFrame; length <= kLongestFreeFormatFrame; ++length) {
    if (length + 4 > available) return false;
    if (d[length] != 0xFF || !sameStreamAt(length)) continue;
    if (sameStreamAt(2 * length - 1) || sameStreamAt(2 * length) || sameStreamAt(2 * length + 1)) return true;
  }
  return false;
}

FirstFrame FrameScanner::findFirst() {
  FirstFrame first;
  const std::int64_t start = skipLeadingId3v2();
  const std::uint8_t* d = nullptr;
  const std::int64_t available = window_.reach(start, mpeg::kContainerProbeLength, d);
  if (available > 0) {
    const mpeg::SniffedContainer container = mpeg::sniffContainer(d, std::min(available, mpeg::kContainerProbeLength));
    if (container.kind == mpeg::ContainerKind::NotAudio) {
      first.result = FirstFrameResult::NotAudio;
      first.kind = container.name;
      return first;
    }
    if (container.refused()) {
      first.kind = container.name;
      return first;
    }
  }
  int freeFormatLooks = 0;
  for (std::int64_t p = start;;) {
    const ScanMark mark = nextMark(p, {.freeFormat = freeFormatLooks < kMostFreeFormatLooks});
    if (mark.mark == Mark::End) return first;
    p = mark.position + 1;
    if (mark.mark == Mark::FreeFormat) {
      ++freeFormatLooks;
      if (freeFormatStreamAt(mark.position, mark.found.header)) {
        first.result = FirstFrameResult::FreeFormat;
        return first;
      }
      continue;
    }
    const StreamFormat format{mark.found.header};
    if (mark.position == start ? confirmedByWhatFollows(mark.found, true)
                               : confirmedByChain(mark.found, format, After::StreamStart, mark.position - start)) {
      format_ = format;
      first.result = FirstFrameResult::Found;
      first.header = mark.found;
      return first;
    }
  }
}

FoundHeader FrameScanner::findNext(std::int64_t from) {
  // Most frames start right where the last one ended.
  const std::uint8_t* d = nullptr;
  if (std::min(window_.reach(from, 4, d), audioEnd_ - from) >= 4) {
    FoundHeader found;
    found.header = readBigEndian32(d);
    found.samples = parseFrameHeader(found.header, found.info);
    if (found.samples > 0 && format_.matches(found.header)) {
      found.position = from;
      return found;
    }
  }
  return findAfterJunk(from);
}

// Passes over junk to the next frame of the stream, and counts the junk by what it held.
FoundHeader FrameScanner::findAfterJunk(std::int64_t from) {
  bool foreign = false;
  std::int64_t tagBytes = 0;
  // Where the next frame starts when no junk comes first: after the last frame, or after
  // the ID3v2 tags that directly follow it (a second song joined to the first).
  std::int64_t expected = from;
  for (std::int64_t p = from;;) {
    const ScanMark mark = nextMark(p, {.tags = true, .otherMpeg = !foreign});
    if (mark.mark == Mark::End) {
      // What follows the last frame is no gap in the song; only another stream there is told.
      if (foreign) countGap(mark.position - from - tagBytes, foreign);
      return {};
    }
    if (mark.mark == Mark::Id3v2) {
      const std::int64_t length = tagLengthAt(mark.position);
      if (mark.position == expected) expected += length;
      tagBytes += length;
      p = mark.position + length;
      continue;
    }
    p = mark.position + 1;
    if (mark.mark == Mark::OtherMpeg || !format_.matches(mark.found.header)) {
      if (!foreign) foreign = foreignStreamAt(mark.position, mark.found.header);
      continue;
    }
    const std::int64_t junk = mark.position - from - tagBytes;
    if (mark.position == from ||
        (mark.position == expected ? confirmedByWhatFollows(mark.found, false)
                                   : confirmedByChain(mark.found, format_, After::Frame, junk))) {
      countGap(junk, foreign);
      return mark.found;
    }
  }
}

void FrameScanner::countGap(std::int64_t junk, bool foreign) {
  if (foreign)
    foreignBytes_ += junk;
  else if (junk >= kReportedJunk)
    notAudioBytes_ += junk;
}

}  // namespace zorbe
