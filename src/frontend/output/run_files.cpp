#include "frontend/output/run_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "frontend/platform/platform.h"

namespace zorbe {
namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(const std::string& name) {
  const std::optional<platform::FileStamp> stamp = platform::fileStamp(name);
  if (!stamp) return std::nullopt;
  return std::make_pair(stamp->device, stamp->inode);
}

}  // namespace

std::string absoluteSpelling(const std::string& name) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(name), error);
  if (error) path = std::filesystem::path(name);
  return path.lexically_normal().string();
}

void RunFiles::FileIndex::add(const std::string& name, std::size_t index) {
  bySpelling[absoluteSpelling(name)] = index;
  if (const auto identity = identityOf(name)) byIdentity[*identity] = index;
}

std::optional<std::size_t> RunFiles::FileIndex::find(const std::string& spelling,
                                                     const std::optional<Identity>& identity) const {
  if (identity) {
    const auto found = byIdentity.find(*identity);
    if (found != byIdentity.end()) return found->second;
  }
  const auto found = bySpelling.find(spelling);
  if (found != bySpelling.end()) return found->second;
  return std::nullopt;
}

RunFiles::RunFiles(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {
  for (std::size_t i = 0; i < inputs_.size(); ++i) readAs_.add(inputs_[i], i);
}

std::optional<std::string> RunFiles::refusal(const std::string& output, std::size_t index) const {
  const std::string spelling = absoluteSpelling(output);
  const std::optional<Identity> identity = identityOf(output);
  if (const std::optional<std::size_t> read = readAs_.find(spelling, identity)) {
    if (index < inputs_.size() &&
        (*read == index || absoluteSpelling(inputs_[*read]) == absoluteSpelling(inputs_[index])))
      return "it is the input itself";
    return "it is " + inputs_[*read] + (*read > index ? ", an input named later on the command line"
                                                       : ", an input of this run");
  }
  if (const std::optional<std::size_t> wrote = writtenFrom_.find(spelling, identity))
    return "this run already wrote it from " + inputs_[*wrote];
  return std::nullopt;
}

void RunFiles::written(const std::string& output, std::size_t index) { writtenFrom_.add(output, index); }

}  // namespace zorbe
