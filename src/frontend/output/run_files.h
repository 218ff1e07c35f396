// The files one command-line run reads and writes, so that no output replaces an input of
// the run (read before, now or later) or a movie the run has already written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorbe {

class RunFiles {
 public:
  // The names the run's files will be opened under, in the order they come.
  explicit RunFiles(std::vector<std::string> inputs);

  // Why `output` must not be written for input number `index` (size() for a file written
  // after every input), or nothing when it may.
  std::optional<std::string> refusal(const std::string& output, std::size_t index) const;
  // `output` now holds the movie of input number `index`.
  void written(const std::string& output, std::size_t index);

  const std::string& input(std::size_t index) const { return inputs_[index]; }
  std::size_t size() const { return inputs_.size(); }

 private:
  using Identity = std::pair<std::uint64_t, std::uint64_t>;  // device, file
  // A file by name and, where it exists, by identity, and the index of an input for each.
  struct FileIndex {
    std::map<std::string, std::size_t> bySpelling;
    std::map<Identity, std::size_t> byIdentity;
    void add(const std::string& name, std::size_t index);
    std::optional<std::size_t> find(const std::string& spelling, const std::optional<Identity>& identity) const;
  };

  std::vector<std::string> inputs_;
  FileIndex readAs_;       // an input opened under each name (the last, when several are)
  FileIndex writtenFrom_;  // the input whose movie each written output holds
};

// `name` made absolute against the working directory and normalised, links unresolved:
// two names of one file as they are spelt.
std::string absoluteSpelling(const std::string& name);

}  // namespace zorbe
