// The -player option: after the run, a player movie and its page for the songs it converted.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/id3v2.h"

namespace zorbe {

// `path` as a URL path: bytes other than letters, digits, "-._~" and "/" percent-encoded.
std::string urlPath(const std::string& path);
// The URL of `file` relative to the folder of `page`, both named as on the command line;
// nothing when the one cannot be reached from the other (another drive).
std::optional<std::string> pageRelativeUrl(const std::string& page, const std::string& file);

// A song the run wrote, as the player lists it. Texts in UTF-8, as the song movie shows them.
struct ConvertedSong {
  std::string output;  // the song movie, named as on the command line
  std::string title;
  std::string artist;
  std::string album;
  int fps = 10;
  std::string cover;  // the cover picture written beside it, named the same way; empty: none
};

// The name of a song's cover picture beside its movie (song.swf: song.cover.jpg or .png).
std::string coverNameBeside(const std::string& output, PictureFormat format);
// Writes the picture under `name`, whole or not at all, and reports it; false when not written.
bool writeCover(const std::string& name, const CoverPicture& picture, std::FILE* console);

class PlayerOutput {
 public:
  // `name` as given to -player; a final ".swf" or ".html" is dropped.
  explicit PlayerOutput(const std::string& name);

  void addSong(const ConvertedSong& song) { songs_.push_back(song); }
  // Writes NAME.swf and NAME.html, each whole or not at all, and reports on the console
  // (failures and warnings on standard error); false when either was not written.
  bool write(std::FILE* console);

  const std::string& movieName() const { return movieName_; }
  const std::string& pageName() const { return pageName_; }

 private:
  // The font file for the titles' scripts beside the page, when they need one; its URL
  // and family name for the page.
  std::optional<std::pair<std::string, std::string>> writeTitleFont(std::FILE* console) const;

  std::string movieName_;
  std::string pageName_;
  std::vector<ConvertedSong> songs_;
};

}  // namespace zorbe
