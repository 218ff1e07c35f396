// Tables of the Layer III analysis, computed from their formulas and the standard's data.
#pragma once

namespace zorbe::layer3 {

// Builds every table once; later calls find them built and return (the values never change).
void buildDecoderTables(int subbandLimit);

}  // namespace zorbe::layer3
