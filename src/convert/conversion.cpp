#include "convert/conversion.h"

namespace zorbe {

ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState&, std::FILE*) {
  ConversionResult result;
  result.status = ConversionStatus::CannotOpen;
  result.path = settings.mp3Path.value_or("");
  return result;
}

}  // namespace zorbe
