// A reader of the SWF movies the converter writes: header, tags, sound and action records.
// It checks every length against the bytes present and reports what it could not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbe::test {

struct SwfTag {
  int code = 0;
  std::int64_t offset = 0;  // of the tag header in the file
  bool longForm = false;    // the 32-bit length follows the 16-bit code and length
  std::vector<std::uint8_t> body;
};

struct SwfMovie {
  std::string error;  // empty when the whole file was read
  std::string signature;
  int version = 0;
  std::uint32_t fileLength = 0;
  std::vector<std::uint8_t> frameSize;  // the RECT bytes
  int frameRate = 0;                    // integer part of the 8.8 value
  int frameRateFraction = 0;
  int frameCount = 0;  // the 16-bit header field
  std::vector<SwfTag> tags;
  std::int64_t size = 0;  // bytes in the file

  bool ok() const { return error.empty(); }
  // Tags with this code, in file order.
  std::vector<const SwfTag*> tagsWithCode(int code) const;
  // Number of ShowFrame tags.
  std::int64_t showFrames() const;
};

SwfMovie parseSwf(const std::string& bytes);
SwfMovie readSwfFile(const std::string& path);

struct SoundStreamHeadInfo {
  int playbackByte = 0;
  int compression = 0;  // 2: MP3
  int rateBits = 0;     // 1: 11 kHz, 2: 22 kHz, 3: 44 kHz
  bool sixteenBit = false;
  bool stereo = false;
  int sampleCount = 0;
  std::uint32_t latencySeek = 0;
};
std::optional<SoundStreamHeadInfo> decodeSoundStreamHead(const SwfTag& tag);

struct StreamBlockInfo {
  int sampleCount = 0;
  int seekSamples = 0;  // signed 16-bit in the file
  std::vector<std::uint8_t> mp3;
};
std::optional<StreamBlockInfo> decodeStreamBlock(const SwfTag& tag);

// What a DoAction list does, as far as the converter's actions go.
struct ActionSummary {
  std::string error;  // empty when every record was understood
  std::vector<std::pair<std::string, std::string>> variables;  // in the order they are set
  std::optional<std::string> target;                         // ActionSetTarget
  std::optional<std::string> gotoLabel;                      // ActionGoToLabel
  bool stop = false;
  bool play = false;
  std::vector<int> actionCodes;  // every record, in order, without the closing 0
  bool ok() const { return error.empty(); }
};
ActionSummary decodeDoAction(const SwfTag& tag);
ActionSummary decodeActions(const std::vector<std::uint8_t>& body);

// The tags inside a DefineSprite body, read as the movie's own; `error` as in SwfMovie.
struct SpriteContents {
  std::string error;
  int spriteId = 0;
  int frameCount = 0;
  std::vector<SwfTag> tags;
};
SpriteContents readSprite(const SwfTag& tag);

// An action list of a movie and where it was found.
struct ActionBlock {
  std::string where;
  std::vector<std::uint8_t> bytes;
};
// Every action list: DoAction tags, those in sprites, and the condition actions of
// DefineButton2 tags, whose records and offsets are checked on the way. Faults of those
// structures go to `error` (empty when none).
std::vector<ActionBlock> actionBlocks(const SwfMovie& movie, std::string& error);

// Empty when every record lies inside the list, the list ends with ActionEnd, and every
// branch (ActionJump, ActionIf) lands on a record of its own list, or at the end of its
// function body; function bodies are checked as lists of their own. Else what is wrong.
std::string checkActionList(const std::vector<std::uint8_t>& list);
// Number of ActionJump and ActionIf records in a list, function bodies included.
int branchCount(const std::vector<std::uint8_t>& list);
// Every string an ActionPush record of the list pushes, in order.
std::vector<std::string> pushedStrings(const std::vector<std::uint8_t>& list);

}  // namespace zorbe::test
