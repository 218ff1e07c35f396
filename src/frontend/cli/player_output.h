// The -player option: after the run, a player movie and its page for the songs it converted.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/id3v2.h"

namespace zorbe {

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

// What writing the player and the covers comes to, told as it happens (so that a run a
// signal ends has told what it finished): the writer prints nothing, the command line
// says it.
class PlayerObserver {
 public:
  virtual ~PlayerObserver() = default;
  // `name` is in place, whole.
  virtual void wrote(const std::string& name) = 0;
  // `name` was not written: `error` when writing it failed.
  virtual void notWritten(const std::string& name, int error) = 0;
  // No temporary file could be made in `folder` for `name`.
  virtual void noTemporaryFile(const std::string& folder, const std::string& name, int error) = 0;
  // `name` must not be replaced, for `reason`; `outcome` says what the run does without it.
  virtual void refused(const std::string& name, const std::string& reason, const char* outcome) = 0;
  // The player lists `songs` songs and plays at `fps`.
  virtual void listed(std::size_t songs, int fps) = 0;
  // `song` cannot be reached from the folder of `page`, so the player leaves it out.
  virtual void leftOut(const std::string& song, const std::string& page) = 0;
  // `song` was converted at `fps`, but the player plays at `playerFps`.
  virtual void outOfStep(const std::string& song, int fps, int playerFps) = 0;
  // No font has `count` of the characters of the titles.
  virtual void charactersWithoutFont(long long count) = 0;
  // No player was written: no song was converted, or a song's name is too long for it.
  virtual void noSongs() = 0;
  virtual void nameTooLong() = 0;
};

// The name of a song's cover picture beside its movie (song.swf: song.cover.jpg or .png).
std::string coverNameBeside(const std::string& output, PictureFormat format);
// Writes the picture under `name`, whole or not at all; false when not written.
bool writeCover(const std::string& name, const CoverPicture& picture, PlayerObserver& observer);

class PlayerOutput {
 public:
  // `name` as given to -player; a final ".swf" or ".html" is dropped.
  explicit PlayerOutput(const std::string& name);

  void addSong(const ConvertedSong& song) { songs_.push_back(song); }
  // Writes NAME.swf and NAME.html, each whole or not at all, telling `observer` as it
  // goes; false when either was not written.
  bool write(PlayerObserver& observer);

  const std::string& movieName() const { return movieName_; }
  const std::string& pageName() const { return pageName_; }

 private:
  // The font file for the titles' scripts beside the page, when they need one; its URL
  // and family name for the page.
  std::optional<std::pair<std::string, std::string>> writeTitleFont(PlayerObserver& observer) const;

  std::string movieName_;
  std::string pageName_;
  std::vector<ConvertedSong> songs_;
};

}  // namespace zorbe
