#pragma once

// The C library's allocator returns freed memory at the top of the heap to the system as soon as
// 128 KB lie unused, and serves any block above a threshold it adjusts itself with a fresh
// mapping. Qt's PDF writer takes two 10 MB buffers and a compressor state for every page it
// writes, so a 1,000-page print mapped, faulted in and gave back some 20 GB of pages, three
// quarters of its time; reading a large store repeats the pattern with its row buffers. Keeping
// up to 64 MB of freed heap and serving blocks up to 32 MB from the heap makes that memory reused
// instead. The cost is at most 64 MB of freed memory held until the heap shrinks below it.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

inline void tuneHeapForLargeBuffers()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace qv
