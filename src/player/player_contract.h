// What the player movie and the page around it say to each other, one table for each part:
// the methods the movie gives the player element, the fields of its state, the events it
// tells the page and the keys it takes. The movie's script is built from these tables
// (player_script.cpp), the page's script is completed from them (player_page.cpp: each
// ZORBE.… name in page/js/ stands for an entry), and docs/player.md lists them
// (tests/player/contract_docs_test.cpp holds it to them). An entry one side lacks stops the
// build: a method or event the movie does not define or the page does not use, a name the
// page uses that no table has.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zorbe::player::contract {

// ---- Methods of the player element (ExternalInterface callbacks), in the order the movie adds them.
enum class Method { Play, Pause, Next, Previous, Seek, Volume, State, Go, Mute, Shuffle, Repeat, Key, Progress };

struct Parameter {
  std::string_view name;   // as the page and docs/player.md call it
  std::string_view local;  // as the movie's function calls it
};

struct MethodRow {
  Method method;
  std::string_view name;      // the player element's method
  std::string_view function;  // the movie's function behind it
  std::array<Parameter, 2> parameters = {};  // the first `name`-less one ends the list
};

inline constexpr MethodRow kMethods[] = {
    {Method::Play, "zorbePlay", "zPlay"},
    {Method::Pause, "zorbePause", "zPause"},
    {Method::Next, "zorbeNext", "zNext"},
    {Method::Previous, "zorbePrevious", "zPrevious"},
    {Method::Seek, "zorbeSeek", "zSeek", {{{"fraction", "f"}}}},
    {Method::Volume, "zorbeVolume", "zSetVolume", {{{"v", "v"}}}},
    {Method::State, "zorbeState", "zStateText"},
    {Method::Go, "zorbeGo", "zGo", {{{"index", "i"}}}},
    {Method::Mute, "zorbeMute", "zMute", {{{"on", "on"}}}},
    {Method::Shuffle, "zorbeShuffle", "zSetShuffle", {{{"on", "on"}}}},
    {Method::Repeat, "zorbeRepeat", "zSetRepeat", {{{"mode", "mode"}}}},
    {Method::Key, "zorbeKey", "zKey", {{{"keyCode", "c"}, {"shift", "shift"}}}},
    {Method::Progress, "zorbeProgress", "zProgress", {{{"index", "i"}, {"fraction", "f"}}}},
};

// ---- Fields of zorbeState(): key=value pairs joined by "&", in this order.
enum class Field {
  Index, Count, Title, Artist, Album, Frame, Frames, Playing, Volume, Levels,
  State, Message, Fps, Muted, Shuffle, Repeat, Upcoming, Loaded, Url, Cover, Time,
};

enum class Form {
  Number,  // a number; the page reads it as one
  Flag,    // 0 or 1; likewise
  Text,    // any text, URL-encoded
  Word,    // a word or list the movie makes, as it is
};

struct FieldRow {
  Field field;
  std::string_view key;
  Form form;
};

inline constexpr FieldRow kFields[] = {
    {Field::Index, "index", Form::Number},     {Field::Count, "count", Form::Number},
    {Field::Title, "title", Form::Text},       {Field::Artist, "artist", Form::Text},
    {Field::Album, "album", Form::Text},       {Field::Frame, "frame", Form::Number},
    {Field::Frames, "frames", Form::Number},   {Field::Playing, "playing", Form::Flag},
    {Field::Volume, "volume", Form::Number},   {Field::Levels, "levels", Form::Word},
    {Field::State, "state", Form::Word},       {Field::Message, "message", Form::Text},
    {Field::Fps, "fps", Form::Number},         {Field::Muted, "muted", Form::Flag},
    {Field::Shuffle, "shuffle", Form::Flag},   {Field::Repeat, "repeat", Form::Word},
    {Field::Upcoming, "upcoming", Form::Number}, {Field::Loaded, "loaded", Form::Number},
    {Field::Url, "url", Form::Text},           {Field::Cover, "cover", Form::Text},
    {Field::Time, "time", Form::Text},
};

// ---- Events: the movie calls the page's handler with the kind and the song's index.
inline constexpr std::string_view kPageHandler = "zorbePageEvent";  // the page this program wrote
inline constexpr std::string_view kScriptHandler = "zorbeEvent";    // a script of the site's own, if defined

enum class Event { Loading, Song, Error };

struct EventRow {
  Event event;
  std::string_view kind;
  bool toScripts;  // also to kScriptHandler
};

inline constexpr EventRow kEvents[] = {
    {Event::Loading, "loading", false},
    {Event::Song, "song", true},
    {Event::Error, "error", true},
};

// ---- Keys, by key code, in the movie and anywhere on the page. The movie tries the
// actions in this order, so a shifted key's action comes before its plain one.
enum class KeyAction { None, Toggle, Previous, Next, SeekBack, SeekForward, VolumeUp, VolumeDown, Mute };

struct KeyActionRow {
  KeyAction action;
  std::string_view name;
};

inline constexpr KeyActionRow kKeyActions[] = {
    {KeyAction::Toggle, "toggle"},         {KeyAction::Previous, "previous"},
    {KeyAction::Next, "next"},             {KeyAction::SeekBack, "seekBack"},
    {KeyAction::SeekForward, "seekForward"}, {KeyAction::VolumeUp, "volumeUp"},
    {KeyAction::VolumeDown, "volumeDown"}, {KeyAction::Mute, "mute"},
};

struct KeyRow {
  int code;
  std::string_view key;  // as docs/player.md names it (UTF-8)
  KeyAction plain;
  KeyAction shifted = KeyAction::None;  // with Shift held, when it differs
};

inline constexpr KeyRow kKeys[] = {
    {32, "Space", KeyAction::Toggle},
    {75, "K", KeyAction::Toggle},
    {37, "\u2190", KeyAction::SeekBack, KeyAction::Previous},
    {39, "\u2192", KeyAction::SeekForward, KeyAction::Next},
    {80, "P", KeyAction::Previous},
    {78, "N", KeyAction::Next},
    {38, "\u2191", KeyAction::VolumeUp},
    {40, "\u2193", KeyAction::VolumeDown},
    {77, "M", KeyAction::Mute},
};

// ---- Look-ups. Each table is in the order of its enumeration, so a row is found by index.
template <typename Table, typename IdOf>
constexpr bool inOrder(const Table& table, IdOf idOf, int first = 0) {
  for (const auto& entry : table)
    if (static_cast<int>(idOf(entry)) != first++) return false;
  return true;
}
static_assert(inOrder(kMethods, [](const MethodRow& r) { return r.method; }));
static_assert(inOrder(kFields, [](const FieldRow& r) { return r.field; }));
static_assert(inOrder(kEvents, [](const EventRow& r) { return r.event; }));
static_assert(inOrder(kKeyActions, [](const KeyActionRow& r) { return r.action; }, 1));

constexpr const MethodRow& row(Method method) { return kMethods[static_cast<std::size_t>(method)]; }
constexpr const FieldRow& row(Field field) { return kFields[static_cast<std::size_t>(field)]; }
constexpr const EventRow& row(Event event) { return kEvents[static_cast<std::size_t>(event)]; }
constexpr const KeyActionRow& row(KeyAction action) { return kKeyActions[static_cast<std::size_t>(action) - 1]; }

constexpr std::size_t parameterCount(const MethodRow& method) {
  std::size_t n = 0;
  while (n < method.parameters.size() && !method.parameters[n].name.empty()) ++n;
  return n;
}

}  // namespace zorbe::player::contract
