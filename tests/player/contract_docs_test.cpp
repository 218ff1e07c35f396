// docs/player.md against the contract between the player movie and its page
// (player/player_contract.h): the Script API table lists exactly the contract's methods with
// their parameters, the zorbeState() keys are the contract's fields in order, the events and
// their handlers are the contract's, and the Keys line names every key.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "player/player_contract.h"
#include "support/process.h"

namespace zorbe::player {
namespace {

const std::string& manual() {
  static const std::string text = test::readFile(std::string(ZORBE_SOURCE_DIR) + "/docs/player.md");
  return text;
}

// From the line that starts with `start` up to the next line that starts with `end`.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find("\n" + start);
  if (from == std::string::npos) return {};
  const std::size_t to = text.find("\n" + end, from + 1);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

const std::string& scriptApi() {
  static const std::string section = between(manual(), "## Script API", "## ");
  return section;
}

TEST(ContractDocs, TheMethodTableListsTheContractsMethods) {
  ASSERT_FALSE(scriptApi().empty()) << "docs/player.md has no Script API section";
  std::set<std::string> documented;
  for (const std::string& row : matches(scriptApi(), "\n(\\| `zorbe[^\n]*)"))
    for (const std::string& call : matches(row.substr(0, row.find(" | ")), "`(zorbe[A-Za-z]+\\([^)]*\\))`"))
      documented.insert(call);
  std::set<std::string> contract;
  for (const contract::MethodRow& method : contract::kMethods) {
    std::string call = std::string(method.name) + "(";
    for (std::size_t n = 0; n < contract::parameterCount(method); ++n)
      call += (n > 0 ? ", " : "") + std::string(method.parameters[n].name);
    contract.insert(call + ")");
  }
  EXPECT_EQ(documented, contract);
}

TEST(ContractDocs, TheStateKeysAreTheContractsFieldsInOrder) {
  std::string keys = between(scriptApi(), "`zorbeState()` keys:", "```");
  keys = keys.substr(0, keys.find("Texts are"));
  ASSERT_FALSE(keys.empty()) << "docs/player.md lists no zorbeState() keys";
  // What a key holds is said in parentheses; the keys are the words in backquotes outside them.
  keys = std::regex_replace(keys.substr(keys.find("keys:")), std::regex("\\([^)]*\\)"), "");
  std::vector<std::string> contract;
  for (const contract::FieldRow& field : contract::kFields) contract.emplace_back(field.key);
  EXPECT_EQ(matches(keys, "`([a-z]+)`"), contract);
}

TEST(ContractDocs, TheEventsAndTheirHandlersAreTheContracts) {
  const std::string events = between(scriptApi(), "When the page defines a function", "## ");
  ASSERT_FALSE(events.empty()) << "docs/player.md says nothing of zorbeEvent";
  const std::vector<std::string> kinds = matches(events, "`\"([a-z]+)\"`");
  std::set<std::string> contract;
  for (const contract::EventRow& event : contract::kEvents) contract.insert(std::string(event.kind));
  EXPECT_EQ(std::set<std::string>(kinds.begin(), kinds.end()), contract);
  for (std::string_view handler : {contract::kPageHandler, contract::kScriptHandler})
    EXPECT_NE(events.find("`" + std::string(handler)), std::string::npos) << handler;
}

TEST(ContractDocs, TheKeysLineNamesEveryKey) {
  const std::string keys = between(manual(), "- **Keys**", "- **");
  ASSERT_FALSE(keys.empty()) << "docs/player.md has no Keys line";
  // A key's name stands alone: no letter beside it.
  const auto named = [&](std::string_view key) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (std::size_t at = keys.find(key); at != std::string::npos; at = keys.find(key, at + 1))
      if (!letter(keys[at - 1]) && (at + key.size() == keys.size() || !letter(keys[at + key.size()]))) return true;
    return false;
  };
  for (const contract::KeyRow& key : contract::kKeys) EXPECT_TRUE(named(key.key)) << key.key;
}

}  // namespace
}  // namespace zorbe::player
