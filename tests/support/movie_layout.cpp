#include "support/movie_layout.h"

#include <sstream>

#include "convert/conversion.h"
#include "convert/supported_header.h"

namespace zorbe::test {
namespace {

constexpr int kDoAction = 12, kShowFrame = 1, kHead = 18, kBlock = 19, kEnd = 0;

// Stop and goto actions are turned down here, so that they remain for the checks of the last
// frame.
bool isSpectrumAction(const SwfTag& tag) {
  if (tag.code != kDoAction) return false;
  const ActionSummary actions = decodeDoAction(tag);
  if (!actions.ok() || actions.stop || actions.gotoLabel) return false;
  for (const auto& [name, value] : actions.variables)
    if (name.size() < 2 || name[0] != 's') return false;
  return true;
}

// Counts whole MP3 frames in a block; -1 when the data is not a run of supported frames.
int countFrames(const std::vector<std::uint8_t>& mp3) {
  std::size_t at = 0;
  int frames = 0;
  while (at < mp3.size()) {
    if (at + 4 > mp3.size()) return -1;
    FrameHeaderInfo info;
    if (parseFrameHeader(readBigEndian32(mp3.data() + at), info) <= 0) return -1;
    // bodyLength does not include the 4 header bytes.
    at += 4 + static_cast<std::size_t>(info.bodyLength);
    if (at > mp3.size()) return -1;
    ++frames;
  }
  return frames;
}

// Wrong values are gathered and reported together, but a missing tag returns at once, since the
// positions after it would mean nothing.
std::string checkOpening(const SwfMovie& movie, const MovieExpectation& e, std::size_t& at) {
  std::ostringstream problem;
  if (movie.signature != "FWS" || movie.version != 5) problem << "header is not FWS version 5; ";
  if (movie.fileLength != movie.size) problem << "FileLength " << movie.fileLength << " for " << movie.size << " bytes; ";
  // An empty RECT takes 9 bits: 00001 for a width of one bit, then four zero bits. Padded to whole
  // bytes, that is 08 00.
  if (movie.frameSize != std::vector<std::uint8_t>{0x08, 0x00}) problem << "stage is not 0 by 0; ";
  if (movie.frameRate != e.fps || movie.frameRateFraction != 0) problem << "frame rate " << movie.frameRate << "; ";
  const auto& tags = movie.tags;
  if (tags.empty() || tags[0].code != kDoAction) return problem.str() + "no metadata action first";
  const ActionSummary metadata = decodeDoAction(tags[0]);
  using Vars = std::vector<std::pair<std::string, std::string>>;
  // The vectors are compared whole, so the order of the variables counts as well as their values.
  if (!metadata.ok() || metadata.variables != Vars{{"Title", e.title}, {"Artist", e.artist}, {"Album", e.album}, {"Id3", "1"}})
    problem << "metadata action differs (" << metadata.error << "); ";
  at = 1;
  if (e.stopMode == 1) {
    if (at >= tags.size() || tags[at].code != kDoAction || !decodeDoAction(tags[at]).stop)
      return problem.str() + "no stop action before the SoundStreamHead";
    ++at;
  }
  if (at >= tags.size() || tags[at].code != kHead) return problem.str() + "no SoundStreamHead";
  const auto head = decodeSoundStreamHead(tags[at]);
  const int rateBits = e.sampleRate == 44100 ? 3 : e.sampleRate == 22050 ? 2 : 1;
  if (tags[at].body.size() != 8 || !head || head->playbackByte != 0x0B || head->compression != 2 ||
      head->rateBits != rateBits || !head->sixteenBit || head->stereo != e.stereo ||
      head->sampleCount != (e.sampleRate / e.fps & 0xFFFF) || head->latencySeek != 1633)
    problem << "SoundStreamHead differs; ";
  ++at;
  return problem.str();
}

}  // namespace

MovieLayout checkMovieLayout(const SwfMovie& movie, const MovieExpectation& e) {
  MovieLayout layout;
  if (!movie.ok()) {
    layout.problem = "unreadable movie: " + movie.error;
    return layout;
  }
  std::size_t at = 0;
  std::ostringstream problem;
  problem << checkOpening(movie, e, at);
  const auto& tags = movie.tags;
  // An MP3 frame holds 1152 samples in MPEG-1, the case at 44100 Hz, and 576 at the lower rates
  // used here.
  const std::int64_t n = e.sampleRate == 44100 ? 1152 : 576;
  const std::int64_t samplesPerSwfFrame = e.sampleRate / e.fps;
  // seek follows the converter's plan from block to block, so blocks have to be visited in order
  // from the first one.
  std::int64_t seek = kStartingSeekSamples;
  std::int64_t delivered = 0;
  bool drained = false;
  std::size_t lastBlock = 0;
  // The last block is found ahead of the walk because it may be short and because its frame
  // carries the goto and stop actions.
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (tags[i].code == kBlock) lastBlock = i;
  // A problem ends the walk after the current block, so later blocks do not add errors that merely
  // follow from it.
  while (problem.str().empty() && at < tags.size() && tags[at].code == kBlock) {
    const std::int64_t frame = layout.swfFrames + 1;
    const bool last = at == lastBlock;
    const auto block = decodeStreamBlock(tags[at++]);
    const BlockPlan plan = planStreamBlock(samplesPerSwfFrame, seek, n);
    seek = plan.seekSamples;
    if (!block) {
      problem << "block " << frame << " shorter than its header; ";
      break;
    }
    const int frames = countFrames(block->mp3);
    if (block->sampleCount != (plan.framesInBlock * n & 0xFFFF) || block->seekSamples != static_cast<std::int16_t>(seek))
      problem << "block " << frame << " declares " << block->sampleCount << "/" << block->seekSamples << ", planned "
              << plan.framesInBlock * n << "/" << seek << "; ";
    // Only the last block may carry fewer frames than planned, as the song can run out there.
    if (frames < 0 || frames > plan.framesInBlock || (!last && frames != plan.framesInBlock))
      problem << "block " << frame << " carries " << frames << " frames, planned " << plan.framesInBlock << "; ";
    delivered += frames * n;
    // Declared and delivered samples agree, and the sound never runs more than a frame ahead.
    if (!last && seek != kStartingSeekSamples + delivered - frame * samplesPerSwfFrame)
      problem << "block " << frame << " SeekSamples disagrees with the frames delivered; ";
    // The starting value may exceed one MP3 frame, so the limit applies only once seek has dropped
    // below n.
    if (drained && seek >= n) problem << "block " << frame << " runs " << seek << " samples ahead; ";
    drained = drained || seek < n;
    layout.framesPerBlock.push_back(frames);
    layout.mp3.insert(layout.mp3.end(), block->mp3.begin(), block->mp3.end());
    // The order within a frame is fixed: sound block, optional spectrum action, goto, stop,
    // ShowFrame.
    if (at < tags.size() && isSpectrumAction(tags[at])) {
      ++layout.spectrumActions;
      ++at;
    }
    if (last && e.gotoLabel) {
      ActionSummary go;
      go.error = "missing";
      if (at < tags.size()) go = decodeDoAction(tags[at]);
      if (!go.ok() || go.target != "_level0" || go.gotoLabel != *e.gotoLabel || !go.play || !go.variables.empty())
        problem << "no goto action to " << *e.gotoLabel << " on the last frame; ";
      // The index moves on even if the action was absent; the bounds test before ShowFrame allows
      // for that.
      ++at;
    }
    if (last && e.stopMode == 2) {
      if (at >= tags.size() || tags[at].code != kDoAction || !decodeDoAction(tags[at]).stop)
        problem << "no stop action on the last frame; ";
      ++at;
    }
    if (at >= tags.size() || tags[at].code != kShowFrame) {
      problem << "frame " << frame << " does not end in ShowFrame; ";
      break;
    }
    ++at;
    ++layout.swfFrames;
  }
  if (problem.str().empty()) {
    if (layout.swfFrames == 0) problem << "no frames; ";
    // The index must stand on the very last tag. A stray tag where a block was due ends the loop
    // early and is reported here.
    if (at + 1 != tags.size() || tags[at].code != kEnd) problem << "tags after the last frame, or no End; ";
    // The header field has 16 bits, so longer movies are compared modulo 65536.
    if (movie.frameCount != (layout.swfFrames & 0xFFFF)) problem << "FrameCount " << movie.frameCount << "; ";
  }
  layout.problem = problem.str();
  return layout;
}

std::string mp3FramesWithoutTags(const std::string& file) {
  std::size_t begin = 0;
  if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(file.data());
    // The size is stored with 7 bits in each byte and leaves out the 10-byte header: size bytes 0,
    // 0, 2, 1 mean 257, so the frames begin at 267. Flag 0x10 announces a footer of another 10
    // bytes.
    begin = 10 + (std::size_t{d[6]} << 21 | std::size_t{d[7]} << 14 | std::size_t{d[8]} << 7 | d[9]) +
            ((d[5] & 0x10) != 0 ? 10 : 0);
  }
  std::size_t end = file.size();
  if (end >= 128 && file.compare(end - 128, 3, "TAG") == 0) end -= 128;
  // A tag that claims more than the file holds gives an empty result instead of an out-of-range
  // substr.
  return begin < end ? file.substr(begin, end - begin) : std::string{};
}

}  // namespace zorbe::test
