#include "mpeg/container_sniff.h"

#include <array>
#include <cstring>
#include <string_view>

#include "mpeg/frame_header.h"
#include "mpeg/same_stream.h"

namespace zorbe::mpeg {
namespace {

// WAVE format tags of MPEG audio: Layer III (0x55) and Layers I and II (0x50).
constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x55;
constexpr std::uint16_t kWaveFormatMpeg = 0x50;
// WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID.
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

constexpr std::array<std::uint8_t, 16> kAsfHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::int64_t length) : data_(data), length_(length) {}
  bool has(std::int64_t at, std::int64_t count) const { return at >= 0 && count >= 0 && at + count <= length_; }
  bool text(std::int64_t at, std::string_view expected) const {
    return has(at, static_cast<std::int64_t>(expected.size())) &&
           std::memcmp(data_ + at, expected.data(), expected.size()) == 0;
  }
  std::uint8_t at(std::int64_t i) const { return data_[i]; }
  std::uint16_t u16le(std::int64_t i) const { return static_cast<std::uint16_t>(data_[i] | data_[i + 1] << 8); }
  std::uint32_t u32le(std::int64_t i) const {
    return std::uint32_t{data_[i]} | std::uint32_t{data_[i + 1]} << 8 | std::uint32_t{data_[i + 2]} << 16 |
           std::uint32_t{data_[i + 3]} << 24;
  }
  const std::uint8_t* data() const { return data_; }

 private:
  const std::uint8_t* data_;
  std::int64_t length_;
};

constexpr SniffedContainer foreign(const char* name) { return {ContainerKind::Foreign, name}; }

// The format tag of a WAVE file's "fmt " chunk, or -1 when the probe does not reach it.
int waveFormatTag(const Bytes& b) {
  for (std::int64_t chunk = 12; b.has(chunk, 8);) {
    const std::int64_t size = b.u32le(chunk + 4);
    if (b.text(chunk, "fmt ")) {
      if (!b.has(chunk + 8, 2)) return -1;
      const std::uint16_t tag = b.u16le(chunk + 8);
      if (tag != kWaveFormatExtensible) return tag;
      // cbSize 22, then valid bits, channel mask and the GUID, whose first two bytes are the tag.
      return b.has(chunk + 8 + 24, 2) ? b.u16le(chunk + 8 + 24) : -1;
    }
    if (b.text(chunk, "data")) return -1;  // a malformed file without "fmt " first
    chunk += 8 + size + (size & 1);        // chunks are padded to even lengths
  }
  return -1;
}

SniffedContainer sniffRiff(const Bytes& b) {
  if (b.text(8, "WAVE")) {
    const int tag = waveFormatTag(b);
    if (tag == kWaveFormatMpegLayer3 || tag == kWaveFormatMpeg) return {ContainerKind::MpegAudio, "WAV"};
    // A WAVE whose format the probe cannot see is left to the scan, as before.
    return tag < 0 ? SniffedContainer{} : foreign("WAV");
  }
  if (b.text(8, "RMP3")) return {ContainerKind::MpegAudio, "RIFF MP3"};
  if (b.text(8, "AVI ")) return foreign("AVI");
  return {};
}

// An ADTS header (AAC): a sync whose layer bits are 00, which no MPEG audio header has,
// confirmed by the header that its frame length points at.
bool adtsStream(const Bytes& b) {
  auto adtsHeader = [&b](std::int64_t at) { return b.has(at, 7) && b.at(at) == 0xFF && (b.at(at + 1) & 0xF6) == 0xF0; };
  if (!adtsHeader(0)) return false;
  const std::int64_t frameLength = (b.at(3) & 3) << 11 | b.at(4) << 3 | b.at(5) >> 5;
  return frameLength >= 7 && adtsHeader(frameLength);
}


// A raw MPEG audio stream of a kind no SWF sound stream declares: its first frame is not
// a 44.1, 22.05 or 11.025 kHz Layer III frame, and the next frame, of the same version,
// layer and sampling frequency, follows it directly. The scan would pass over such frames
// and might find a chance sync among their bytes.
bool otherMpegAudio(const Bytes& b) {
  constexpr std::uint32_t kOneStream = header_field::kVersion | header_field::kLayer | header_field::kSamplingFrequency;
  if (!b.has(0, 4)) return false;
  const std::uint32_t firstWord = readBigEndian32(b.data());
  const std::optional<FrameHeader> first = decodeFrameHeader(firstWord);
  if (!first || first->frameLength() == 0 || !b.has(first->frameLength(), 4)) return false;
  if (first->layer == 3 && first->samplingFrequency == 0) return false;  // a rate the copy path streams
  const std::uint32_t nextWord = readBigEndian32(b.data() + first->frameLength());
  return decodeFrameHeader(nextWord) && sameStream(firstWord, nextWord, kOneStream);
}

// MPEG transport stream: a sync byte every 188 bytes.
bool transportStream(const Bytes& b) {
  for (std::int64_t at = 0; at <= 3 * 188; at += 188)
    if (!b.has(at, 1) || b.at(at) != 0x47) return false;
  return true;
}

}  // namespace

SniffedContainer sniffContainer(const std::uint8_t* bytes, std::int64_t length) {
  const Bytes b(bytes, length);
  // Its sound blocks hold MP3 frames, but a movie converted again would lose its actions,
  // and replace itself when named as its own output.
  if (b.text(0, "FWS") || b.text(0, "CWS") || b.text(0, "ZWS")) return {ContainerKind::NotAudio, "Flash movie"};
  if (b.text(0, "RIFF") || b.text(0, "RF64") || b.text(0, "BW64")) return sniffRiff(b);
  if (b.text(0, "fLaC")) return foreign("FLAC");
  if (b.text(0, "OggS")) return foreign("Ogg");
  if (b.text(0, "FORM") && (b.text(8, "AIFF") || b.text(8, "AIFC"))) return foreign("AIFF");
  if (b.text(4, "ftyp") || b.text(4, "moov")) return foreign("ISO media");
  if (b.has(0, 16) && std::memcmp(bytes, kAsfHeaderGuid.data(), kAsfHeaderGuid.size()) == 0) return foreign("ASF");
  if (b.text(0, "\x1A\x45\xDF\xA3")) return foreign("Matroska");
  if (b.text(0, "caff")) return foreign("CAF");
  if (b.text(0, ".snd")) return foreign("AU");
  if (b.text(0, "wvpk")) return foreign("WavPack");
  if (b.text(0, "MAC ")) return foreign("Monkey's Audio");
  if (b.text(0, "FLV\x01")) return foreign("FLV");
  if (b.text(0, "#!AMR")) return foreign("AMR");
  if (b.text(0, std::string_view("\x00\x00\x01\xBA", 4))) return foreign("MPEG program stream");
  if (transportStream(b)) return foreign("MPEG transport stream");
  if (adtsStream(b)) return foreign("AAC (ADTS)");
  if (otherMpegAudio(b)) return {ContainerKind::OtherMpeg, "MPEG audio"};
  return {};
}

}  // namespace zorbe::mpeg
