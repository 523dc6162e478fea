#include "platform/gpu/StartUpHeap.h"

#include <algorithm>
#include <cstdlib>

// Only glibc's own allocator has the heap this works on; the address sanitizer brings its own.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define VESK_GLIBC_HEAP 1
#include <malloc.h>
#include <sys/mman.h>
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace gpu
{
#if defined(VESK_GLIBC_HEAP)
namespace
{
// The C library's default, put back when the start-up is over.
constexpr int kDefaultMmapMax = 65536;
// Where the library's own adjustment of the mapping threshold ends for blocks as large as
// textures, and the trim threshold it keeps with it.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;
constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
// A worker's share at a time: one huge page, so a mapping made meanwhile waits for no more, and
// the faulted part grows from the stretch's start, the end the blocks are cut from first.
constexpr uintptr_t kPopulateChunk = kHugePage;
constexpr unsigned kWorkers = 2;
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
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    m_begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    m_end = (start + reserveBytes) & ~(kHugePage - 1);
    if (m_end > m_begin)
        m_marked = madvise(reinterpret_cast<void*>(m_begin), m_end - m_begin, MADV_HUGEPAGE) == 0;
    std::free(block);
}

void StartUpHeap::Populate(size_t bytes)
{
    if (!m_marked || !m_workers.empty())
        return;
    m_populateEnd = std::min(m_end, m_begin + (bytes & ~(kHugePage - 1)));
    m_next = m_begin;
    for (unsigned i = 0; i < kWorkers; ++i)
        m_workers.emplace_back([this] { PopulateChunks(); });
}

void StartUpHeap::PopulateChunks()
{
    for (;;)
    {
        const uintptr_t at = m_next.fetch_add(kPopulateChunk);
        if (at >= m_populateEnd)
            return;
        const uintptr_t length = std::min(kPopulateChunk, m_populateEnd - at);
        // A kernel without the call leaves the faults to the blocks' first writes.
        if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0)
            return;
    }
}

StartUpHeap::~StartUpHeap()
{
    for (std::thread& worker : m_workers)
        worker.join();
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

void StartUpHeap::Populate(size_t) {}

void StartUpHeap::PopulateChunks() {}
#endif
} // namespace gpu
