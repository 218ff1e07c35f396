#include "player/page_script.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "player/player_contract.h"
#include "player_page_files.h"

namespace zorbe::player {
namespace {

// The page's script, by concern, in the order it runs inside one closure (the template
// holds the closure); each part keeps the blank line that ends it.
constexpr std::string_view kScriptParts[] = {
    page_files::file("js/base.js"),        page_files::file("js/storage.js"),
    page_files::file("js/songs.js"),       page_files::file("js/api.js"),
    page_files::file("js/list.js"),        page_files::file("js/served.js"),
    page_files::file("js/state.js"),       page_files::file("js/fetch_ahead.js"),
    page_files::file("js/flash_vars.js"),  page_files::file("js/now_playing.js"),
    page_files::file("js/controls.js"),    page_files::file("js/media_session.js"),
    page_files::file("js/keys.js"),        page_files::file("js/runtime.js"),
};

// ---- The contract in the page's script. A ZORBE.… name in page/js/ stands for an entry of
// player_contract.h and is filled in as the script is put together:
//   ZORBE.method.seek        'zorbeSeek'      a method's name as a string (the name less "zorbe")
//   ZORBE.methodName.state   zorbeState       the same as a bare name, after a dot
//   ZORBE.handler.page       zorbePageEvent   the page's event handler, a bare name
//   ZORBE.event.song         'song'           an event's kind
//   ZORBE.key.seekBack       37               the code of the first key that does the action
//   ZORBE.numberFields       ['index', …]     the state fields the page reads as numbers
//   ZORBE.keyCodes           { 32: 1, … }     the codes of every key
// The build stops on a name that is none of these, a method or event the page does not use,
// a contract name written out instead, and a state key (state.key, lastState.key) that is
// not a field of the contract.
enum class MarkKind { Unknown, Method, MethodName, PageHandler, Event, Key, NumberFields, KeyCodes };

struct Mark {
  MarkKind kind = MarkKind::Unknown;
  std::size_t index = 0;   // the row of its table
  std::size_t length = 0;  // of the name in the script
};

constexpr std::string_view kMarkStart = "ZORBE.";

constexpr bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'; }

// "zorbeSeek" is "seek" in a mark.
constexpr bool isShortName(std::string_view name, std::string_view mark) {
  constexpr std::string_view kPrefix = "zorbe";
  return name.starts_with(kPrefix) && mark.size() == name.size() - kPrefix.size() && !mark.empty() &&
         mark[0] == name[kPrefix.size()] - 'A' + 'a' && mark.substr(1) == name.substr(kPrefix.size() + 1);
}

template <typename Table, typename Matches>
constexpr Mark find(MarkKind kind, const Table& table, Matches matches, std::size_t length) {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (matches(table[i])) return {kind, i, length};
  return {MarkKind::Unknown, 0, length};
}

// The mark at the start of `text`, which starts with kMarkStart.
constexpr Mark markAt(std::string_view text) {
  std::size_t end = kMarkStart.size();
  while (end < text.size() && isNameChar(text[end])) ++end;
  const std::string_view name = text.substr(kMarkStart.size(), end - kMarkStart.size());
  const auto after = [&](std::string_view group) {
    return name.starts_with(group) ? name.substr(group.size()) : std::string_view();
  };
  using namespace contract;
  if (const std::string_view method = after("method."); !method.empty())
    return find(MarkKind::Method, kMethods, [&](const MethodRow& r) { return isShortName(r.name, method); }, end);
  if (const std::string_view method = after("methodName."); !method.empty())
    return find(MarkKind::MethodName, kMethods, [&](const MethodRow& r) { return isShortName(r.name, method); }, end);
  if (const std::string_view kind = after("event."); !kind.empty())
    return find(MarkKind::Event, kEvents, [&](const EventRow& r) { return r.kind == kind; }, end);
  if (const std::string_view action = after("key."); !action.empty()) {
    const Mark named = find(MarkKind::Key, kKeyActions, [&](const KeyActionRow& r) { return r.name == action; }, end);
    if (named.kind == MarkKind::Unknown) return named;
    return find(MarkKind::Key, kKeys, [&](const KeyRow& r) { return r.plain == kKeyActions[named.index].action; }, end);
  }
  if (name == "handler.page") return {MarkKind::PageHandler, 0, end};
  if (name == "numberFields") return {MarkKind::NumberFields, 0, end};
  if (name == "keyCodes") return {MarkKind::KeyCodes, 0, end};
  return {MarkKind::Unknown, 0, end};
}

template <typename Visit>
constexpr void forEachMark(Visit visit) {
  for (std::string_view part : kScriptParts)
    for (std::size_t at = part.find(kMarkStart); at != std::string_view::npos; at = part.find(kMarkStart, at + 1))
      visit(markAt(part.substr(at)));
}

constexpr bool everyMarkKnown() {
  bool known = true;
  forEachMark([&](const Mark& mark) { known = known && mark.kind != MarkKind::Unknown; });
  return known;
}

constexpr bool usesEveryMethodAndEvent() {
  bool methods[std::size(contract::kMethods)] = {};
  bool events[std::size(contract::kEvents)] = {};
  forEachMark([&](const Mark& mark) {
    if (mark.kind == MarkKind::Method || mark.kind == MarkKind::MethodName) methods[mark.index] = true;
    if (mark.kind == MarkKind::Event) events[mark.index] = true;
  });
  return std::find(std::begin(methods), std::end(methods), false) == std::end(methods) &&
         std::find(std::begin(events), std::end(events), false) == std::end(events);
}

// Names of the form zorbeName in the script are the page's own; the contract's come through marks.
constexpr bool writesNoContractName() {
  constexpr std::string_view kOwn[] = {"zorbeConfig", "zorbeStart", "zorbeMissing"};
  for (std::string_view part : kScriptParts) {
    for (std::size_t at = part.find("zorbe"); at != std::string_view::npos; at = part.find("zorbe", at + 1)) {
      std::size_t end = at + 5;
      if (end == part.size() || part[end] < 'A' || part[end] > 'Z') continue;
      while (end < part.size() && isNameChar(part[end]) && part[end] != '.') ++end;
      bool own = false;
      for (std::string_view name : kOwn) own = own || part.substr(at, end - at) == name;
      if (!own) return false;
    }
  }
  return true;
}

// What the page reads of the state (state.key, lastState.key) are the contract's fields.
constexpr bool readsOnlyStateFields() {
  const auto identifier = [](char c) { return isNameChar(c) && c != '.'; };
  for (std::string_view part : kScriptParts) {
    for (std::string_view object : {std::string_view("state."), std::string_view("lastState.")}) {
      for (std::size_t at = part.find(object); at != std::string_view::npos; at = part.find(object, at + 1)) {
        if (at > 0 && (identifier(part[at - 1]) || part[at - 1] == '_' || part[at - 1] == '$')) continue;
        std::size_t end = at + object.size();
        while (end < part.size() && identifier(part[end])) ++end;
        const std::string_view key = part.substr(at + object.size(), end - at - object.size());
        bool field = false;
        for (const contract::FieldRow& row : contract::kFields) field = field || row.key == key;
        if (!field) return false;
      }
    }
  }
  return true;
}

static_assert(everyMarkKnown(), "a ZORBE. name in the page's script that the contract does not have");
static_assert(usesEveryMethodAndEvent(), "a method or event of the contract that the page's script does not use");
static_assert(writesNoContractName(), "a zorbe name in the page's script that is not a ZORBE. mark");
static_assert(readsOnlyStateFields(), "a state key the page's script reads that the contract does not have");

std::string quoted(std::string_view text) {
  std::string result(1, '\'');
  result.append(text).push_back('\'');
  return result;
}

std::string markText(const Mark& mark) {
  using namespace contract;
  switch (mark.kind) {
    case MarkKind::Method: return quoted(kMethods[mark.index].name);
    case MarkKind::MethodName: return std::string(kMethods[mark.index].name);
    case MarkKind::PageHandler: return std::string(kPageHandler);
    case MarkKind::Event: return quoted(kEvents[mark.index].kind);
    case MarkKind::Key: return std::to_string(kKeys[mark.index].code);
    case MarkKind::NumberFields: {
      std::string list;
      for (const FieldRow& field : kFields)
        if (field.form == Form::Number || field.form == Form::Flag) list += (list.empty() ? "" : ", ") + quoted(field.key);
      return "[" + list + "]";
    }
    case MarkKind::KeyCodes: {
      std::string codes;
      for (const KeyRow& key : kKeys) codes += (codes.empty() ? "" : ", ") + std::to_string(key.code) + ": 1";
      return "{ " + codes + " }";
    }
    case MarkKind::Unknown: break;
  }
  throw std::logic_error("an unknown mark in the page's script");
}

}  // namespace

const std::string& pageScript() {
  static const std::string script = [] {
    std::string joined;
    for (std::string_view part : kScriptParts) {
      std::size_t at = 0;
      for (std::size_t mark = part.find(kMarkStart); mark != std::string_view::npos; mark = part.find(kMarkStart, at)) {
        const Mark found = markAt(part.substr(mark));
        joined.append(part.substr(at, mark - at)).append(markText(found));
        at = mark + found.length;
      }
      joined.append(part.substr(at));
    }
    return joined;
  }();
  return script;
}

}  // namespace zorbe::player
