#include "player/player_script.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "player/player_contract.h"
#include "player/player_layout.h"

// A table entry without its case in a switch below is a build error, not a warning.
#pragma GCC diagnostic error "-Wswitch"

namespace zorbe::player {

// The movie's functions, each named once (the page's methods' functions are in the
// contract, the ones the keys call in player_script.h).
namespace fn {
constexpr char kFileName[] = "zFileName";
constexpr char kAllowed[] = "zAllowed";
constexpr char kTitleOf[] = "zTitleOf";
constexpr char kClock[] = "zClock";
constexpr char kChooseNext[] = "zChooseNext";
constexpr char kRoundAt[] = "zRoundAt";
constexpr char kFollowing[] = "zFollowing";
constexpr char kLoad[] = "zLoad";
constexpr char kStart[] = "zStart";
constexpr char kSettle[] = "zSettle";
constexpr char kStarted[] = "zStarted";
constexpr char kFail[] = "zFail";
constexpr char kFailed[] = "zFailed";
constexpr char kPageEvent[] = "zPageEvent";
constexpr char kEvent[] = "zEvent";
constexpr char kAdvance[] = "zAdvance";
constexpr char kRemember[] = "zRemember";
constexpr char kSongEnded[] = "zSongEnded";
constexpr char kShowModes[] = "zShowModes";
constexpr char kTextsAt[] = "zTextsAt";
constexpr char kShowCover[] = "zShowCover";
constexpr char kSeekFrame[] = "zSeekFrame";
constexpr char kSeekBy[] = "zSeekBy";
constexpr char kApplyVolume[] = "zApplyVolume";
constexpr char kShowSong[] = "zShowSong";
constexpr char kRefresh[] = "zRefresh";
constexpr char kFit[] = "zFit";
constexpr char kShowTexts[] = "zShowTexts";
}  // namespace fn

namespace {

// The movie's variables, each named once: a misspelt name would make a new variable.
namespace vars {
// The playlist: the songs' URLs, the titles it gives ("" where none), the covers' URLs.
constexpr char kUrls[] = "zUrls";
constexpr char kTitles[] = "zTitles";
constexpr char kCovers[] = "zCovers";
constexpr char kCount[] = "zCount";
constexpr char kFps[] = "zFps";
// The current song: its index, the name it plays under before its texts, where it is.
constexpr char kIndex[] = "zIndex";
constexpr char kName[] = "zName";
constexpr char kState[] = "zState";  // "loading", "playing", "error", "ended", "stopped"
constexpr char kLoaded[] = "zLoaded";
constexpr char kEnded[] = "zEnded";
constexpr char kLastFrame[] = "zLastFrame";
constexpr char kStartAt[] = "zStartAt";  // seconds into the first song
constexpr char kFailures[] = "zFailures";  // in a row
constexpr char kErrorAt[] = "zErrorAt";
// The load in flight: its token (a listener of an older load is ignored), a queued load.
constexpr char kToken[] = "zToken";
constexpr char kInFlight[] = "zInFlight";
constexpr char kPending[] = "zPending";
constexpr char kLoader[] = "zLoader";
constexpr char kLoadStarted[] = "zLoadStarted";
constexpr char kProgressSeen[] = "zProgressSeen";
constexpr char kLoadFraction[] = "zLoadFraction";
// What the listener chose, and the song after this one.
constexpr char kPlaying[] = "zPlaying";
constexpr char kVolume[] = "zVolume";
constexpr char kMuted[] = "zMuted";
constexpr char kSound[] = "zSound";
constexpr char kShuffle[] = "zShuffle";
constexpr char kRepeat[] = "zRepeat";
constexpr char kHistory[] = "zHistory";  // the songs played, for previous with shuffle
// With shuffle: this round's order of all songs, and where in it the current song is.
constexpr char kOrder[] = "zOrder";
constexpr char kOrderAt[] = "zOrderAt";
constexpr char kUpcoming[] = "zUpcoming";
// The bars: the bands' levels, the heights shown, the recent peak and its sinking per frame.
constexpr char kLevels[] = "zLevels";
constexpr char kShown[] = "zShown";
constexpr char kPeak[] = "zPeak";
constexpr char kPeakDecay[] = "zPeakDecay";
// The cover picture: its URL, its clip and that clip's loader.
constexpr char kCoverUrl[] = "zCoverUrl";
constexpr char kCoverClip[] = "zCover";
constexpr char kCoverLoader[] = "zCoverLoader";
// The song's texts whole; the fields show them cut to their width.
constexpr char kFullTitle[] = "zFullTitle";
constexpr char kFullArtist[] = "zFullArtist";
constexpr char kFullAlbum[] = "zFullAlbum";
// Frame 1 has run; the key listener.
constexpr char kReady[] = "zReady";
constexpr char kKeys[] = "zKeys";
}  // namespace vars

using contract::Method;

std::string fnOf(Method method) { return std::string(contract::row(method).function); }

// Milliseconds an error message stays before the player moves on, and the longest wait
// for a load that shows no sign of life (no start, no progress, no error).
constexpr int kErrorPauseMs = 3000;
constexpr int kSilentLoadMs = 10000;
constexpr int kFullLevel = 32;
// The bars show each level against the song's recent peak, on a square-root curve, so that
// music mixed well below full scale still moves them over most of their height. The peak
// never counts below kPeakFloor, so near-silence stays low, and sinks to kPeakKept of
// itself in a second, so that a loud start does not hold the bars down for long.
constexpr int kPeakFloor = 5;
constexpr double kPeakKept = 0.6;
// Each frame a bar keeps at least this share of its height: it falls, it does not jump.
constexpr double kBarFall = 0.7;
constexpr int kSeekStepSeconds = 5;
constexpr int kVolumeStep = 10;

Expr song() { return var("_level1"); }
Expr songMember(const char* name) { return member(song(), name); }
Expr root(const char* name) { return var(name); }

Block calling(const std::string& function, std::vector<Expr> arguments = {}) {
  return Block().run(call(function, std::move(arguments)));
}

Block returning() { return Block().returnNothing(); }
Block returningFalse() { return Block().returnValue(false); }

// The text when it is a string, else "".
Expr textOr(Expr value) { return choose(typeOf(value) == "string", value, ""); }

// Tells the page the event, and a page script too where the contract says so.
Expr tell(contract::Event event) {
  const contract::EventRow& row = contract::row(event);
  return call(row.toScripts ? fn::kEvent : fn::kPageEvent, {std::string(row.kind)});
}

// zFileName(u): the name a URL plays under when the song has no Title or Artist: the
// value of an mp3= query field (as the CGI takes it), else the last path segment, without
// .swf or .mp3, percent-decoded.
Block fileNameFunction() {
  Block findField = Block()
      .local("field", member(var("fields"), var("k")))
      .ifThen(method(var("field"), "substr", {0, 4}) == "mp3=",
              Block().set("name", method(method(method(var("field"), "substr", {4}), "split", {"+"}), "join", {" "})));
  Block fromQuery = Block()
      .local("fields", method(method(var("u"), "substr", {var("q") + 1}), "split", {"&"}))
      .forRange("k", 0, member(var("fields"), "length"), findField);
  Block fromPath = Block()
      .local("end", var("q"))
      .ifThen(var("end") < 0, Block().set("end", method(var("u"), "indexOf", {"#"})))
      .set("name", choose(var("end") < 0, var("u"), method(var("u"), "substr", {0, var("end")})))
      .set("name", method(var("name"), "substr", {method(var("name"), "lastIndexOf", {"/"}) + 1}));
  Block dropExtension = Block()
      .local("ext", method(method(var("name"), "substr", {var("dot")}), "toLowerCase"))
      .ifThen(var("ext") == ".swf" || var("ext") == ".mp3",
              Block().set("name", method(var("name"), "substr", {0, var("dot")})));
  Block body = Block()
      .local("name", undefinedValue())
      .local("q", method(var("u"), "indexOf", {"?"}))
      .ifThen(var("q") >= 0, fromQuery)
      .ifThen(var("name") == undefinedValue(), fromPath)
      .set("name", call("unescape", {var("name")}))
      .local("dot", method(var("name"), "lastIndexOf", {"."}))
      .ifThen(var("dot") > 0, dropExtension)
      .returnValue(var("name"));
  return Block().function(fn::kFileName, {"u"}, body);
}

// zAllowed(u): only URLs on the page's own site are loaded: no scheme, no "//" (or a
// backslash, which URL parsers read as a slash) at the start, no control character or
// blank anywhere (parsers drop tabs and line ends, which could join "/" and "/").
Block allowedFunction() {
  Expr c0 = method(var("u"), "charAt", {0});
  Expr c1 = method(var("u"), "charAt", {1});
  Block check = Block()
      .local("c", method(var("u"), "charCodeAt", {var("k")}))
      .ifThen(var("c") <= 32 || var("c") == 127, returningFalse())
      .ifThen(!var("pastScheme") && var("c") == 58, returningFalse())  // ':'
      .ifThen(var("c") == 47 || var("c") == 63 || var("c") == 35, Block().set("pastScheme", true));  // / ? #
  Block body = Block()
      .ifThen(typeOf(var("u")) != "string" || member(var("u"), "length") == 0, returningFalse())
      .ifThen((c0 == "/" || c0 == "\\") && (c1 == "/" || c1 == "\\"), returningFalse())
      .local("pastScheme", false)
      .forRange("k", 0, member(var("u"), "length"), check)
      .returnValue(true);
  return Block().function(fn::kAllowed, {"u"}, body);
}

// zTitleOf(i): the playlist's title, else the file name.
Block titleOfFunction() {
  Block body = Block()
      .local("t", member(root(vars::kTitles), var("i")))
      .ifThen(typeOf(var("t")) == "string" && var("t") != "", Block().returnValue(var("t")))
      .returnValue(call(fn::kFileName, {member(root(vars::kUrls), var("i"))}));
  return Block().function(fn::kTitleOf, {"i"}, body);
}

// zClock(frames, tenths): m:ss of a frame count at the movie's rate, h:mm:ss from an hour
// on, with tenths of a second (m:ss.t) for a song under a second.
Block clockFunction() {
  Block hours = Block()
      .local("h", toInteger(var("m") / 60))
      .set("m", var("m") - var("h") * 60)
      .returnValue(concat({var("h"), ":", choose(var("m") < 10, "0", ""), var("m"), ":", choose(var("s") < 10, "0", ""),
                           var("s")}));
  Block body = Block()
      .ifThen(!(var("frames") > 0), Block().returnValue(choose(var("tenths"), "0:00.0", "0:00")))
      .ifThen(var("tenths"), Block().returnValue(concat({"0:0", toInteger(var("frames") * 10 / root(vars::kFps)) / 10})))
      .local("s", toInteger(var("frames") / root(vars::kFps)))
      .local("m", toInteger(var("s") / 60))
      .set("s", var("s") - var("m") * 60)
      .ifThen(var("m") >= 60, hours)
      .returnValue(concat({var("m"), ":", choose(var("s") < 10, "0", ""), var("s")}));
  return Block().function(fn::kClock, {"frames", "tenths"}, body);
}

// zRoundAt(i): with shuffle, song i in this round's order: where it is, when it is the
// current song or the one after it; else (a song chosen, previous, a round's end) a new
// round, song i first and the others in a random order (Fisher-Yates), each once.
Block roundAtFunction() {
  Block find = Block().ifThen(member(root(vars::kOrder), var("k")) == var("i"), Block().set("p", var("k")));
  Block swap = Block()
      .local("j", var("k") + toInteger(method(var("Math"), "random") * (root(vars::kCount) - var("k"))))
      .local("t", member(root(vars::kOrder), var("k")))
      .setMember(root(vars::kOrder), var("k"), member(root(vars::kOrder), var("j")))
      .setMember(root(vars::kOrder), var("j"), var("t"));
  Block others = Block().ifThen(var("k") != var("i"), Block().run(method(root(vars::kOrder), "push", {var("k")})));
  Block body = Block()
      .ifThen(!root(vars::kShuffle), returning())
      .local("p", -1)
      .forRange("k", 0, member(root(vars::kOrder), "length"), find)
      .ifThen(var("p") >= 0 && (var("p") == root(vars::kOrderAt) || var("p") == root(vars::kOrderAt) + 1),
              Block().set(vars::kOrderAt, var("p")).returnNothing())
      .set(vars::kOrder, array({var("i")}))
      .forRange("k", 0, root(vars::kCount), others)
      .forRange("k", 1, root(vars::kCount), swap)
      .set(vars::kOrderAt, 0);
  return Block().function(fn::kRoundAt, {"i"}, body);
}

// zFollowing(i): the song that comes after song i, whatever repeat one says: the next in the
// list, or with shuffle in the round; past the end the first (with shuffle the first of a
// new round, any song but this one), or -1 when repeat is off.
Block followingFunction() {
  Expr others = toInteger(method(var("Math"), "random") * (root(vars::kCount) - 1));
  Block newRound = Block()
      .local("r", others)
      .returnValue(choose(var("r") >= var("i"), var("r") + 1, var("r")));
  Block shuffled = Block()
      .ifThen(root(vars::kOrderAt) + 1 < member(root(vars::kOrder), "length"),
              Block().returnValue(member(root(vars::kOrder), root(vars::kOrderAt) + 1)))
      .ifThen(root(vars::kRepeat) == "off", Block().returnValue(-1))
      .append(newRound);
  Block body = Block()
      .ifThen(root(vars::kShuffle) && root(vars::kCount) > 1, shuffled)
      .ifThen(var("i") + 1 < root(vars::kCount), Block().returnValue(var("i") + 1))
      .returnValue(choose(root(vars::kRepeat) == "off", -1, 0));
  return Block().function(fn::kFollowing, {"i"}, body);
}

// zChooseNext(i): the song that will play after song i: itself with repeat one.
Block chooseNextFunction() {
  Block body = Block()
      .run(call(fn::kRoundAt, {var("i")}))
      .ifThen(root(vars::kRepeat) == "one", Block().returnValue(var("i")))
      .returnValue(call(fn::kFollowing, {var("i")}));
  return Block().function(fn::kChooseNext, {"i"}, body);
}

// zLoad(i): makes song i the current one and loads it, or queues it behind a load in flight.
Block loadFunction() {
  Block body = Block()
      .set(vars::kIndex, var("i"))
      .set(vars::kLoaded, false)
      .set(vars::kEnded, false)
      .set(vars::kState, "loading")
      .set(vars::kLoadFraction, -1)
      .set(vars::kUpcoming, call(fn::kChooseNext, {var("i")}))
      .set(kMessageText, "Loading\xE2\x80\xA6")
      .set(vars::kName, call(fn::kFileName, {member(root(vars::kUrls), var("i"))}))
      .run(call(fn::kShowTexts, {call(fn::kTitleOf, {var("i")}), "", ""}))
      .set(kTimeText, "0:00 / 0:00")
      .set(kSongText, concat({var("i") + 1, " / ", root(vars::kCount)}))
      .run(method(song(), "stop"))  // the old song falls silent at once
      .run(call(fn::kShowCover))
      .run(tell(contract::Event::Loading))
      .ifThen(root(vars::kInFlight), Block().set(vars::kPending, true).returnNothing())
      .run(call(fn::kStart));
  return Block().function(fn::kLoad, {"i"}, body);
}

// A MovieClipLoader listener whose events count only while its load is the current one.
Expr loadListenerEvent(const std::string& function) {
  return ::zorbe::player::function({}, Block().ifThen(member(var("this"), "token") == root(vars::kToken),
                                                      calling(function)));
}

// zStart(): loads the current song into _level1.
Block startFunction() {
  Block body = Block()
      .set(vars::kPending, false)
      .set(vars::kToken, root(vars::kToken) + 1)
      .set(vars::kLoadStarted, milliseconds())
      .set(vars::kProgressSeen, false)
      .local("u", member(root(vars::kUrls), root(vars::kIndex)))
      .ifThen(!call(fn::kAllowed, {var("u")}), calling(fn::kFail).returnNothing())
      .set(vars::kInFlight, true)
      .local("listener", construct("Object"))
      .setMember(var("listener"), "token", root(vars::kToken))
      .setMember(var("listener"), "onLoadStart",
                 ::zorbe::player::function({}, Block().ifThen(member(var("this"), "token") == root(vars::kToken),
                                                              Block().set(vars::kProgressSeen, true))))
      .setMember(var("listener"), "onLoadProgress",
                 ::zorbe::player::function(
                     {"target", "done", "total"},
                     Block().ifThen(member(var("this"), "token") == root(vars::kToken),
                                    Block()
                                        .set(vars::kProgressSeen, true)
                                        .run(call(fnOf(Method::Progress),
                                                  {root(vars::kIndex), var("done") / var("total")})))))
      .setMember(var("listener"), "onLoadError", loadListenerEvent(fn::kFail))
      .setMember(var("listener"), "onLoadInit", loadListenerEvent(fn::kStarted))
      .set(vars::kLoader, construct("MovieClipLoader"))
      .run(method(root(vars::kLoader), "addListener", {var("listener")}))
      .run(method(root(vars::kLoader), "loadClip", {var("u"), 1}));
  return Block().function(fn::kStart, {}, body);
}

// zSettle(): the load in flight is over; starts the queued one, if any (then true).
Block settleFunction() {
  Block body = Block()
      .set(vars::kInFlight, false)
      .ifThen(root(vars::kPending), calling(fn::kStart).returnValue(true))
      .returnValue(false);
  return Block().function(fn::kSettle, {}, body);
}

// zStarted(): the song's first frame has run. Data that is no movie loads as an empty clip.
Block startedFunction() {
  Block body = Block()
      .ifThen(call(fn::kSettle), returning())
      .ifThen(!(songMember("_totalframes") > 0), calling(fn::kFailed).returnNothing())
      .set(vars::kLoaded, true)
      .set(vars::kFailures, 0)
      .set(vars::kLastFrame, 0)
      .set(vars::kState, "playing")
      .set(vars::kPeak, kPeakFloor)
      .set(kMessageText, "")
      .set(vars::kSound, construct("Sound", {song()}))
      .run(call(fn::kApplyVolume))
      .ifElse(root(vars::kPlaying), Block().run(method(song(), "play")), Block().run(method(song(), "stop")))
      .ifThen(root(vars::kStartAt) > 0,
              Block().run(call(fn::kSeekFrame, {toInteger(root(vars::kStartAt) * root(vars::kFps)) + 1})))
      .set(vars::kStartAt, 0)
      .run(call(fn::kShowSong))
      .run(tell(contract::Event::Song));
  return Block().function(fn::kStarted, {}, body);
}

// zFail(): the current song could not be loaded; zFailed() tells so.
Block failFunctions() {
  Block nothingPlayable = Block()
      .set(vars::kState, "stopped")
      .set(vars::kPlaying, false)
      .set(kMessageText, "Nothing playable in the list");
  Block failed = Block()
      .set(vars::kLoaded, false)
      .set(vars::kState, "error")
      .set(vars::kErrorAt, milliseconds())
      .set(vars::kFailures, root(vars::kFailures) + 1)
      .set(kMessageText, concat({"Cannot load: ", call(fn::kTitleOf, {root(vars::kIndex)})}))
      .run(tell(contract::Event::Error))
      .ifThen(root(vars::kFailures) >= root(vars::kCount), nothingPlayable);
  Block fail = Block().ifThen(call(fn::kSettle), returning()).run(call(fn::kFailed));
  return Block().function(fn::kFailed, {}, failed).function(fn::kFail, {}, fail);
}

Expr externalInterface() { return member(member(var("flash"), "external"), "ExternalInterface"); }

// zPageEvent(kind): tells the page the player came with (its list, address and the
// browser's media controls follow the player); zEvent(kind) tells a page script too,
// when it defines zorbeEvent.
Block eventFunctions() {
  Block page = Block().run(
      method(externalInterface(), "call", {std::string(contract::kPageHandler), var("kind"), root(vars::kIndex)}));
  Block both = Block()
      .run(call(fn::kPageEvent, {var("kind")}))
      .run(method(externalInterface(), "call", {std::string(contract::kScriptHandler), var("kind"), root(vars::kIndex)}));
  return Block().function(fn::kPageEvent, {"kind"}, page).function(fn::kEvent, {"kind"}, both);
}

// zAdvance(): after a song's end or failure, the next song, or the end of the list.
Block advanceFunction() {
  Block endOfList = Block()
      .set(vars::kState, "ended")
      .set(vars::kPlaying, false)
      .set(kMessageText, "End of the list");
  // Repeat one plays a song again from zSongEnded; here (a failed song) it moves on.
  Block body = Block()
      .local("n", choose(root(vars::kRepeat) == "one", call(fn::kFollowing, {root(vars::kIndex)}), root(vars::kUpcoming)))
      .ifElse(var("n") >= 0, Block().run(call(fn::kRemember)).run(call(fn::kLoad, {var("n")})), endOfList);
  return Block().function(fn::kAdvance, {}, body);
}

// zRemember(): the song that plays now, for previous with shuffle.
Block rememberFunction() {
  Block body =
      Block().ifThen(root(vars::kShuffle), Block().run(method(root(vars::kHistory), "push", {root(vars::kIndex)})));
  return Block().function(fn::kRemember, {}, body);
}

// zSongEnded(): once per song, whichever way its end is seen; repeat one plays it again.
Block songEndedFunction() {
  Block again = Block()
      .set(vars::kLastFrame, 0)
      .run(method(song(), "gotoAndPlay", {1}))
      .run(tell(contract::Event::Song));
  Block ended = Block()
      .ifThen(root(vars::kRepeat) == "one" && root(vars::kPlaying), again.returnNothing())
      .set(vars::kEnded, true)
      .run(call(fn::kAdvance));
  Block body = Block().ifThen(root(vars::kLoaded) && !root(vars::kEnded), ended);
  return Block().function(fn::kSongEnded, {}, body);
}

// The movie's side of the page's methods: each body below is the function the contract
// names, with the contract's parameters (parameter(method, n) is the n-th one's name).
std::string parameter(Method method, std::size_t n) {
  const contract::MethodRow& row = contract::row(method);
  if (n >= contract::parameterCount(row)) throw std::logic_error("a parameter the contract does not give");
  return std::string(row.parameters[n].local);
}

// zPlay(): plays; after the end of the list, or once nothing was playable, from a song again.
Block playBody() {
  return Block()
      .ifThen(root(vars::kCount) == 0, returning())
      .set(vars::kPlaying, true)
      .ifThen(root(vars::kState) == "ended", Block().set(vars::kFailures, 0).run(call(fn::kLoad, {0})).returnNothing())
      .ifThen(root(vars::kState) == "stopped",
              Block().set(vars::kFailures, 0).run(call(fn::kLoad, {root(vars::kIndex)})).returnNothing())
      .ifThen(root(vars::kLoaded), Block().run(method(song(), "play")));
}

// zPause(): the song holds its frame and falls silent.
Block pauseBody() {
  return Block()
      .set(vars::kPlaying, false)
      .ifThen(root(vars::kLoaded), Block().run(method(song(), "stop")));
}

Block toggleFunction() {
  Block toggle = Block().ifElse(root(vars::kPlaying), calling(fnOf(Method::Pause)), calling(fnOf(Method::Play)));
  return Block().function(fn::kToggle, {}, toggle);
}

// zNext() and zPrevious() wrap around the list whatever repeat says.
Block nextBody() {
  return Block()
      .ifThen(root(vars::kCount) == 0, returning())
      .local("n", call(fn::kFollowing, {root(vars::kIndex)}))
      .ifThen(var("n") < 0 && root(vars::kShuffle) && root(vars::kCount) > 1,
              Block().set("n", (root(vars::kIndex) + 1 + toInteger(method(var("Math"), "random") * (root(vars::kCount) - 1))) %
                                   root(vars::kCount)))
      .ifThen(var("n") < 0, Block().set("n", (root(vars::kIndex) + 1) % root(vars::kCount)))
      .run(call(fn::kRemember))
      .run(call(fn::kLoad, {var("n")}));
}

Block previousBody() {
  return Block()
      .ifThen(root(vars::kCount) == 0, returning())
      .ifThen(root(vars::kShuffle) && member(root(vars::kHistory), "length") > 0,
              calling(fn::kLoad, {method(root(vars::kHistory), "pop")}).returnNothing())
      .run(call(fn::kLoad, {(root(vars::kIndex) + root(vars::kCount) - 1) % root(vars::kCount)}));
}

// zGo(i): plays song i (0-based).
Block goBody() {
  const std::string i = parameter(Method::Go, 0);
  return Block()
      .set(i, toNumber(var(i)))
      .ifThen(call("isNaN", {var(i)}) || var(i) < 0 || !(var(i) < root(vars::kCount)), returning())
      .set(vars::kPlaying, true)
      .set(vars::kFailures, 0)
      .run(call(fn::kRemember))
      .run(call(fn::kLoad, {toInteger(var(i))}));
}

// Shuffle (on or off) and repeat ("off", "all", "one"); the song after this one follows them.
Block showModesFunction() {
  Block show = Block()
      .setMember(var(kShuffleIcon), "_alpha", choose(root(vars::kShuffle), 100, 35))
      .setMember(var(kRepeatIcon), "_alpha", choose(root(vars::kRepeat) == "off", 35, 100))
      .setMember(var(kRepeatOneIcon), "_visible", root(vars::kRepeat) == "one")
      .ifThen(root(vars::kCount) > 0, Block().set(vars::kUpcoming, call(fn::kChooseNext, {root(vars::kIndex)})));
  return Block().function(fn::kShowModes, {}, show);
}

// A switch argument: true, 1 or "1" turn it on, anything else off; none toggles it.
Expr switchedTo(const std::string& on, const char* current) {
  return choose(typeOf(var(on)) == "undefined", !root(current), var(on) == true || var(on) == 1 || var(on) == "1");
}

Block shuffleBody() {
  return Block()
      .set(vars::kShuffle, switchedTo(parameter(Method::Shuffle, 0), vars::kShuffle))
      .set(vars::kHistory, construct("Array"))
      .set(vars::kOrder, construct("Array"))
      .run(call(fn::kShowModes));
}

Block toggleShuffleFunction() {
  return Block().function(fn::kToggleShuffle, {}, Block().run(call(fnOf(Method::Shuffle), {!root(vars::kShuffle)})));
}

Block repeatBody() {
  const std::string mode = parameter(Method::Repeat, 0);
  return Block()
      .ifThen(var(mode) == "off" || var(mode) == "all" || var(mode) == "one", Block().set(vars::kRepeat, var(mode)))
      .run(call(fn::kShowModes));
}

Block cycleRepeatFunction() {
  Expr after = choose(root(vars::kRepeat) == "off", "all", choose(root(vars::kRepeat) == "all", "one", "off"));
  Block cycle = Block().run(call(fnOf(Method::Repeat), {after}));
  return Block().function(fn::kCycleRepeat, {}, cycle);
}

// zShowCover(): the current song's cover picture left of its texts, or none.
Block coverFunction() {
  Block fit = Block()
      .local("side", choose(member(var("target"), "_width") > member(var("target"), "_height"),
                            member(var("target"), "_width"), member(var("target"), "_height")))
      .ifThen(!(var("side") > 0), returning())
      .setMember(var("target"), "_xscale", layout::kCoverSize * 100 / var("side"))
      .setMember(var("target"), "_yscale", layout::kCoverSize * 100 / var("side"))
      .run(call(fn::kTextsAt, {layout::kCoverLeft + layout::kCoverSize + layout::kCoverGap}));
  Block load = Block()
      .set(vars::kCoverUrl, var("c"))
      .local("clip", method(var("_root"), "createEmptyMovieClip", {vars::kCoverClip, 1000}))
      .setMember(var("clip"), "_x", layout::kCoverLeft)
      .setMember(var("clip"), "_y", layout::kCoverTop)
      .local("listener", construct("Object"))
      .setMember(var("listener"), "onLoadInit", ::zorbe::player::function({"target"}, fit))
      .set(vars::kCoverLoader, construct("MovieClipLoader"))
      .run(method(root(vars::kCoverLoader), "addListener", {var("listener")}))
      .run(method(root(vars::kCoverLoader), "loadClip", {var("c"), var("clip")}));
  Block none = Block()
      .set(vars::kCoverUrl, "")
      .run(method(member(var("_root"), vars::kCoverClip), "removeMovieClip"))
      .run(call(fn::kTextsAt, {layout::kTextsLeft}));
  Block body = Block()
      .local("c", textOr(member(root(vars::kCovers), root(vars::kIndex))))
      .ifThen(var("c") == root(vars::kCoverUrl) && var("c") != "", returning())
      .ifElse(var("c") != "" && call(fn::kAllowed, {var("c")}), load, none);
  // A text field's _x is the left edge of its text; it ends where the texts' room ends, and
  // the texts are fitted again.
  Block textsAt = Block()
      .setMember(var(kTitleField), "_x", var("x"))
      .setMember(var(kArtistField), "_x", var("x"))
      .setMember(var(kAlbumField), "_x", var("x"))
      .setMember(var(kMessageField), "_x", var("x"))
      .setMember(var(kTitleField), "_width", layout::kTextsRight - var("x"))
      .setMember(var(kArtistField), "_width", layout::kTextsRight - var("x"))
      .setMember(var(kAlbumField), "_width", layout::kTextsRight - var("x"))
      .setMember(var(kMessageField), "_width", layout::kTextsRight - var("x"))
      .local("t", root(vars::kFullTitle))
      .local("a", root(vars::kFullArtist))
      .local("al", root(vars::kFullAlbum))
      .set(vars::kFullTitle, "")
      .set(vars::kFullArtist, "")
      .set(vars::kFullAlbum, "")
      .run(call(fn::kShowTexts, {var("t"), var("a"), var("al")}));
  return Block().function(fn::kTextsAt, {"x"}, textsAt).function(fn::kShowCover, {}, body);
}

// zProgress(i, f): song i has loaded fraction f; shown while it is the one loading.
Block progressBody() {
  const std::string i = parameter(Method::Progress, 0);
  const std::string f = parameter(Method::Progress, 1);
  Block show = Block()
      .set(vars::kLoadFraction, var(f))
      .set(kMessageText, concat({"Loading ", toInteger(var(f) * 100), " %"}));
  return Block()
      .set(f, toNumber(var(f)))
      .ifThen(var(i) == root(vars::kIndex) && root(vars::kState) == "loading" && !call("isNaN", {var(f)}) &&
                  var(f) >= 0 && var(f) <= 1,
              show);
}

// zSeekFrame(n): to frame n of the song (kept within it), playing on or held as before.
Block seekFrameFunction() {
  Block frame = Block()
      .ifThen(!root(vars::kLoaded), returning())
      .ifThen(var("n") < 1, Block().set("n", 1))
      .ifThen(var("n") > songMember("_totalframes"), Block().set("n", songMember("_totalframes")))
      .set(vars::kLastFrame, var("n"))
      .ifElse(root(vars::kPlaying), Block().run(method(song(), "gotoAndPlay", {var("n")})),
              Block().run(method(song(), "gotoAndStop", {var("n")})));
  return Block().function(fn::kSeekFrame, {"n"}, frame);
}

// zSeek(f): to the frame at fraction f of the song.
Block seekBody() {
  const std::string f = parameter(Method::Seek, 0);
  return Block()
      .set(f, toNumber(var(f)))
      .ifThen(!root(vars::kLoaded) || call("isNaN", {var(f)}), returning())
      .ifThen(var(f) < 0, Block().set(f, 0))
      .ifThen(var(f) > 1, Block().set(f, 1))
      .run(call(fn::kSeekFrame, {toInteger(var(f) * (songMember("_totalframes") - 1) + 0.5) + 1}));
}

// zSeekBy(s): s seconds on or back.
Block seekByFunction() {
  Block by = Block()
      .set("s", toNumber(var("s")))
      .ifThen(!root(vars::kLoaded) || call("isNaN", {var("s")}), returning())
      .run(call(fn::kSeekFrame, {songMember("_currentframe") + toInteger(var("s") * root(vars::kFps))}));
  return Block().function(fn::kSeekBy, {"s"}, by);
}

// zSetVolume(v): 0 to 100, kept for the songs that follow; setting a volume unmutes.
Block volumeBody() {
  const std::string v = parameter(Method::Volume, 0);
  return Block()
      .set(v, toNumber(var(v)))
      .ifThen(call("isNaN", {var(v)}), returning())
      .ifThen(var(v) < 0, Block().set(v, 0))
      .ifThen(var(v) > 100, Block().set(v, 100))
      .set(vars::kVolume, toInteger(var(v) + 0.5))
      .set(vars::kMuted, false)
      .run(call(fn::kApplyVolume));
}

// Muting keeps the volume for unmuting.
Block applyVolumeFunction() {
  Block apply = Block()
      .setMember(var(kVolumeFill), "_xscale", root(vars::kVolume))
      .setMember(var(kVolumeFill), "_alpha", choose(root(vars::kMuted), 35, 100))
      .setMember(var(kMutedIcon), "_visible", root(vars::kMuted))
      .ifThen(root(vars::kLoaded),
              Block().run(method(root(vars::kSound), "setVolume", {choose(root(vars::kMuted), 0, root(vars::kVolume))})));
  return Block().function(fn::kApplyVolume, {}, apply);
}

Block muteBody() {
  return Block()
      .set(vars::kMuted, switchedTo(parameter(Method::Mute, 0), vars::kMuted))
      .run(call(fn::kApplyVolume));
}

Block toggleMuteFunction() {
  return Block().function(fn::kToggleMute, {}, Block().run(call(fnOf(Method::Mute), {!root(vars::kMuted)})));
}

// The value of a field of zorbeState(), before its form (contract::Form) is applied.
Expr fieldValue(contract::Field field) {
  using contract::Field;
  switch (field) {
    case Field::Index: return root(vars::kIndex);
    case Field::Count: return root(vars::kCount);
    case Field::Title: return root(vars::kFullTitle);
    case Field::Artist: return root(vars::kFullArtist);
    case Field::Album: return root(vars::kFullAlbum);
    case Field::Frame: return choose(root(vars::kLoaded), songMember("_currentframe"), 0);
    case Field::Frames: return choose(root(vars::kLoaded), songMember("_totalframes"), 0);
    case Field::Playing: return root(vars::kPlaying);
    case Field::Volume: return root(vars::kVolume);
    case Field::Levels: return method(root(vars::kLevels), "join", {","});
    case Field::State: return root(vars::kState);
    case Field::Message: return root(kMessageText);
    case Field::Fps: return root(vars::kFps);
    case Field::Muted: return root(vars::kMuted);
    case Field::Shuffle: return root(vars::kShuffle);
    case Field::Repeat: return root(vars::kRepeat);
    case Field::Upcoming: return root(vars::kUpcoming);
    case Field::Loaded: return root(vars::kLoadFraction);
    case Field::Url: return textOr(member(root(vars::kUrls), root(vars::kIndex)));
    case Field::Cover: return root(vars::kCoverUrl);
    case Field::Time: return root(kTimeText);
  }
  throw std::logic_error("a state field without a value");
}

Expr inForm(Expr value, contract::Form form) {
  switch (form) {
    case contract::Form::Number:
    case contract::Form::Word: return value;
    case contract::Form::Flag: return choose(value, 1, 0);
    case contract::Form::Text: return call("escape", {value});
  }
  throw std::logic_error("a state field of no form");
}

// zStateText(): what zorbeState() returns: the contract's fields as key=value, joined by "&".
Block stateBody() {
  std::vector<Expr> parts;
  for (const contract::FieldRow& field : contract::kFields) {
    std::string name(parts.empty() ? "" : "&");
    name.append(field.key).push_back('=');
    parts.emplace_back(std::move(name));
    parts.push_back(inForm(fieldValue(field.field), field.form));
  }
  return Block().returnValue(concat(std::move(parts)));
}

// zFit(f, s): text s as field f can show it whole: s, or as much of it as fits before "…".
Block fitFunction() {
  constexpr int kGutter = 4;  // the field's margins
  Expr tooWide = member(var("f"), "textWidth") > member(var("f"), "_width") - kGutter;
  Block halve = Block()
      .local("mid", toInteger((var("lo") + var("hi")) / 2))
      .setMember(var("f"), "text", concat({method(var("s"), "substr", {0, var("mid")}), "\xE2\x80\xA6"}))
      .ifElse(tooWide, Block().set("hi", var("mid")), Block().set("lo", var("mid")));
  Block body = Block()
      .setMember(var("f"), "text", var("s"))
      .ifThen(!tooWide, Block().returnValue(var("s")))
      .local("lo", 0)
      .local("hi", member(var("s"), "length"))
      .whileLoop(var("hi") - var("lo") > 1, halve)
      .returnValue(concat({method(var("s"), "substr", {0, var("lo")}), "\xE2\x80\xA6"}));
  return Block().function(fn::kFit, {"f", "s"}, body);
}

// zShowTexts(t, a, al): the title, artist and album, each fitted to its field when it changes.
Block showTextsFunction() {
  Block body;
  const struct { const char* param; const char* full; const char* text; const char* field; } texts[] = {
      {"t", vars::kFullTitle, kTitleText, kTitleField},
      {"a", vars::kFullArtist, kArtistText, kArtistField},
      {"al", vars::kFullAlbum, kAlbumText, kAlbumField},
  };
  for (const auto& text : texts)
    body.ifThen(var(text.param) != root(text.full),
                Block().set(text.full, var(text.param)).set(text.text, call(fn::kFit, {var(text.field), var(text.param)})));
  return Block().function(fn::kShowTexts, {"t", "a", "al"}, body);
}

// zShowSong(): the loaded song's texts, time and progress. Until the song's first frame
// has set its variables (Id3 among them), the playlist's title stays.
Block showSongFunction() {
  Block texts = Block()
      .local("t", textOr(songMember("Title")))
      .local("a", textOr(songMember("Artist")))
      .run(call(fn::kShowTexts, {choose(var("t") == "" && var("a") == "", root(vars::kName), var("t")), var("a"),
                                 textOr(songMember("Album"))}));
  Block body = Block()
      .local("cf", songMember("_currentframe"))
      .local("tf", songMember("_totalframes"))
      .ifThen(typeOf(songMember("Id3")) != "undefined", texts)
      .local("tenths", var("tf") < root(vars::kFps))
      .set(kTimeText, concat({call(fn::kClock, {var("cf") - 1, var("tenths")}), " / ", call(fn::kClock, {var("tf"), var("tenths")})}))
      .setMember(var(kProgressFill), "_xscale",
                 choose(var("tf") > 1, (var("cf") - 1) * 100 / (var("tf") - 1), 0));
  return Block().function(fn::kShowSong, {}, body);
}

// zRefresh(): every frame, the song's texts and bands, and its end.
Block refreshFunction() {
  Block readBand = Block()
      .local("v", member(song(), concat({"s", var("k")})) | 0)
      .ifThen(var("v") < 0, Block().set("v", 0))
      .ifThen(var("v") > kFullLevel, Block().set("v", kFullLevel))
      .setMember(root(vars::kLevels), var("k"), var("v"));
  Block clearBand = Block().setMember(root(vars::kLevels), var("k"), 0);
  Block peak = Block()
      .set(vars::kPeak, root(vars::kPeak) * root(vars::kPeakDecay))
      .ifThen(root(vars::kPeak) < kPeakFloor, Block().set(vars::kPeak, kPeakFloor))
      .forRange("k", 0, layout::kBands,
                Block().ifThen(member(root(vars::kLevels), var("k")) > root(vars::kPeak),
                               Block().set(vars::kPeak, member(root(vars::kLevels), var("k")))));
  Block loaded = Block()
      .run(call(fn::kShowSong))
      .local("cf", songMember("_currentframe"))
      .local("tf", songMember("_totalframes"))
      .forRange("k", 0, layout::kBands, readBand)
      .append(peak)
      .ifThen(root(vars::kPlaying) && !root(vars::kEnded) && var("tf") > 0 &&
                  (var("cf") >= var("tf") || var("cf") < root(vars::kLastFrame)),
              calling(fn::kSongEnded))
      .set(vars::kLastFrame, var("cf"));
  Block waiting = Block()
      .forRange("k", 0, layout::kBands, clearBand)
      .setMember(var(kProgressFill), "_xscale", 0)
      .ifThen(root(vars::kState) == "loading" && root(vars::kInFlight) && !root(vars::kProgressSeen) &&
                  milliseconds() - root(vars::kLoadStarted) > kSilentLoadMs,
              calling(fn::kFail))
      .ifThen(root(vars::kState) == "error" && milliseconds() - root(vars::kErrorAt) > kErrorPauseMs,
              calling(fn::kAdvance));
  // While paused the levels stand still, but the bars fall to nothing.
  Block drawBar = Block()
      .local("h", choose(root(vars::kLoaded) && root(vars::kPlaying),
                         method(var("Math"), "sqrt", {member(root(vars::kLevels), var("k")) / root(vars::kPeak)}), 0))
      .ifThen(var("h") > 1, Block().set("h", 1))
      // Kept to hundredths, so that a falling bar comes to rest at 0.
      .ifThen(var("h") < member(root(vars::kShown), var("k")) * kBarFall,
              Block().set("h", toInteger(member(root(vars::kShown), var("k")) * kBarFall * 100) / 100))
      .setMember(root(vars::kShown), var("k"), var("h"))
      .setMember(varNamed(concat({kBarPrefix, var("k")})), "_yscale", var("h") * 100);
  // The key shows what a click does; while a song loads to be played, that it is coming.
  Block body = Block()
      .ifElse(root(vars::kLoaded), loaded, waiting)
      .forRange("k", 0, layout::kBands, drawBar)
      .setMember(var(kPlayIcon), "_visible", !root(vars::kPlaying))
      .setMember(var(kPauseIcon), "_visible", root(vars::kPlaying) && root(vars::kState) != "loading")
      .setMember(var(kLoadingIcon), "_visible", root(vars::kPlaying) && root(vars::kState) == "loading");
  return Block().function(fn::kRefresh, {}, body);
}

// What a key does in the movie.
Block keyAction(contract::KeyAction action) {
  using contract::KeyAction;
  switch (action) {
    case KeyAction::None: return Block();
    case KeyAction::Toggle: return calling(fn::kToggle);
    case KeyAction::Previous: return calling(fnOf(Method::Previous));
    case KeyAction::Next: return calling(fnOf(Method::Next));
    case KeyAction::SeekBack: return calling(fn::kSeekBy, {-kSeekStepSeconds});
    case KeyAction::SeekForward: return calling(fn::kSeekBy, {kSeekStepSeconds});
    case KeyAction::VolumeUp: return calling(fnOf(Method::Volume), {root(vars::kVolume) + kVolumeStep});
    case KeyAction::VolumeDown: return calling(fnOf(Method::Volume), {root(vars::kVolume) - kVolumeStep});
    case KeyAction::Mute: return calling(fn::kToggleMute);
  }
  throw std::logic_error("a key action without a script");
}

// zKey(code, shift): the contract's keys, by key code, in the movie and from the page; each
// action in the contract's order, for its keys and then for its keys with Shift. True when
// the key is one of them.
Block keyBody() {
  const std::string c = parameter(Method::Key, 0);
  const std::string shift = parameter(Method::Key, 1);
  Block body = Block().set(shift, var(shift) == true || var(shift) == 1);
  for (const contract::KeyActionRow& action : contract::kKeyActions) {
    std::vector<Expr> pressed;
    for (const contract::KeyRow& key : contract::kKeys)
      if (key.plain == action.action) pressed.push_back(var(c) == key.code);
    for (const contract::KeyRow& key : contract::kKeys)
      if (key.shifted == action.action) pressed.push_back(var(c) == key.code && var(shift));
    if (pressed.empty()) continue;
    Expr any = pressed.front();
    for (std::size_t n = 1; n < pressed.size(); ++n) any = any || pressed[n];
    body.ifThen(any, keyAction(action.action).returnValue(true));
  }
  return body.returnValue(false);
}

Block keyListener() {
  Block onKey = Block().run(call(fnOf(Method::Key), {method(var("Key"), "getCode"), method(var("Key"), "isDown", {16})}));
  return Block()
      .set(vars::kKeys, construct("Object"))
      .setMember(root(vars::kKeys), "onKeyDown", ::zorbe::player::function({}, onKey))
      .run(method(var("Key"), "addListener", {root(vars::kKeys)}));
}

// The page's methods of the player element, in the contract's order.
Block pageApi() {
  Block api;
  for (const contract::MethodRow& row : contract::kMethods)
    api.run(method(externalInterface(), "addCallback",
                   {std::string(row.name), nullValue(), var(std::string(row.function))}));
  return api;
}

// The playlist the converter wrote, or the one FlashVars give (URLs only).
Block playlist(const std::vector<PlayerSong>& songs) {
  std::vector<Expr> urls;
  std::vector<Expr> titles;
  std::vector<Expr> covers;
  for (const PlayerSong& s : songs) {
    urls.emplace_back(s.url);
    titles.emplace_back(s.title);
    covers.emplace_back(s.cover);
  }
  Block fromFlashVars = Block()
      .set(vars::kUrls, method(var("playlist"), "split", {"|"}))
      .set(vars::kTitles, construct("Array"))
      .set(vars::kCovers, construct("Array"));
  return Block()
      .set(vars::kUrls, array(std::move(urls)))
      .set(vars::kTitles, array(std::move(titles)))
      .set(vars::kCovers, array(std::move(covers)))
      .ifThen(typeOf(var("playlist")) == "string" && var("playlist") != "", fromFlashVars)
      .set(vars::kCount, member(root(vars::kUrls), "length"))
      .set(vars::kLevels, array(std::vector<Expr>(layout::kBands, Expr(0))))
      .set(vars::kShown, array(std::vector<Expr>(layout::kBands, Expr(0))));
}

// What the page's address and the visitor's last visit ask for: the first song (1-based)
// and a time in it, the volume, mute, shuffle and repeat. Repeat defaults to what loop says.
Block startingFlashVars() {
  Block startAt = Block()
      .local("first", toInteger(toNumber(var("song"))) - 1)
      .ifThen(var("first") >= 0 && var("first") < root(vars::kCount), Block().set(vars::kIndex, var("first")))
      .local("t", toNumber(var("t")))
      .ifThen(var("t") > 0, Block().set(vars::kStartAt, var("t")));
  Block volume = Block()
      .local("v", toNumber(var("volume")))
      .ifThen(!call("isNaN", {var("v")}) && var("v") >= 0 && var("v") <= 100,
              Block().set(vars::kVolume, toInteger(var("v") + 0.5)));
  return Block()
      .set(vars::kRepeat, choose(var("loop") == "0", "off", "all"))
      .ifThen(var("repeat") == "off" || var("repeat") == "all" || var("repeat") == "one",
              Block().set(vars::kRepeat, var("repeat")))
      .set(vars::kShuffle, var("shuffle") == "1")
      .set(vars::kMuted, var("muted") == "1")
      .set(vars::kHistory, construct("Array"))
      .set(vars::kOrder, construct("Array"))
      .set(vars::kOrderAt, 0)
      .set(vars::kStartAt, 0)
      .append(startAt)
      .append(volume);
}

// A function frame 1 defines: one of the movie's own (its builder names it), or the movie's
// side of a page method (the builder makes its body; name and parameters are the contract's).
struct Definition {
  Block (*build)();
  std::optional<Method> method = std::nullopt;
};

// Frame 1's functions, in the order it defines them.
constexpr Definition kFunctions[] = {
    {fileNameFunction},      {allowedFunction},
    {titleOfFunction},       {clockFunction},
    {roundAtFunction},       {followingFunction},
    {chooseNextFunction},    {loadFunction},
    {startFunction},         {settleFunction},
    {startedFunction},       {failFunctions},
    {eventFunctions},        {advanceFunction},
    {rememberFunction},      {songEndedFunction},
    {playBody, Method::Play}, {pauseBody, Method::Pause},
    {toggleFunction},        {nextBody, Method::Next},
    {previousBody, Method::Previous}, {goBody, Method::Go},
    {showModesFunction},     {shuffleBody, Method::Shuffle},
    {toggleShuffleFunction}, {repeatBody, Method::Repeat},
    {cycleRepeatFunction},   {coverFunction},
    {progressBody, Method::Progress}, {seekFrameFunction},
    {seekBody, Method::Seek}, {seekByFunction},
    {volumeBody, Method::Volume}, {applyVolumeFunction},
    {muteBody, Method::Mute}, {toggleMuteFunction},
    {keyBody, Method::Key},  {stateBody, Method::State},
    {fitFunction},           {showTextsFunction},
    {showSongFunction},      {refreshFunction},
};

constexpr bool definesEachMethodOnce() {
  for (const contract::MethodRow& row : contract::kMethods) {
    int definitions = 0;
    for (const Definition& function : kFunctions) definitions += function.method == row.method;
    if (definitions != 1) return false;
  }
  return true;
}
static_assert(definesEachMethodOnce(), "each method of the contract needs one function in kFunctions");

Block functions() {
  Block all;
  for (const Definition& function : kFunctions) {
    if (!function.method) {
      all.append(function.build());
      continue;
    }
    const contract::MethodRow& row = contract::row(*function.method);
    std::vector<std::string> parameters;
    for (std::size_t n = 0; n < contract::parameterCount(row); ++n) parameters.emplace_back(row.parameters[n].local);
    all.function(std::string(row.function), std::move(parameters), function.build());
  }
  return all;
}

}  // namespace

Block setupScript(const std::vector<PlayerSong>& songs, int fps) {
  Block state = Block()
      .set(vars::kReady, true)
      .set(vars::kFps, fps)
      .append(playlist(songs))
      .set(vars::kPlaying, !(var("autoplay") == "0"))
      .set(vars::kIndex, 0)
      .set(vars::kVolume, 100)
      .set(vars::kUpcoming, -1)
      .set(vars::kLoadFraction, -1)
      .set(vars::kPeak, kPeakFloor)
      .set(vars::kPeakDecay, method(var("Math"), "pow", {kPeakKept, Expr(1) / fps}))
      .set(vars::kCoverUrl, "")
      .set(vars::kFullTitle, "")
      .set(vars::kFullArtist, "")
      .set(vars::kFullAlbum, "")
      .append(startingFlashVars())
      .set(vars::kToken, 0)
      .set(vars::kLoaded, false)
      .set(vars::kEnded, false)
      .set(vars::kInFlight, false)
      .set(vars::kPending, false)
      .set(vars::kFailures, 0)
      .set(vars::kLastFrame, 0)
      .set(vars::kState, "loading")
      .set(kMessageText, "");
  Block emptyList = Block()
      .set(vars::kState, "stopped")
      .set(vars::kPlaying, false)
      .set(kMessageText, "The playlist is empty");
  // The same for every player: built once.
  static const Block sharedFunctions = functions();
  Block once = Block()
      .append(state)
      .append(sharedFunctions)
      .run(call(fn::kApplyVolume))
      .run(call(fn::kShowModes))
      .append(keyListener())
      .append(pageApi())
      .setMember(var("_root"), "onEnterFrame", var(fn::kRefresh))
      .ifElse(root(vars::kCount) > 0, calling(fn::kLoad, {root(vars::kIndex)}), emptyList)
      .run(call(fn::kRefresh));
  // Frame 1 runs again whenever the timeline comes back to it.
  return Block().ifThen(!(var(vars::kReady) == true), once);
}

Block endOfSongScript(int idleFrameIndex) {
  return Block().run(call(fn::kSongEnded)).gotoFrame(idleFrameIndex).action(Action::Stop);
}

Block buttonScript(const std::string& function, std::vector<Expr> arguments) {
  return calling(function, std::move(arguments));
}

Expr mouseFraction(int leftPixels, int widthPixels) {
  return (var("_xmouse") - leftPixels) / widthPixels;
}

}  // namespace zorbe::player
