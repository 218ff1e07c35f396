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

// zLoad(i): makes song i the current one and loads it, or queues it behind a load in flight.
Block loadFunction() {
  Block body = Block()
      .set("zIndex", var("i"))
      .set("zLoaded", false)
      .set("zEnded", false)
      .set("zState", "loading")
      .set(kMessageText, "")
      .set("zName", call("zFileName", {member(root("zUrls"), var("i"))}))
      .set(kTitleText, call("zTitleOf", {var("i")}))
      .set(kArtistText, "")
      .set(kAlbumText, "")
      .set(kTimeText, "0:00 / 0:00")
      .set(kSongText, concat({var("i") + 1, " / ", root("zCount")}))
      .run(method(song(), "stop"))  // the old song falls silent at once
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
      .setMember(var("listener"), "onLoadProgress", member(var("listener"), "onLoadStart"))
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
      .set("zSound", construct("Sound", {song()}))
      .run(method(root("zSound"), "setVolume", {root("zVolume")}))
      .ifElse(root("zPlaying"), Block().run(method(song(), "play")), Block().run(method(song(), "stop")))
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

// zEvent(kind): tells the page, when it defines zorbeEvent.
Block eventFunction() {
  Expr externalInterface = member(member(var("flash"), "external"), "ExternalInterface");
  Block body = Block().run(method(externalInterface, "call", {"zorbeEvent", var("kind"), root("zIndex")}));
  return Block().function("zEvent", {"kind"}, body);
}

// zAdvance(): after a song's end or failure, the next song, or the end of the list.
Block advanceFunction() {
  Block endOfList = Block()
      .set("zState", "ended")
      .set("zPlaying", false)
      .set(kMessageText, "End of the list");
  Block body = Block().ifElse(
      root("zIndex") + 1 < root("zCount"), calling("zLoad", {root("zIndex") + 1}),
      Block().ifElse(root("zLoop"), calling("zLoad", {0}), endOfList));
  return Block().function("zAdvance", {}, body);
}

// zSongEnded(): once per song, whichever way its end is seen.
Block songEndedFunction() {
  Block body = Block().ifThen(root("zLoaded") && !root("zEnded"), Block().set("zEnded", true).run(call("zAdvance")));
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
  Block next = Block().ifThen(root("zCount") > 0, calling("zLoad", {(root("zIndex") + 1) % root("zCount")}));
  Block previous = Block().ifThen(root("zCount") > 0,
                                  calling("zLoad", {(root("zIndex") + root("zCount") - 1) % root("zCount")}));
  return Block()
      .function("zPlay", {}, play)
      .function("zPause", {}, pause)
      .function("zToggle", {}, toggle)
      .function("zNext", {}, next)
      .function("zPrevious", {}, previous);
}

// zSeek(f): to the frame at fraction f of the song, playing on or held as before.
Block seekFunction() {
  Block body = Block()
      .set("f", toNumber(var("f")))
      .ifThen(!root("zLoaded") || call("isNaN", {var("f")}), returning())
      .ifThen(var("f") < 0, Block().set("f", 0))
      .ifThen(var("f") > 1, Block().set("f", 1))
      .local("n", toInteger(var("f") * (songMember("_totalframes") - 1) + 0.5) + 1)
      .set("zLastFrame", var("n"))
      .ifElse(root("zPlaying"), Block().run(method(song(), "gotoAndPlay", {var("n")})),
              Block().run(method(song(), "gotoAndStop", {var("n")})));
  return Block().function("zSeek", {"f"}, body);
}

// zSetVolume(v): 0 to 100, kept for the songs that follow.
Block volumeFunction() {
  Block body = Block()
      .set("v", toNumber(var("v")))
      .ifThen(call("isNaN", {var("v")}), returning())
      .ifThen(var("v") < 0, Block().set("v", 0))
      .ifThen(var("v") > 100, Block().set("v", 100))
      .set("zVolume", toInteger(var("v") + 0.5))
      .setMember(var(kVolumeFill), "_xscale", root("zVolume"))
      .ifThen(root("zLoaded"), Block().run(method(root("zSound"), "setVolume", {root("zVolume")})));
  return Block().function("zSetVolume", {"v"}, body);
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
  Block loaded = Block()
      .run(call("zShowSong"))
      .local("cf", songMember("_currentframe"))
      .local("tf", songMember("_totalframes"))
      .forRange("k", 0, layout::kBands, readBand)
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
  Block drawBar = Block().setMember(varNamed(concat({kBarPrefix, var("k")})), "_yscale",
                                    member(root("zLevels"), var("k")) * 100 / kFullLevel);
  Block body = Block()
      .ifElse(root("zLoaded"), loaded, waiting)
      .forRange("k", 0, layout::kBands, drawBar)
      .setMember(var(kPlayIcon), "_visible", !root("zPlaying"))
      .setMember(var(kPauseIcon), "_visible", root("zPlaying"));
  return Block().function("zRefresh", {}, body);
}

// Space toggles pause; the left and right arrows go to the previous and next song.
Block keyListener() {
  Block onKey = Block()
      .local("c", method(var("Key"), "getCode"))
      .ifThen(var("c") == 32, calling("zToggle"))
      .ifThen(var("c") == 37, calling("zPrevious"))
      .ifThen(var("c") == 39, calling("zNext"));
  return Block()
      .set("zKeys", construct("Object"))
      .setMember(root("zKeys"), "onKeyDown", ::zorbe::player::function({}, onKey))
      .run(method(var("Key"), "addListener", {root("zKeys")}));
}

// The page script API: methods of the player element.
Block pageApi() {
  Expr externalInterface = member(member(var("flash"), "external"), "ExternalInterface");
  Block api;
  const std::pair<const char*, const char*> callbacks[] = {
      {"zorbePlay", "zPlay"},         {"zorbePause", "zPause"},     {"zorbeNext", "zNext"},
      {"zorbePrevious", "zPrevious"}, {"zorbeSeek", "zSeek"},       {"zorbeVolume", "zSetVolume"},
      {"zorbeState", "zStateText"},
  };
  for (const auto& [name, function] : callbacks)
    api.run(method(externalInterface, "addCallback", {name, nullValue(), var(function)}));
  return api;
}

// The playlist the converter wrote, or the one FlashVars give (URLs only).
Block playlist(const std::vector<PlayerSong>& songs) {
  std::vector<Expr> urls;
  std::vector<Expr> titles;
  for (const PlayerSong& s : songs) {
    urls.emplace_back(s.url);
    titles.emplace_back(s.title);
  }
  Block fromFlashVars = Block()
      .set("zUrls", method(var("playlist"), "split", {"|"}))
      .set("zTitles", construct("Array"));
  std::vector<Expr> zeros(layout::kBands, Expr(0));
  return Block()
      .set("zUrls", array(std::move(urls)))
      .set("zTitles", array(std::move(titles)))
      .ifThen(typeOf(var("playlist")) == "string" && var("playlist") != "", fromFlashVars)
      .set("zCount", member(root("zUrls"), "length"))
      .set("zLevels", array(std::move(zeros)));
}

}  // namespace

Block setupScript(const std::vector<PlayerSong>& songs, int fps) {
  Block state = Block()
      .set("zReady", true)
      .set("zFps", fps)
      .append(playlist(songs))
      .set("zPlaying", !(var("autoplay") == "0"))
      .set("zLoop", !(var("loop") == "0"))
      .set("zIndex", 0)
      .set("zVolume", 100)
      .set("zToken", 0)
      .set("zLoaded", false)
      .set("zEnded", false)
      .set("zInFlight", false)
      .set("zPending", false)
      .set("zFailures", 0)
      .set("zLastFrame", 0)
      .set("zState", "loading")
      .set(kMessageText, "");
  Block functions = Block()
      .append(fileNameFunction())
      .append(allowedFunction())
      .append(titleOfFunction())
      .append(clockFunction())
      .append(loadFunction())
      .append(startFunction())
      .append(settleFunction())
      .append(startedFunction())
      .append(failFunctions())
      .append(eventFunction())
      .append(advanceFunction())
      .append(songEndedFunction())
      .append(transportFunctions())
      .append(seekFunction())
      .append(volumeFunction())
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
      .setMember(var(kVolumeFill), "_xscale", 100)
      .append(keyListener())
      .append(pageApi())
      .setMember(var("_root"), "onEnterFrame", var("zRefresh"))
      .ifElse(root("zCount") > 0, calling("zLoad", {0}), emptyList)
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
