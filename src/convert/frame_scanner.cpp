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

}  // namespace

StreamFormat StreamFormat::of(const mpeg::FrameHeader& header) { return {header.version, header.mono()}; }

bool StreamFormat::matches(std::uint32_t header) const {
  const std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(header);
  return h && h->version == version && h->mono() == mono;
}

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
// free-format header or the start of an ID3v2 tag) whose four bytes lie before the audio end.
FrameScanner::ScanMark FrameScanner::nextMark(std::int64_t from, bool freeFormat, bool tags) {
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
    // holds few of either, so the scan jumps from one to the next.
    const std::uint8_t* const end = d + available - 3;
    const std::uint8_t* sync = nextByte(d, end, 0xFF);
    const std::uint8_t* tag = tags ? nextByte(d, end, 'I') : end;
    std::int64_t scanned = available - 3;
    while (sync != end || tag != end) {
      if (sync < tag) {
        const std::uint32_t header = readBigEndian32(sync);
        const int samples = parseFrameHeader(header, mark.found.info);
        if (samples > 0 || (freeFormat && isFreeFormatHeader(header))) {
          mark.mark = samples > 0 ? Mark::Supported : Mark::FreeFormat;
          mark.found.samples = samples;
          mark.position = mark.found.position = p + (sync - d);
          mark.found.header = header;
          return mark;
        }
        sync = nextByte(sync + 1, end, 0xFF);
        continue;
      }
      if (std::memcmp(tag, "ID3", 3) == 0) {
        // The tag's header may lie beyond the bytes in memory: reaching it can move them.
        const std::int64_t at = p + (tag - d);
        if (tagLengthAt(at) > 0) {
          mark.mark = Mark::Id3v2;
          mark.position = at;
          return mark;
        }
        scanned = at + 1 - p;
        break;
      }
      tag = nextByte(tag + 1, end, 'I');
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
    if (!first) return format_.matches(header);
    const std::optional<mpeg::FrameHeader> a = mpeg::decodeFrameHeader(header);
    const std::optional<mpeg::FrameHeader> b = mpeg::decodeFrameHeader(candidate.header);
    return a->version == b->version && a->sampleRate == b->sampleRate;
  }
  // A frame of the stream after junk may also be the last one, followed by a little more junk.
  return !first && available < frameLength + 4 + kConfirmingGap;
}

// True when a free-format stream starts at `position`: the same header follows one frame
// later, and again one more frame later (each frame may carry a padding byte).
bool FrameScanner::freeFormatStreamAt(std::int64_t position, std::uint32_t header) {
  const std::uint8_t* d = nullptr;
  const std::int64_t available = window_.reach(position, 2 * kLongestFreeFormatFrame + 8, d);
  const mpeg::FrameHeader first = *mpeg::decodeFrameHeader(header);
  // One free-format stream's frames share version, layer, bit-rate index and rate.
  const auto sameStreamAt = [&](std::int64_t at) {
    if (at + 4 > available) return false;
    const std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(readBigEndian32(d + at));
    return h && h->version == first.version && h->layer == first.layer && h->bitrateIndex == first.bitrateIndex &&
           h->sampleRate == first.sampleRate;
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
    if (container.refused()) return first;
  }
  int freeFormatLooks = 0;
  for (std::int64_t p = start;;) {
    const ScanMark mark = nextMark(p, freeFormatLooks < kMostFreeFormatLooks, false);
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
    if (confirmedByWhatFollows(mark.found, true)) {
      format_ = StreamFormat::of(*mpeg::decodeFrameHeader(mark.found.header));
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
    if (found.samples > 0 && format_.matchesSupported(found.header)) {
      found.position = from;
      return found;
    }
  }
  return findAfterJunk(from);
}

FoundHeader FrameScanner::findAfterJunk(std::int64_t from) {
  bool foreign = false;
  for (std::int64_t p = from;;) {
    const ScanMark mark = nextMark(p, false, true);
    if (mark.mark == Mark::End) {
      if (foreign) foreignBytes_ += mark.position - from;
      return {};
    }
    if (mark.mark == Mark::Id3v2) {
      p = mark.position + tagLengthAt(mark.position);
      continue;
    }
    p = mark.position + 1;
    if (!format_.matchesSupported(mark.found.header)) {
      foreign = true;
      continue;
    }
    if (mark.position == from || confirmedByWhatFollows(mark.found, false)) {
      if (foreign) foreignBytes_ += mark.position - from;
      return mark.found;
    }
  }
}

}  // namespace zorbe
