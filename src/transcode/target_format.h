// The MP3 a transcoded file becomes: a rate a SWF sound stream can declare, mono or
// stereo, and a constant bit rate that MP3 allows at that rate.
#pragma once

#include <span>

namespace zorbe {

struct TargetFormat {
  int sampleRate = 0;         // 44100, 22050 or 11025 Hz
  int channels = 0;           // 1 or 2
  int bitrate = 0;            // kbit/s
  int requestedBitrate = 0;   // what was asked for, 0 for the default
  bool bitrateAdjusted() const { return requestedBitrate != 0 && requestedBitrate != bitrate; }
};

// 44,100 Hz from 32 kHz up, 22,050 Hz from 16 kHz up, 11,025 Hz below.
int targetSampleRate(int sourceRate);
// Mono stays mono; every other layout is mixed down to stereo.
int targetChannels(int sourceChannels);
// The constant bit rates MP3 (and LAME) offer at a target rate, ascending.
std::span<const int> allowedBitrates(int sampleRate);
// 128 for 44.1 kHz stereo, 96 for 44.1 kHz mono, 64 at 22.05 kHz, 32 at 11.025 kHz.
int defaultBitrate(int sampleRate, int channels);
// The allowed bit rate nearest `requested`, the lower one of two as near.
int nearestAllowedBitrate(int sampleRate, int requested);

// `requestedBitrate` 0 (or less) asks for the default.
TargetFormat chooseTargetFormat(int sourceRate, int sourceChannels, int requestedBitrate);

}  // namespace zorbe
