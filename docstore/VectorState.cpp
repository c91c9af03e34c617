/*
 * Runs vzeroupper only where a check at static initialization found AVX.
 */
#include "docstore/VectorState.h"

namespace docstore {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

__attribute__((target("avx"))) void zeroUpper()
{
    __builtin_ia32_vzeroupper();
}

const bool kHasAVX = [] {
    // Static initializers may run before the CPU data is filled in, so __builtin_cpu_supports
    // needs this first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

} // namespace

void clearUpperVectorState()
{
    if (kHasAVX)
        zeroUpper();
}

#else

void clearUpperVectorState() {}

#endif

} // namespace docstore
