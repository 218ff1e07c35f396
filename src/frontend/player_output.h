// The -player option: after the run, a player movie and its page for the songs it converted.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zorbe {

// `path` as a URL path: bytes other than letters, digits, "-._~" and "/" percent-encoded.
std::string urlPath(const std::string& path);
// The URL of `file` relative to the folder of `page`, both named as on the command line;
// nothing when the one cannot be reached from the other (another drive).
std::optional<std::string> pageRelativeUrl(const std::string& page, const std::string& file);

class PlayerOutput {
 public:
  // `name` as given to -player; a final ".swf" or ".html" is dropped.
  explicit PlayerOutput(const std::string& name);

  // `title` in UTF-8, as the song movie shows it.
  void addSong(const std::string& output, const std::string& title, int fps);
  // Writes NAME.swf and NAME.html, each whole or not at all, and reports on the console
  // (failures and warnings on standard error); false when either was not written.
  bool write(std::FILE* console);

  const std::string& movieName() const { return movieName_; }
  const std::string& pageName() const { return pageName_; }

 private:
  struct Song {
    std::string output;
    std::string title;
    int fps;
  };

  std::string movieName_;
  std::string pageName_;
  std::vector<Song> songs_;
};

}  // namespace zorbe
