#include "player/player_movie.h"

#include <stdexcept>
#include <string>

#include "player/player_contract.h"
#include "player/player_layout.h"
#include "player/player_script.h"
#include "swf/action_tags.h"
#include "swf/display_tags.h"
#include "swf/movie_tags.h"

namespace zorbe::player {
namespace {

using namespace layout;

constexpr int kSwfVersion = 8;  // strings are UTF-8; MovieClipLoader and ExternalInterface exist
// Must equal the number of writeShowFrame calls in write().
constexpr int kFrameCount = 3;
// Counted from zero: the second frame, whose only action is Stop.
constexpr int kIdleFrameIndex = 1;

constexpr Rgb kBackground{0x1B, 0x1F, 0x2A};
constexpr Rgb kPanel{0x23, 0x28, 0x36};
constexpr Rgb kBright{0xF2, 0xF4, 0xF8};
constexpr Rgb kSoft{0xB8, 0xC0, 0xD0};
constexpr Rgb kDim{0x8A, 0x93, 0xA6};
constexpr Rgb kWarning{0xFF, 0xB7, 0x4D};
constexpr Rgb kAccent{0x4F, 0xC3, 0xF7};
constexpr Rgb kTrack{0x2F, 0x35, 0x45};
constexpr Rgb kHover{0x3D, 0x45, 0x60};

TwipsPoint at(int x, int y) { return {x * kTwips, y * kTwips}; }
TwipsRect box(int left, int top, int width, int height) {
  return {left * kTwips, (left + width) * kTwips, top * kTwips, (top + height) * kTwips};
}
FilledPolygon triangle(Rgb color, TwipsPoint a, TwipsPoint b, TwipsPoint c) { return {color, {a, b, c}}; }
// The movie's function behind a page method, which a key calls too.
std::string method(contract::Method m) { return std::string(contract::row(m).function); }

// Writes the characters and frames of the player into one movie.
class PlayerMovieWriter {
 public:
  // Keeps references only, so the buffer and the settings must outlive the writer.
  PlayerMovieWriter(ByteBuffer& movie, const PlayerSettings& settings) : movie_(movie), settings_(settings) {}
  void write();

 private:
  // The first id is 1, which leaves 0 free to mean "no icon" in keyButton.
  int nextId() { return ++lastId_; }
  int shape(const std::vector<FilledPolygon>& polygons);
  int sprite(int shapeId);
  void place(int characterId, int x, int y, const std::string& name = {});
  void texts();
  void spectrumBars();
  void progressBar();
  void transportButtons();
  void modeButtons();
  void volumeControl();
  // A button drawn as a key with an icon on it, that calls `function` when released.
  int keyButton(int iconShape, const std::string& function);
  // A button that is only a hit area over a bar, `margin` beyond it above and below and
  // `slack` beyond its ends; a click passes the fraction under the mouse.
  int barButton(int width, int height, int margin, int slack, Expr value, const std::string& function);
  // A button that is only a hit area, calling `function` when released.
  int hitButton(const TwipsRect& area, const std::string& function);
  std::vector<PlayerSong> playlistSongs() const;

  ByteBuffer& movie_;
  const PlayerSettings& settings_;
  int lastId_ = 0;
  // Depth of the latest placement; a later one gets a higher depth and covers the earlier ones.
  int depth_ = 0;
  int fontId_ = 0;
  // Shape ids of the key's three looks, shared by every keyButton and 0 until transportButtons
  // defines them.
  int keyUp_ = 0;
  int keyOver_ = 0;
  int keyDown_ = 0;
};

int PlayerMovieWriter::shape(const std::vector<FilledPolygon>& polygons) {
  const int id = nextId();
  writeDefineShape(movie_, id, polygons);
  return id;
}

// Wraps one shape at the sprite's origin. Scripts can address a placed sprite by its instance
// name, which a bare shape does not allow, so whatever must change while playing goes through
// here.
int PlayerMovieWriter::sprite(int shapeId) {
  const int id = nextId();
  writeDefineSprite(movie_, id, {{1, shapeId, 0, 0, {}}});
  return id;
}

// Takes whole pixels; positions that fall between pixels call writePlaceObject directly, as the
// spectrum bars do.
void PlayerMovieWriter::place(int characterId, int x, int y, const std::string& name) {
  writePlaceObject(movie_, {++depth_, characterId, x * kTwips, y * kTwips, name});
}

void PlayerMovieWriter::texts() {
  fontId_ = nextId();
  writeDeviceFont(movie_, fontId_, "_sans");
  struct Line {
    TwipsRect bounds;
    int heightPixels;
    Rgb color;
    TextAlign align;
    const char* variable;
    const char* name;  // of the fields that move aside for a cover
  };
  constexpr int kTextWidth = kTextsRight - kTextsLeft;
  const Line lines[] = {
      // No text under 14 pixels: 10 CSS pixels in a phone's window.
      {box(kTextsLeft, 6, kTextWidth, 26), 18, kBright, TextAlign::Left, kTitleText, kTitleField},
      {box(kTextsLeft, 33, kTextWidth, 20), 15, kSoft, TextAlign::Left, kArtistText, kArtistField},
      {box(kTextsLeft, 53, kTextWidth, 20), 14, kDim, TextAlign::Left, kAlbumText, kAlbumField},
      {box(kTextsLeft, 73, kTextWidth, 20), 14, kWarning, TextAlign::Left, kMessageText, kMessageField},
      {box(kTimeLeft, 94, kStageWidth - 4 - kTimeLeft, 20), 14, kSoft, TextAlign::Right, kTimeText, ""},
      {box(kSongTextLeft, 124, kMuteLeft - kSongTextLeft, 20), 14, kDim, TextAlign::Left, kSongText, ""},
  };
  for (const Line& line : lines) {
    const int id = nextId();
    writeDefineEditText(movie_, {id, line.bounds, fontId_, line.heightPixels * kTwips, line.color, line.align, line.variable});
    place(id, 0, 0, line.name);
  }
}

void PlayerMovieWriter::spectrumBars() {
  // Leaves 6 pixels above the tallest bar and 2 below the baseline: the panel runs from x 294 to
  // 474 and from y 8 to 88.
  const int panel = shape({rectangle(kPanel, box(kBarsLeft - 6, kBarsBaseline - kBarMaxHeight - 6, 180, kBarMaxHeight + 8))});
  place(panel, 0, 0);
  // Drawn upwards from the sprite's origin, so _yscale grows a bar from its foot.
  const int bar = sprite(shape({rectangle(kAccent, {0, kBarWidth * kTwips, -kBarMaxHeight * kTwips, 0})}));
  // One sprite is placed once per band under a numbered name. The pitch of 186 twips is 9.3
  // pixels, so place() would not do; band 17 starts at 6000 + 17 * 186 = 9162 twips, or 458.1
  // pixels.
  for (int band = 0; band < kBands; ++band) {
    writePlaceObject(movie_, {++depth_, bar, kBarsLeft * kTwips + band * kBarPitchTwips, kBarsBaseline * kTwips,
                              kBarPrefix + std::to_string(band)});
  }
}

void PlayerMovieWriter::progressBar() {
  place(shape({rectangle(kTrack, box(0, 0, kProgressWidth, kProgressHeight))}), kProgressLeft, kProgressTop);
  place(sprite(shape({rectangle(kAccent, box(0, 0, kProgressWidth, kProgressHeight))})), kProgressLeft, kProgressTop,
        kProgressFill);
  place(barButton(kProgressWidth, kProgressHeight, kProgressHitMargin, 0,
                  mouseFraction(kProgressLeft, kProgressWidth), method(contract::Method::Seek)),
        kProgressLeft, kProgressTop);
}

// The key shapes must exist already, since their ids are copied into the button here.
int PlayerMovieWriter::keyButton(int iconShape, const std::string& function) {
  const int id = nextId();
  // The hit state reuses the full key rectangle, so a click beside the icon counts too.
  std::vector<ButtonPart> parts = {
      {kButtonUp, {1, keyUp_, 0, 0, {}}},
      {kButtonOver, {1, keyOver_, 0, 0, {}}},
      {kButtonDown, {1, keyDown_, 0, 0, {}}},
      {kButtonHit, {1, keyUp_, 0, 0, {}}},
  };
  // Depth 2 puts the icon above the key face. Keys whose icon changes pass 0 and get named sprites
  // laid over them instead.
  if (iconShape != 0) parts.push_back({kButtonUp | kButtonOver | kButtonDown, {2, iconShape, 0, 0, {}}});
  writeDefineButton(movie_, id, parts, {{kButtonReleased, buttonScript(function).bytes()}});
  return id;
}

// With a part for the hit state alone the button shows nothing, so the shape's colour never
// matters. The area is relative to where the button is placed.
int PlayerMovieWriter::hitButton(const TwipsRect& area, const std::string& function) {
  const int hit = shape({rectangle(kTrack, area)});
  const int id = nextId();
  writeDefineButton(movie_, id, {{kButtonHit, {1, hit, 0, 0, {}}}}, {{kButtonReleased, buttonScript(function).bytes()}});
  return id;
}

int PlayerMovieWriter::barButton(int width, int height, int margin, int slack, Expr value,
                                 const std::string& function) {
  // The origin stays at the visible bar's corner, so button and bar are placed at the same point.
  // For the volume bar this is box(-6, -8, 120, 22).
  const int hit = shape({rectangle(kTrack, box(-slack, -margin, width + 2 * slack, height + 2 * margin))});
  const int id = nextId();
  // The value is an expression that goes into the release script, so it is worked out at the click
  // and not while the movie is written.
  writeDefineButton(movie_, id, {{kButtonHit, {1, hit, 0, 0, {}}}},
                    {{kButtonReleased, buttonScript(function, {std::move(value)}).bytes()}});
  return id;
}

void PlayerMovieWriter::transportButtons() {
  const TwipsRect key = box(0, -kKeyMargin, kButtonWidth, kButtonHeight + 2 * kKeyMargin);
  keyUp_ = shape({rectangle(kTrack, key)});
  keyOver_ = shape({rectangle(kHover, key)});
  keyDown_ = shape({rectangle(kAccent, key)});
  const int previousIcon = shape({rectangle(kBright, box(12, 8, 3, 14)),
                                  triangle(kBright, at(27, 8), at(27, 22), at(16, 15))});
  const int nextIcon = shape({triangle(kBright, at(13, 8), at(24, 15), at(13, 22)),
                              rectangle(kBright, box(25, 8, 3, 14))});
  const int playIcon = shape({triangle(kBright, at(15, 8), at(27, 15), at(15, 22))});
  const int pauseIcon = shape({rectangle(kBright, box(14, 8, 4, 14)), rectangle(kBright, box(22, 8, 4, 14))});
  const int loadingIcon =
      shape({rectangle(kBright, box(11, 13, 4, 4)), rectangle(kBright, box(18, 13, 4, 4)), rectangle(kBright, box(25, 13, 4, 4))});
  place(keyButton(previousIcon, method(contract::Method::Previous)), kPreviousLeft, kButtonTop);
  place(keyButton(0, fn::kToggle), kPlayLeft, kButtonTop);
  place(keyButton(nextIcon, method(contract::Method::Next)), kNextLeft, kButtonTop);
  // Over the play key, the one that tells what a click does; neither takes the mouse.
  place(sprite(playIcon), kPlayLeft, kButtonTop, kPlayIcon);
  place(sprite(pauseIcon), kPlayLeft, kButtonTop, kPauseIcon);
  place(sprite(loadingIcon), kPlayLeft, kButtonTop, kLoadingIcon);
}

// Shuffle and repeat: keys whose icons are bright while on; repeat one adds a bar inside its loop.
void PlayerMovieWriter::modeButtons() {
  const int shuffleIcon = shape({
      {kBright, {at(10, 10), at(12, 8), at(28, 20), at(26, 22)}},
      {kBright, {at(10, 20), at(12, 22), at(28, 10), at(26, 8)}},
      triangle(kBright, at(24, 5), at(31, 8), at(26, 12)),
      triangle(kBright, at(24, 25), at(31, 22), at(26, 18)),
  });
  const int repeatIcon = shape({
      rectangle(kBright, box(10, 9, 20, 2)), rectangle(kBright, box(10, 19, 20, 2)),
      rectangle(kBright, box(10, 9, 2, 12)), rectangle(kBright, box(28, 9, 2, 12)),
      triangle(kBright, at(21, 5), at(26, 10), at(21, 15)),
  });
  const int repeatOneIcon = shape({rectangle(kAccent, box(18, 12, 4, 6))});
  place(keyButton(0, fn::kToggleShuffle), kShuffleLeft, kButtonTop);
  place(keyButton(0, fn::kCycleRepeat), kRepeatLeft, kButtonTop);
  place(sprite(shuffleIcon), kShuffleLeft, kButtonTop, kShuffleIcon);
  place(sprite(repeatIcon), kRepeatLeft, kButtonTop, kRepeatIcon);
  place(sprite(repeatOneIcon), kRepeatLeft, kButtonTop, kRepeatOneIcon);
}

void PlayerMovieWriter::volumeControl() {
  // The speaker and its cross, in the middle of the mute key.
  constexpr int x = kMuteLeft + kMuteWidth / 2 - 10;
  place(shape({rectangle(kSoft, box(x, 130, 4, 6)),
               {kSoft, {at(x + 4, 130), at(x + 10, 126), at(x + 10, 140), at(x + 4, 136)}}}),
        0, 0);
  place(sprite(shape({{kWarning, {at(x + 10, 128), at(x + 12, 126), at(x + 20, 138), at(x + 18, 140)}},
                      {kWarning, {at(x + 10, 138), at(x + 12, 140), at(x + 20, 128), at(x + 18, 126)}}})),
        0, 0, kMutedIcon);
  place(hitButton(box(kMuteLeft, kMuteTop, kMuteWidth, kMuteHeight), fn::kToggleMute), 0, 0);
  place(shape({rectangle(kTrack, box(0, 0, kVolumeWidth, kVolumeHeight))}), kVolumeLeft, kVolumeTop);
  place(sprite(shape({rectangle(kSoft, box(0, 0, kVolumeWidth, kVolumeHeight))})), kVolumeLeft, kVolumeTop,
        kVolumeFill);
  place(barButton(kVolumeWidth, kVolumeHeight, kVolumeHitMargin, kVolumeHitSlack,
                  mouseFraction(kVolumeLeft, kVolumeWidth) * 100, method(contract::Method::Volume)),
        kVolumeLeft, kVolumeTop);
}

// Throws if a URL exceeds kMaxUrlBytes; exactly 60000 bytes still pass. write() calls this after
// the drawing is appended, so on a throw the buffer already holds part of a movie.
std::vector<PlayerSong> PlayerMovieWriter::playlistSongs() const {
  std::vector<PlayerSong> songs;
  for (const PlayerSong& song : settings_.songs) {
    if (song.url.size() > kMaxUrlBytes) throw std::length_error("a song URL too long for the player");
    if (song.cover.size() > kMaxUrlBytes) throw std::length_error("a cover URL too long for the player");
    // Only the title is cleaned and cut; a shortened URL would name another file, so URLs are
    // checked and passed on unchanged.
    songs.push_back({song.url, movieText(song.title, kMaxTitleBytes), song.cover});
  }
  return songs;
}

void PlayerMovieWriter::write() {
  // Remembers where the frame count belongs, for finishMovieAt to use once all frames are written.
  const std::int64_t frameCountAt =
      writeStageHeader(movie_, {kSwfVersion, kStageWidth * kTwips, kStageHeight * kTwips, settings_.fps});
  writeFileAttributes(movie_, 0);
  writeBackgroundColor(movie_, kBackground);
  texts();
  spectrumBars();
  progressBar();
  transportButtons();
  modeButtons();
  volumeControl();
  writeDoAction(movie_, setupScript(playlistSongs(), settings_.fps).bytes());
  writeShowFrame(movie_);
  // Without this stop the playhead would run on into the end-of-song frame and then loop back to
  // the setup.
  writeDoAction(movie_, Block().action(Action::Stop).bytes());
  writeShowFrame(movie_);
  // A label names the frame being built, so it must come before that frame's writeShowFrame.
  writeFrameLabel(movie_, kEndOfSongLabel);
  writeDoAction(movie_, endOfSongScript(kIdleFrameIndex).bytes());
  writeShowFrame(movie_);
  finishMovieAt(movie_, kFrameCount, frameCountAt);
}

}  // namespace

void writePlayerMovie(ByteBuffer& movie, const PlayerSettings& settings) {
  // A fresh writer for each call, so ids and depths start again from 1 in every movie.
  PlayerMovieWriter(movie, settings).write();
}

}  // namespace zorbe::player
