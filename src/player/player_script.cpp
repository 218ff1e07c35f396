#include "player/player_script.h"

#include <utility>

#include "player/player_layout.h"

namespace zorbe::player {
namespace {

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
  return Block().function("zFileName", {"u"}, body);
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
  return Block().function("zAllowed", {"u"}, body);
}

// zTitleOf(i): the playlist's title, else the file name.
Block titleOfFunction() {
  Block body = Block()
      .local("t", member(root("zTitles"), var("i")))
      .ifThen(typeOf(var("t")) == "string" && var("t") != "", Block().returnValue(var("t")))
      .returnValue(call("zFileName", {member(root("zUrls"), var("i"))}));
  return Block().function("zTitleOf", {"i"}, body);
}

// zClock(frames): m:ss of a frame count at the movie's rate.
Block clockFunction() {
  Block body = Block()
      .ifThen(!(var("frames") > 0), Block().returnValue("0:00"))
      .local("s", toInteger(var("frames") / root("zFps")))
      .local("m", toInteger(var("s") / 60))
      .set("s", var("s") - var("m") * 60)
      .returnValue(concat({var("m"), ":", choose(var("s") < 10, "0", ""), var("s")}));
  return Block().function("zClock", {"frames"}, body);
}

// zChooseNext(i): the song after song i: the next in the list, or with shuffle any other;
// past the end of the list the first, or -1 when repeat is off.
Block chooseNextFunction() {
  Expr others = toInteger(method(var("Math"), "random") * (root("zCount") - 1));
  Block shuffled = Block()
      .local("r", others)
      .returnValue(choose(var("r") >= var("i"), var("r") + 1, var("r")));
  Block body = Block()
      .ifThen(root("zShuffle") && root("zCount") > 1, shuffled)
      .ifThen(var("i") + 1 < root("zCount"), Block().returnValue(var("i") + 1))
      .returnValue(choose(root("zRepeat") == "off", -1, 0));
  return Block().function("zChooseNext", {"i"}, body);
}

// zLoad(i): makes song i the current one and loads it, or queues it behind a load in flight.
Block loadFunction() {
  Block body = Block()
      .set("zIndex", var("i"))
      .set("zLoaded", false)
      .set("zEnded", false)
      .set("zState", "loading")
      .set("zLoadFraction", -1)
      .set("zUpcoming", call("zChooseNext", {var("i")}))
      .set(kMessageText, "Loading\xE2\x80\xA6")
      .set("zName", call("zFileName", {member(root("zUrls"), var("i"))}))
      .set(kTitleText, call("zTitleOf", {var("i")}))
      .set(kArtistText, "")
      .set(kAlbumText, "")
      .set(kTimeText, "0:00 / 0:00")
      .set(kSongText, concat({var("i") + 1, " / ", root("zCount")}))
      .run(method(song(), "stop"))  // the old song falls silent at once
      .run(call("zShowCover"))
      .run(call("zPageEvent", {"loading"}))
      .ifThen(root("zInFlight"), Block().set("zPending", true).returnNothing())
      .run(call("zStart"));
  return Block().function("zLoad", {"i"}, body);
}

// A MovieClipLoader listener whose events count only while its load is the current one.
Expr loadListenerEvent(const std::string& function) {
  return ::zorbe::player::function({}, Block().ifThen(member(var("this"), "token") == root("zToken"),
                                                      calling(function)));
}

// zStart(): loads the current song into _level1.
Block startFunction() {
  Block body = Block()
      .set("zPending", false)
      .set("zToken", root("zToken") + 1)
      .set("zLoadStarted", milliseconds())
      .set("zProgressSeen", false)
      .local("u", member(root("zUrls"), root("zIndex")))
      .ifThen(!call("zAllowed", {var("u")}), calling("zFail").returnNothing())
      .set("zInFlight", true)
      .local("listener", construct("Object"))
      .setMember(var("listener"), "token", root("zToken"))
      .setMember(var("listener"), "onLoadStart",
                 ::zorbe::player::function({}, Block().ifThen(member(var("this"), "token") == root("zToken"),
                                                              Block().set("zProgressSeen", true))))
      .setMember(var("listener"), "onLoadProgress",
                 ::zorbe::player::function(
                     {"target", "done", "total"},
                     Block().ifThen(member(var("this"), "token") == root("zToken"),
                                    Block().set("zProgressSeen", true).run(call("zProgress", {root("zIndex"), var("done") / var("total")})))))
      .setMember(var("listener"), "onLoadError", loadListenerEvent("zFail"))
      .setMember(var("listener"), "onLoadInit", loadListenerEvent("zStarted"))
      .set("zLoader", construct("MovieClipLoader"))
      .run(method(root("zLoader"), "addListener", {var("listener")}))
      .run(method(root("zLoader"), "loadClip", {var("u"), 1}));
  return Block().function("zStart", {}, body);
}

// zSettle(): the load in flight is over; starts the queued one, if any (then true).
Block settleFunction() {
  Block body = Block()
      .set("zInFlight", false)
      .ifThen(root("zPending"), calling("zStart").returnValue(true))
      .returnValue(false);
  return Block().function("zSettle", {}, body);
}

// zStarted(): the song's first frame has run. Data that is no movie loads as an empty clip.
Block startedFunction() {
  Block body = Block()
      .ifThen(call("zSettle"), returning())
      .ifThen(!(songMember("_totalframes") > 0), calling("zFailed").returnNothing())
      .set("zLoaded", true)
      .set("zFailures", 0)
      .set("zLastFrame", 0)
      .set("zState", "playing")
      .set("zPeak", kPeakFloor)
      .set(kMessageText, "")
      .set("zSound", construct("Sound", {song()}))
      .run(call("zApplyVolume"))
      .ifElse(root("zPlaying"), Block().run(method(song(), "play")), Block().run(method(song(), "stop")))
      .ifThen(root("zStartAt") > 0, Block().run(call("zSeekFrame", {toInteger(root("zStartAt") * root("zFps")) + 1})))
      .set("zStartAt", 0)
      .run(call("zShowSong"))
      .run(call("zEvent", {"song"}));
  return Block().function("zStarted", {}, body);
}

// zFail(): the current song could not be loaded; zFailed() tells so.
Block failFunctions() {
  Block nothingPlayable = Block()
      .set("zState", "stopped")
      .set("zPlaying", false)
      .set(kMessageText, "Nothing playable in the list");
  Block failed = Block()
      .set("zLoaded", false)
      .set("zState", "error")
      .set("zErrorAt", milliseconds())
      .set("zFailures", root("zFailures") + 1)
      .set(kMessageText, concat({"Cannot load: ", call("zTitleOf", {root("zIndex")})}))
      .run(call("zEvent", {"error"}))
      .ifThen(root("zFailures") >= root("zCount"), nothingPlayable);
  Block fail = Block().ifThen(call("zSettle"), returning()).run(call("zFailed"));
  return Block().function("zFailed", {}, failed).function("zFail", {}, fail);
}

Expr externalInterface() { return member(member(var("flash"), "external"), "ExternalInterface"); }

// zPageEvent(kind): tells the page the player came with (its list, address and the
// browser's media controls follow the player); zEvent(kind) tells a page script too,
// when it defines zorbeEvent.
Block eventFunctions() {
  Block page = Block().run(method(externalInterface(), "call", {"zorbePageEvent", var("kind"), root("zIndex")}));
  Block both = Block()
      .run(call("zPageEvent", {var("kind")}))
      .run(method(externalInterface(), "call", {"zorbeEvent", var("kind"), root("zIndex")}));
  return Block().function("zPageEvent", {"kind"}, page).function("zEvent", {"kind"}, both);
}

// zAdvance(): after a song's end or failure, the next song, or the end of the list.
Block advanceFunction() {
  Block endOfList = Block()
      .set("zState", "ended")
      .set("zPlaying", false)
      .set(kMessageText, "End of the list");
  Block body = Block().ifElse(root("zUpcoming") >= 0,
                              Block().run(call("zRemember")).run(call("zLoad", {root("zUpcoming")})), endOfList);
  return Block().function("zAdvance", {}, body);
}

// zRemember(): the song that plays now, for previous with shuffle.
Block rememberFunction() {
  Block body = Block().ifThen(root("zShuffle"), Block().run(method(root("zHistory"), "push", {root("zIndex")})));
  return Block().function("zRemember", {}, body);
}

// zSongEnded(): once per song, whichever way its end is seen; repeat one plays it again.
Block songEndedFunction() {
  Block again = Block()
      .set("zLastFrame", 0)
      .run(method(song(), "gotoAndPlay", {1}))
      .run(call("zEvent", {"song"}));
  Block ended = Block()
      .ifThen(root("zRepeat") == "one" && root("zPlaying"), again.returnNothing())
      .set("zEnded", true)
      .run(call("zAdvance"));
  Block body = Block().ifThen(root("zLoaded") && !root("zEnded"), ended);
  return Block().function("zSongEnded", {}, body);
}

Block transportFunctions() {
  Block play = Block()
      .ifThen(root("zCount") == 0, returning())
      .set("zPlaying", true)
      .ifThen(root("zState") == "ended", Block().set("zFailures", 0).run(call("zLoad", {0})).returnNothing())
      .ifThen(root("zState") == "stopped",
              Block().set("zFailures", 0).run(call("zLoad", {root("zIndex")})).returnNothing())
      .ifThen(root("zLoaded"), Block().run(method(song(), "play")));
  Block pause = Block()
      .set("zPlaying", false)
      .ifThen(root("zLoaded"), Block().run(method(song(), "stop")));
  Block toggle = Block().ifElse(root("zPlaying"), calling("zPause"), calling("zPlay"));
  // Next and previous wrap around the list whatever repeat says.
  Block next = Block()
      .ifThen(root("zCount") == 0, returning())
      .local("n", root("zUpcoming"))
      .ifThen(var("n") < 0, Block().set("n", (root("zIndex") + 1) % root("zCount")))
      .run(call("zRemember"))
      .run(call("zLoad", {var("n")}));
  Block previous = Block()
      .ifThen(root("zCount") == 0, returning())
      .ifThen(root("zShuffle") && member(root("zHistory"), "length") > 0,
              calling("zLoad", {method(root("zHistory"), "pop")}).returnNothing())
      .run(call("zLoad", {(root("zIndex") + root("zCount") - 1) % root("zCount")}));
  Block go = Block()
      .set("i", toNumber(var("i")))
      .ifThen(call("isNaN", {var("i")}) || var("i") < 0 || !(var("i") < root("zCount")), returning())
      .set("zPlaying", true)
      .set("zFailures", 0)
      .run(call("zRemember"))
      .run(call("zLoad", {toInteger(var("i"))}));
  return Block()
      .function("zPlay", {}, play)
      .function("zPause", {}, pause)
      .function("zToggle", {}, toggle)
      .function("zNext", {}, next)
      .function("zPrevious", {}, previous)
      .function("zGo", {"i"}, go);
}

// Shuffle (on or off) and repeat ("off", "all", "one"); the song after this one follows them.
Block modeFunctions() {
  Block show = Block()
      .setMember(var(kShuffleIcon), "_alpha", choose(root("zShuffle"), 100, 35))
      .setMember(var(kRepeatIcon), "_alpha", choose(root("zRepeat") == "off", 35, 100))
      .setMember(var(kRepeatOneIcon), "_visible", root("zRepeat") == "one")
      .ifThen(root("zCount") > 0, Block().set("zUpcoming", call("zChooseNext", {root("zIndex")})));
  Block shuffle = Block()
      .set("zShuffle", choose(typeOf(var("on")) == "undefined", !root("zShuffle"), var("on") == true || var("on") == 1 || var("on") == "1"))
      .set("zHistory", construct("Array"))
      .run(call("zShowModes"));
  Block repeat = Block()
      .ifThen(var("mode") == "off" || var("mode") == "all" || var("mode") == "one", Block().set("zRepeat", var("mode")))
      .run(call("zShowModes"));
  Block cycle = Block().run(call("zSetRepeat", {choose(root("zRepeat") == "off", "all", choose(root("zRepeat") == "all", "one", "off"))}));
  return Block()
      .function("zShowModes", {}, show)
      .function("zSetShuffle", {"on"}, shuffle)
      .function("zToggleShuffle", {}, Block().run(call("zSetShuffle", {!root("zShuffle")})))
      .function("zSetRepeat", {"mode"}, repeat)
      .function("zCycleRepeat", {}, cycle);
}

// zShowCover(): the current song's cover picture left of its texts, or none.
Block coverFunction() {
  Block fit = Block()
      .local("side", choose(member(var("target"), "_width") > member(var("target"), "_height"),
                            member(var("target"), "_width"), member(var("target"), "_height")))
      .ifThen(!(var("side") > 0), returning())
      .setMember(var("target"), "_xscale", layout::kCoverSize * 100 / var("side"))
      .setMember(var("target"), "_yscale", layout::kCoverSize * 100 / var("side"))
      .run(call("zTextsAt", {layout::kCoverLeft + layout::kCoverSize + layout::kCoverGap}));
  Block load = Block()
      .set("zCoverUrl", var("c"))
      .local("clip", method(var("_root"), "createEmptyMovieClip", {"zCover", 1000}))
      .setMember(var("clip"), "_x", layout::kCoverLeft)
      .setMember(var("clip"), "_y", layout::kCoverTop)
      .local("listener", construct("Object"))
      .setMember(var("listener"), "onLoadInit", ::zorbe::player::function({"target"}, fit))
      .set("zCoverLoader", construct("MovieClipLoader"))
      .run(method(root("zCoverLoader"), "addListener", {var("listener")}))
      .run(method(root("zCoverLoader"), "loadClip", {var("c"), var("clip")}));
  Block none = Block()
      .set("zCoverUrl", "")
      .run(method(member(var("_root"), "zCover"), "removeMovieClip"))
      .run(call("zTextsAt", {layout::kTextsLeft}));
  Block body = Block()
      .local("c", textOr(member(root("zCovers"), root("zIndex"))))
      .ifThen(var("c") == root("zCoverUrl") && var("c") != "", returning())
      .ifElse(var("c") != "" && call("zAllowed", {var("c")}), load, none);
  // A text field's _x is the left edge of its text.
  Block textsAt = Block()
      .setMember(var(kTitleField), "_x", var("x"))
      .setMember(var(kArtistField), "_x", var("x"))
      .setMember(var(kAlbumField), "_x", var("x"))
      .setMember(var(kMessageField), "_x", var("x"));
  return Block().function("zTextsAt", {"x"}, textsAt).function("zShowCover", {}, body);
}

// zProgress(i, f): song i has loaded fraction f; shown while it is the one loading.
Block progressFunction() {
  Block show = Block()
      .set("zLoadFraction", var("f"))
      .set(kMessageText, concat({"Loading ", toInteger(var("f") * 100), " %"}));
  Block body = Block()
      .set("f", toNumber(var("f")))
      .ifThen(var("i") == root("zIndex") && root("zState") == "loading" && !call("isNaN", {var("f")}) &&
                  var("f") >= 0 && var("f") <= 1,
              show);
  return Block().function("zProgress", {"i", "f"}, body);
}

// zSeekFrame(n): to frame n of the song (kept within it), playing on or held as before;
// zSeek(f) to the frame at fraction f, zSeekBy(s) s seconds on or back.
Block seekFunctions() {
  Block frame = Block()
      .ifThen(!root("zLoaded"), returning())
      .ifThen(var("n") < 1, Block().set("n", 1))
      .ifThen(var("n") > songMember("_totalframes"), Block().set("n", songMember("_totalframes")))
      .set("zLastFrame", var("n"))
      .ifElse(root("zPlaying"), Block().run(method(song(), "gotoAndPlay", {var("n")})),
              Block().run(method(song(), "gotoAndStop", {var("n")})));
  Block fraction = Block()
      .set("f", toNumber(var("f")))
      .ifThen(!root("zLoaded") || call("isNaN", {var("f")}), returning())
      .ifThen(var("f") < 0, Block().set("f", 0))
      .ifThen(var("f") > 1, Block().set("f", 1))
      .run(call("zSeekFrame", {toInteger(var("f") * (songMember("_totalframes") - 1) + 0.5) + 1}));
  Block by = Block()
      .set("s", toNumber(var("s")))
      .ifThen(!root("zLoaded") || call("isNaN", {var("s")}), returning())
      .run(call("zSeekFrame", {songMember("_currentframe") + toInteger(var("s") * root("zFps"))}));
  return Block()
      .function("zSeekFrame", {"n"}, frame)
      .function("zSeek", {"f"}, fraction)
      .function("zSeekBy", {"s"}, by);
}

// zSetVolume(v): 0 to 100, kept for the songs that follow.
Block volumeFunction() {
  Block body = Block()
      .set("v", toNumber(var("v")))
      .ifThen(call("isNaN", {var("v")}), returning())
      .ifThen(var("v") < 0, Block().set("v", 0))
      .ifThen(var("v") > 100, Block().set("v", 100))
      .set("zVolume", toInteger(var("v") + 0.5))
      .set("zMuted", false)
      .run(call("zApplyVolume"));
  // Muting keeps the volume for unmuting; setting a volume unmutes.
  Block apply = Block()
      .setMember(var(kVolumeFill), "_xscale", root("zVolume"))
      .setMember(var(kVolumeFill), "_alpha", choose(root("zMuted"), 35, 100))
      .setMember(var(kMutedIcon), "_visible", root("zMuted"))
      .ifThen(root("zLoaded"), Block().run(method(root("zSound"), "setVolume", {choose(root("zMuted"), 0, root("zVolume"))})));
  Block mute = Block()
      .set("zMuted", choose(typeOf(var("on")) == "undefined", !root("zMuted"), var("on") == true || var("on") == 1 || var("on") == "1"))
      .run(call("zApplyVolume"));
  return Block()
      .function("zSetVolume", {"v"}, body)
      .function("zApplyVolume", {}, apply)
      .function("zMute", {"on"}, mute)
      .function("zToggleMute", {}, Block().run(call("zMute", {!root("zMuted")})));
}

// zStateText(): what zorbeState() returns.
Block stateTextFunction() {
  Expr frame = choose(root("zLoaded"), songMember("_currentframe"), 0);
  Expr frames = choose(root("zLoaded"), songMember("_totalframes"), 0);
  Block body = Block().returnValue(concat({
      "index=", root("zIndex"), "&count=", root("zCount"),
      "&title=", call("escape", {root(kTitleText)}), "&artist=", call("escape", {root(kArtistText)}),
      "&album=", call("escape", {root(kAlbumText)}), "&frame=", frame, "&frames=", frames,
      "&playing=", choose(root("zPlaying"), 1, 0), "&volume=", root("zVolume"),
      "&levels=", method(root("zLevels"), "join", {","}), "&state=", root("zState"), "&message=", call("escape", {root(kMessageText)}), "&fps=", root("zFps"),
      "&muted=", choose(root("zMuted"), 1, 0), "&shuffle=", choose(root("zShuffle"), 1, 0), "&repeat=", root("zRepeat"),
      "&upcoming=", root("zUpcoming"), "&loaded=", root("zLoadFraction"),
      "&url=", call("escape", {textOr(member(root("zUrls"), root("zIndex")))}), "&cover=", call("escape", {root("zCoverUrl")}),
  }));
  return Block().function("zStateText", {}, body);
}

// zShowSong(): the loaded song's texts, time and progress. Until the song's first frame
// has set its variables (Id3 among them), the playlist's title stays.
Block showSongFunction() {
  Block texts = Block()
      .local("t", textOr(songMember("Title")))
      .local("a", textOr(songMember("Artist")))
      .set(kTitleText, choose(var("t") == "" && var("a") == "", root("zName"), var("t")))
      .set(kArtistText, var("a"))
      .set(kAlbumText, textOr(songMember("Album")));
  Block body = Block()
      .local("cf", songMember("_currentframe"))
      .local("tf", songMember("_totalframes"))
      .ifThen(typeOf(songMember("Id3")) != "undefined", texts)
      .set(kTimeText, concat({call("zClock", {var("cf") - 1}), " / ", call("zClock", {var("tf")})}))
      .setMember(var(kProgressFill), "_xscale",
                 choose(var("tf") > 1, (var("cf") - 1) * 100 / (var("tf") - 1), 0));
  return Block().function("zShowSong", {}, body);
}

// zRefresh(): every frame, the song's texts and bands, and its end.
Block refreshFunction() {
  Block readBand = Block()
      .local("v", member(song(), concat({"s", var("k")})) | 0)
      .ifThen(var("v") < 0, Block().set("v", 0))
      .ifThen(var("v") > kFullLevel, Block().set("v", kFullLevel))
      .setMember(root("zLevels"), var("k"), var("v"));
  Block clearBand = Block().setMember(root("zLevels"), var("k"), 0);
  Block peak = Block()
      .set("zPeak", root("zPeak") * root("zPeakDecay"))
      .ifThen(root("zPeak") < kPeakFloor, Block().set("zPeak", kPeakFloor))
      .forRange("k", 0, layout::kBands,
                Block().ifThen(member(root("zLevels"), var("k")) > root("zPeak"),
                               Block().set("zPeak", member(root("zLevels"), var("k")))));
  Block loaded = Block()
      .run(call("zShowSong"))
      .local("cf", songMember("_currentframe"))
      .local("tf", songMember("_totalframes"))
      .forRange("k", 0, layout::kBands, readBand)
      .append(peak)
      .ifThen(root("zPlaying") && !root("zEnded") && var("tf") > 0 &&
                  (var("cf") >= var("tf") || var("cf") < root("zLastFrame")),
              calling("zSongEnded"))
      .set("zLastFrame", var("cf"));
  Block waiting = Block()
      .forRange("k", 0, layout::kBands, clearBand)
      .setMember(var(kProgressFill), "_xscale", 0)
      .ifThen(root("zState") == "loading" && root("zInFlight") && !root("zProgressSeen") &&
                  milliseconds() - root("zLoadStarted") > kSilentLoadMs,
              calling("zFail"))
      .ifThen(root("zState") == "error" && milliseconds() - root("zErrorAt") > kErrorPauseMs, calling("zAdvance"));
  // While paused the levels stand still, but the bars fall to nothing.
  Block drawBar = Block()
      .local("h", choose(root("zLoaded") && root("zPlaying"),
                         method(var("Math"), "sqrt", {member(root("zLevels"), var("k")) / root("zPeak")}), 0))
      .ifThen(var("h") > 1, Block().set("h", 1))
      // Kept to hundredths, so that a falling bar comes to rest at 0.
      .ifThen(var("h") < member(root("zShown"), var("k")) * kBarFall,
              Block().set("h", toInteger(member(root("zShown"), var("k")) * kBarFall * 100) / 100))
      .setMember(root("zShown"), var("k"), var("h"))
      .setMember(varNamed(concat({kBarPrefix, var("k")})), "_yscale", var("h") * 100);
  // The key shows what a click does; while a song loads to be played, that it is coming.
  Block body = Block()
      .ifElse(root("zLoaded"), loaded, waiting)
      .forRange("k", 0, layout::kBands, drawBar)
      .setMember(var(kPlayIcon), "_visible", !root("zPlaying"))
      .setMember(var(kPauseIcon), "_visible", root("zPlaying") && root("zState") != "loading")
      .setMember(var(kLoadingIcon), "_visible", root("zPlaying") && root("zState") == "loading");
  return Block().function("zRefresh", {}, body);
}

// zKey(code, shift): the player's keys, by key code, in the movie and from the page: Space
// or K play/pause, the arrows seek 5 s (with Shift, or P and N: previous and next song),
// up and down change the volume, M mutes. True when the key is one of them.
Block keyFunction() {
  Block body = Block()
      .set("shift", var("shift") == true || var("shift") == 1)
      .ifThen(var("c") == 32 || var("c") == 75, calling("zToggle").returnValue(true))
      .ifThen(var("c") == 80 || (var("c") == 37 && var("shift")), calling("zPrevious").returnValue(true))
      .ifThen(var("c") == 78 || (var("c") == 39 && var("shift")), calling("zNext").returnValue(true))
      .ifThen(var("c") == 37, calling("zSeekBy", {-kSeekStepSeconds}).returnValue(true))
      .ifThen(var("c") == 39, calling("zSeekBy", {kSeekStepSeconds}).returnValue(true))
      .ifThen(var("c") == 38, calling("zSetVolume", {root("zVolume") + kVolumeStep}).returnValue(true))
      .ifThen(var("c") == 40, calling("zSetVolume", {root("zVolume") - kVolumeStep}).returnValue(true))
      .ifThen(var("c") == 77, calling("zToggleMute").returnValue(true))
      .returnValue(false);
  return Block().function("zKey", {"c", "shift"}, body);
}

Block keyListener() {
  Block onKey = Block().run(call("zKey", {method(var("Key"), "getCode"), method(var("Key"), "isDown", {16})}));
  return Block()
      .set("zKeys", construct("Object"))
      .setMember(root("zKeys"), "onKeyDown", ::zorbe::player::function({}, onKey))
      .run(method(var("Key"), "addListener", {root("zKeys")}));
}

// The page script API: methods of the player element.
Block pageApi() {
  Block api;
  const std::pair<const char*, const char*> callbacks[] = {
      {"zorbePlay", "zPlay"},         {"zorbePause", "zPause"},     {"zorbeNext", "zNext"},
      {"zorbePrevious", "zPrevious"}, {"zorbeSeek", "zSeek"},       {"zorbeVolume", "zSetVolume"},
      {"zorbeState", "zStateText"},   {"zorbeGo", "zGo"},           {"zorbeMute", "zMute"},
      {"zorbeShuffle", "zSetShuffle"}, {"zorbeRepeat", "zSetRepeat"}, {"zorbeKey", "zKey"},
      {"zorbeProgress", "zProgress"},
  };
  for (const auto& [name, function] : callbacks)
    api.run(method(externalInterface(), "addCallback", {name, nullValue(), var(function)}));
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
      .set("zUrls", method(var("playlist"), "split", {"|"}))
      .set("zTitles", construct("Array"))
      .set("zCovers", construct("Array"));
  return Block()
      .set("zUrls", array(std::move(urls)))
      .set("zTitles", array(std::move(titles)))
      .set("zCovers", array(std::move(covers)))
      .ifThen(typeOf(var("playlist")) == "string" && var("playlist") != "", fromFlashVars)
      .set("zCount", member(root("zUrls"), "length"))
      .set("zLevels", array(std::vector<Expr>(layout::kBands, Expr(0))))
      .set("zShown", array(std::vector<Expr>(layout::kBands, Expr(0))));
}

// What the page's address and the visitor's last visit ask for: the first song (1-based)
// and a time in it, the volume, mute, shuffle and repeat. Repeat defaults to what loop says.
Block startingFlashVars() {
  Block startAt = Block()
      .local("first", toInteger(toNumber(var("song"))) - 1)
      .ifThen(var("first") >= 0 && var("first") < root("zCount"), Block().set("zIndex", var("first")))
      .local("t", toNumber(var("t")))
      .ifThen(var("t") > 0, Block().set("zStartAt", var("t")));
  Block volume = Block()
      .local("v", toNumber(var("volume")))
      .ifThen(!call("isNaN", {var("v")}) && var("v") >= 0 && var("v") <= 100,
              Block().set("zVolume", toInteger(var("v") + 0.5)));
  return Block()
      .set("zRepeat", choose(var("loop") == "0", "off", "all"))
      .ifThen(var("repeat") == "off" || var("repeat") == "all" || var("repeat") == "one", Block().set("zRepeat", var("repeat")))
      .set("zShuffle", var("shuffle") == "1")
      .set("zMuted", var("muted") == "1")
      .set("zHistory", construct("Array"))
      .set("zStartAt", 0)
      .append(startAt)
      .append(volume);
}

}  // namespace

Block setupScript(const std::vector<PlayerSong>& songs, int fps) {
  Block state = Block()
      .set("zReady", true)
      .set("zFps", fps)
      .append(playlist(songs))
      .set("zPlaying", !(var("autoplay") == "0"))
      .set("zIndex", 0)
      .set("zVolume", 100)
      .set("zUpcoming", -1)
      .set("zLoadFraction", -1)
      .set("zPeak", kPeakFloor)
      .set("zPeakDecay", method(var("Math"), "pow", {kPeakKept, Expr(1) / fps}))
      .set("zCoverUrl", "")
      .append(startingFlashVars())
      .set("zToken", 0)
      .set("zLoaded", false)
      .set("zEnded", false)
      .set("zInFlight", false)
      .set("zPending", false)
      .set("zFailures", 0)
      .set("zLastFrame", 0)
      .set("zState", "loading")
      .set(kMessageText, "");
  // The same for every player: built once.
  static const Block functions = Block()
      .append(fileNameFunction())
      .append(allowedFunction())
      .append(titleOfFunction())
      .append(clockFunction())
      .append(chooseNextFunction())
      .append(loadFunction())
      .append(startFunction())
      .append(settleFunction())
      .append(startedFunction())
      .append(failFunctions())
      .append(eventFunctions())
      .append(advanceFunction())
      .append(rememberFunction())
      .append(songEndedFunction())
      .append(transportFunctions())
      .append(modeFunctions())
      .append(coverFunction())
      .append(progressFunction())
      .append(seekFunctions())
      .append(volumeFunction())
      .append(keyFunction())
      .append(stateTextFunction())
      .append(showSongFunction())
      .append(refreshFunction());
  Block emptyList = Block()
      .set("zState", "stopped")
      .set("zPlaying", false)
      .set(kMessageText, "The playlist is empty");
  Block once = Block()
      .append(state)
      .append(functions)
      .run(call("zApplyVolume"))
      .run(call("zShowModes"))
      .append(keyListener())
      .append(pageApi())
      .setMember(var("_root"), "onEnterFrame", var("zRefresh"))
      .ifElse(root("zCount") > 0, calling("zLoad", {root("zIndex")}), emptyList)
      .run(call("zRefresh"));
  // Frame 1 runs again whenever the timeline comes back to it.
  return Block().ifThen(!(var("zReady") == true), once);
}

Block endOfSongScript(int idleFrameIndex) {
  return Block().run(call("zSongEnded")).gotoFrame(idleFrameIndex).action(Action::Stop);
}

Block buttonScript(const std::string& function, std::vector<Expr> arguments) {
  return calling(function, std::move(arguments));
}

Expr mouseFraction(int leftPixels, int widthPixels) {
  return (var("_xmouse") - leftPixels) / widthPixels;
}

}  // namespace zorbe::player
