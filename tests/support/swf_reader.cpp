#include "support/swf_reader.h"

#include "support/process.h"

namespace zorbe::test {
namespace {

std::uint32_t littleEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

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
  movie.frameSize.assign(bytes + 8, bytes + 10);
  movie.frameRateFraction = bytes[10];
  movie.frameRate = bytes[11];
  movie.frameCount = static_cast<int>(littleEndian(bytes + 12, 2));
  std::int64_t at = 14;
  while (true) {
    if (at + 2 > size) {
      movie.error = "no End tag";
      return movie;
    }
    SwfTag tag;
    tag.offset = at;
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
    if (at + length > size) {
      movie.error = "tag body beyond the end at " + std::to_string(tag.offset);
      return movie;
    }
    tag.body.assign(bytes + at, bytes + at + length);
    at += length;
    movie.tags.push_back(std::move(tag));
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
  block.seekSamples = static_cast<std::int16_t>(littleEndian(tag.body.data() + 2, 2));
  block.mp3.assign(tag.body.begin() + 4, tag.body.end());
  return block;
}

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
      if (data.empty() || data.back() != 0 || from > data.size() - 1) return std::nullopt;
      std::string text(data.begin() + static_cast<std::ptrdiff_t>(from), data.end() - 1);
      if (text.find('\0') != std::string::npos) return std::nullopt;
      return text;
    };
    switch (code) {
      case 0x96: {  // ActionPush of one string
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
    if (!summary.error.empty()) return summary;
  }
  if (at != body.size()) summary.error = "bytes after the closing 0";
  if (!stack.empty() && summary.error.empty()) summary.error = "values left on the stack";
  return summary;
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
