#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

void buildDecoderTables(int /*subbandLimit*/) {}

}  // namespace zorbe::layer3
