// The ETag and Last-Modified of a movie, from what its bytes depend on: the program, the
// settings and the song file's stamp. Made from stat() alone, before any conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/conversion.h"
#include "frontend/platform/platform.h"

namespace zorbe {

struct MovieValidators {
  std::string etag;               // quoted, strong
  std::int64_t lastModified = 0;  // seconds since 1970: the later of the song's and the program's times
  // False while the second of lastModified is not over: a file replaced later within it
  // would carry the same date, so the date then validates nothing (RFC 9110 8.8.2.2).
  bool dateIsStrong = false;
  // The date as a validator, when it is one.
  std::optional<std::int64_t> validatingDate() const {
    return dateIsStrong ? std::optional<std::int64_t>(lastModified) : std::nullopt;
  }
};

// True when a Last-Modified of `lastModified` is a strong validator in a response made at
// `now` (both seconds since 1970): its whole second lies before the response.
bool dateIsStrongAt(std::int64_t lastModified, std::int64_t now);

// The settings as the conversion uses them, the program's version and stamp, and the song's
// stamp, as one text: equal texts, equal movies. `transcodedAt`: the bit rate asked of a
// transcoder, when one is in effect.
std::string movieIdentity(const ConversionSettings& settings, std::optional<int> transcodedAt,
                          const platform::FileStamp& song, const std::optional<platform::FileStamp>& program);

// The validators of the movie of `songName` (the name the conversion opens); nothing when
// the file cannot be stat()ed.
std::optional<MovieValidators> movieValidators(const ConversionSettings& settings, std::optional<int> transcodedAt,
                                               const std::string& songName);

}  // namespace zorbe
