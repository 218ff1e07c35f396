// Which vector form the filter bank, the antialias butterflies and the meter run in. Every
// form does the same IEEE operations in the same order per value, so they give the same bits;
// the wider one only does more values per instruction.
#pragma once

// The AVX forms (four doubles per register) exist in 64-bit x86 builds by GCC or Clang outside
// Windows; they are compiled for AVX function by function and chosen at run time, so the
// program still runs on any x86-64 processor. Other builds keep the SSE2 or plain forms.
// They build on the SSE2 forms' tables; a build of the plain forms alone (the fuzzer's
// second copy) sets ZORBE_AVX_FORMS to 0 itself.
#if !defined(ZORBE_AVX_FORMS)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define ZORBE_AVX_FORMS 1
#else
#define ZORBE_AVX_FORMS 0
#endif
#endif
#if ZORBE_AVX_FORMS
#define ZORBE_AVX __attribute__((target("avx")))
#endif

// The intrinsics of the forms this build has, for every file that writes them.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZORBE_AVX_FORMS
#include <immintrin.h>
#endif

namespace zorbe::layer3 {

// True where this build has the AVX forms and the processor and system run them.
bool avxAvailable();

// True while the AVX forms are used: from the start wherever they are available.
bool avxInUse();

// Switches the AVX forms on or off (on only where available), so tests can compare the forms;
// returns avxInUse().
bool useAvx(bool on);

}  // namespace zorbe::layer3
