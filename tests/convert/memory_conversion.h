// A conversion whose movie is kept in memory, for a test to look at.
#pragma once

#include <string>

#include "convert/conversion.h"

namespace zorbe::test {

struct MemoryConversion {
  ConversionResult result;
  std::string movie;  // empty unless the conversion came out Ok
};

inline MemoryConversion convertInMemory(const ConversionSettings& settings, RunState& run,
                                        ConversionObserver* observer = nullptr, Mp3Fallback* fallback = nullptr) {
  MemorySink sink;
  MovieOutput output;
  output.sink = &sink;
  MemoryConversion converted;
  converted.result = convertMp3ToSwf(settings, run, output, observer, fallback);
  if (converted.result.status == ConversionStatus::Ok)
    converted.movie.assign(reinterpret_cast<const char*>(sink.bytes().data()),
                           static_cast<std::size_t>(sink.bytes().length()));
  return converted;
}

}  // namespace zorbe::test
