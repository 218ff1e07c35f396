#include "frontend/cgi/movie_validators.h"

#include <algorithm>
#include <ctime>

#include "convert/song_texts.h"
#include "frontend/http/http.h"
#include "frontend/options/options.h"
#include "frontend/options/version.h"

namespace zorbe {
namespace {

void addStamp(std::string& text, const char* name, const platform::FileStamp& stamp) {
  text += name;
  for (std::uint64_t field : {static_cast<std::uint64_t>(stamp.size), static_cast<std::uint64_t>(stamp.modifiedSeconds),
                              static_cast<std::uint64_t>(stamp.modifiedNanoseconds), stamp.device, stamp.inode})
    text += ' ' + std::to_string(field);
}

}  // namespace

bool dateIsStrongAt(std::int64_t lastModified, std::int64_t now) { return lastModified < now; }

std::string movieIdentity(const ConversionSettings& settings, std::optional<int> transcodedAt,
                          const platform::FileStamp& song, const std::optional<platform::FileStamp>& program) {
  std::string text = "zorbe-mp3 ";
  text += std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "\n";
  // The program's change time stays out: each install of the same package sets its own,
  // and the web servers behind one balancer must agree on the tag.
  if (program) {
    addStamp(text, "program", *program);
    text += '\n';
  }
  text += settingsIdentity(settings, transcodedAt);
  // An edit in place that puts the modification time back still moves the change time.
  addStamp(text, "song", song);
  text += " changed " + std::to_string(song.changedSeconds) + ' ' + std::to_string(song.changedNanoseconds) + '\n';
  return text;
}

std::optional<MovieValidators> movieValidators(const ConversionSettings& settings, std::optional<int> transcodedAt,
                                               const std::string& songName) {
  const std::optional<platform::FileStamp> song = platform::fileStamp(songName);
  if (!song) return std::nullopt;
  const std::optional<platform::FileStamp> program = platform::programStamp();
  MovieValidators validators;
  validators.etag = entityTagOf(movieIdentity(settings, transcodedAt, *song, program));
  validators.lastModified = std::max(song->modifiedSeconds, program ? program->modifiedSeconds : 0);
  validators.dateIsStrong = dateIsStrongAt(validators.lastModified, static_cast<std::int64_t>(std::time(nullptr)));
  return validators;
}

}  // namespace zorbe
