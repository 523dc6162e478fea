#include "platform/gpu/StartUpHeap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace gpu
{
#if defined(__GLIBC__)
namespace
{
// The C library's default, put back when the start-up is over.
constexpr int kDefaultMmapMax = 65536;
// Where the library's own adjustment of the mapping threshold ends for blocks as large as
// textures, and the trim threshold it keeps with it.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;
constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
} // namespace

StartUpHeap::StartUpHeap(size_t reserveBytes)
{
    // Every block from the heap, and the heap's free top kept instead of trimmed.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    void* block = std::malloc(reserveBytes);
    if (!block)
        return;
    // The block lies at the heap's top; freed, it stays the top the next blocks are cut from.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + reserveBytes) & ~(kHugePage - 1);
    if (end > begin)
        m_marked = madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
    std::free(block);
}

StartUpHeap::~StartUpHeap()
{
    // Setting any of these stops the library adjusting the thresholds itself, so they are left
    // where that adjustment ends.
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // What is left of the stretch, and the free pages inside the heap, go back now.
    malloc_trim(0);
}
#else
StartUpHeap::StartUpHeap(size_t) {}

StartUpHeap::~StartUpHeap() = default;
#endif
} // namespace gpu
