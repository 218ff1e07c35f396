// Runs a check under each vector form of the filter bank and meter that this machine has.
#pragma once

#include <gtest/gtest.h>

#include "layer3/vector_path.h"

namespace zorbe::layer3 {

// `check` runs with the AVX forms off and, where the processor has them, once more with them
// on; afterwards the default (AVX where available) is back.
template <class Check>
void forEachVectorForm(Check check) {
  for (const bool avx : {false, true}) {
    if (avx && !avxAvailable()) continue;
    useAvx(avx);
    SCOPED_TRACE(avx ? "AVX forms" : "SSE2 or plain forms");
    check();
  }
  useAvx(true);
}

}  // namespace zorbe::layer3
