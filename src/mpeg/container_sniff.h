// Tells a container from a raw MPEG audio stream by its first bytes. The samples of PCM,
// FLAC, Vorbis or AAC hold chance frame syncs that a header scan would take for MP3, so a
// file in such a container must never reach the copy path, whatever the scan finds.
#pragma once

#include <cstdint>

namespace zorbe::mpeg {

enum class ContainerKind {
  None,       // no known signature: a raw stream, or bytes only the header scan can judge
  MpegAudio,  // a container whose audio is MPEG audio (WAV with format tag 0x55 or 0x50, RIFF RMP3)
  Foreign,    // a container of anything else
  OtherMpeg,  // raw MPEG audio that no SWF sound stream can carry (48 or 32 kHz, Layer I or II, ...)
  NotAudio,   // a file whose sound is not its own to give: a Flash movie, such as this program writes
};

struct SniffedContainer {
  ContainerKind kind = ContainerKind::None;
  const char* name = "";  // "WAV", "FLAC", "Ogg", ... for Foreign, MpegAudio and NotAudio
  // Whether the copy path must refuse the stream, whatever frame syncs its bytes hold.
  bool refused() const { return kind != ContainerKind::None && kind != ContainerKind::MpegAudio; }
};

// Bytes from the start that every signature and a WAV header with its chunks fit in.
inline constexpr std::int64_t kContainerProbeLength = 4096;

// Judges the `length` bytes at `bytes`, the start of the audio (after any ID3v2 tag).
SniffedContainer sniffContainer(const std::uint8_t* bytes, std::int64_t length);

}  // namespace zorbe::mpeg
