#include "frontend/cgi/movie_validators.h"

#include <algorithm>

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
  text += '\n';
}

}  // namespace

std::string movieIdentity(const ConversionSettings& settings, std::optional<int> transcodedAt,
                          const platform::FileStamp& song, const std::optional<platform::FileStamp>& program) {
  std::string text = "zorbe-mp3 ";
  text += std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "\n";
  if (program) addStamp(text, "program", *program);
  text += settingsIdentity(settings, transcodedAt);
  addStamp(text, "song", song);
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
  return validators;
}

}  // namespace zorbe
