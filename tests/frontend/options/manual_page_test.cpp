// The manual page against the program it describes: every option of the usage text and
// every CGI key the request parser takes are documented, nothing else is, and the page is
// clean roff.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "frontend/options/options.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str());
  return found;
}

// The lines of the page between ".SH name" and the next section heading.
std::string section(const std::string& page, const std::string& name) {
  const std::size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const std::string& manualPage() {
  static const std::string page = test::readFile(ZORBE_MAN_PAGE);
  return page;
}

// The option table drives the usage text and the request parser; the page must name
// exactly its options and keys.
TEST(ManualPage, DocumentsExactlyTheOptionsOfTheUsageText) {
  std::set<std::string> usage = {"--help", "-h", "--version"};
  for (const OptionRow& row : optionTable())
    if (row.commandLineName != nullptr) usage.insert(row.commandLineName);
  // Each option heads a tagged paragraph: ".TP" then ".BI \-name ..." or ".BR \-\-a ", " \-b".
  std::string options = section(manualPage(), "OPTIONS");
  options = std::regex_replace(options, std::regex(R"(\\-)"), "-");
  std::set<std::string> documented = matches(options, R"(\n\.TP\n\.B[IR]? (-[-a-z0-9]+))");
  documented.merge(matches(options, R"(\n\.TP\n\.BR -[-a-z0-9]+ ", " (-[-a-z0-9]+))"));
  EXPECT_EQ(documented, usage) << "the OPTIONS section and the option table differ";

  const test::ProcessResult help = test::runProcess(test::programPath(), {"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  for (const std::string& option : usage) {
    if (option.rfind("--", 0) == 0 || option == "-h") continue;
    EXPECT_NE(help.out.find("\n\t" + option + " "), std::string::npos) << option << " is missing from --help";
  }
}

TEST(ManualPage, DocumentsExactlyTheCgiKeys) {
  std::set<std::string> keys;
  for (const OptionRow& row : optionTable())
    if (row.cgiKey != nullptr) keys.insert(row.cgiKey);
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(matches(section(manualPage(), "CGI"), R"(\n\.BI ([a-z0-9]+)= )"), keys);
}

TEST(ManualPage, IsCleanRoff) {
  ZORBE_REQUIRE_TOOL("mandoc");
  const test::ProcessResult lint = test::runProcess("mandoc", {"-T", "lint", "-W", "all", ZORBE_MAN_PAGE});
  EXPECT_EQ(lint.exitStatus, 0);
  EXPECT_EQ(lint.out + lint.err, "");
}

}  // namespace
}  // namespace zorbe
