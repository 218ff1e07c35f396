#include "layer3/vector_path.h"

namespace zorbe::layer3 {

namespace {

bool detectAvx() {
#if ZORBE_AVX_FORMS
  // libgcc reports AVX only when the system also saves the YMM registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
#else
  return false;
#endif
}

const bool available = detectAvx();
bool inUse = available;

}  // namespace

bool avxAvailable() { return available; }

bool avxInUse() { return inUse; }

bool useAvx(bool on) {
  inUse = on && available;
  return inUse;
}

}  // namespace zorbe::layer3
