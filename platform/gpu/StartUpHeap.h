// The heap the GPU objects of start-up are made from. The software rasteriser zeroes every
// texture's storage as it is created, and on a fresh mapping that means a page fault per 4 KiB:
// about half the set-up's time. While a StartUpHeap lives, large blocks come from the process
// heap instead of their own mappings and a stretch of address space at the heap's top is marked
// for huge pages. On request, worker threads fault in its first part ahead of the blocks cut
// from it (the kernel's populate call: page tables only, the bytes are not touched, so a block
// already written keeps its contents). An unused part of the stretch costs address space, not
// memory. The workers compete for the address-space lock with every mapping the process makes
// (loading a library, a thread's stack, compiled shader code), so they are best started once
// the driver and the compilers are at work: a few at a time, one huge page per call.
//
// One at a time, on the thread that makes the GPU objects (the heap it marks is that thread's).
// Where the allocator is not the C library's (the address sanitizer brings its own) or the kernel
// offers no such control, it does less or nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace gpu
{
class StartUpHeap
{
public:
    // reserveBytes: the stretch marked for huge pages.
    explicit StartUpHeap(size_t reserveBytes);
    // Waits for the workers; large blocks go back to their own mappings and what is left of
    // the stretch is returned.
    ~StartUpHeap();
    StartUpHeap(const StartUpHeap&) = delete;
    StartUpHeap& operator=(const StartUpHeap&) = delete;

    // Starts the workers faulting in the stretch's first bytes (about the storage the start-up
    // makes); once only.
    void Populate(size_t bytes);

    // Whether the stretch was reserved and marked.
    bool Marked() const { return m_marked; }

private:
    void PopulateChunks();

    bool m_marked = false;
    uintptr_t m_begin = 0;
    uintptr_t m_end = 0;
    uintptr_t m_populateEnd = 0;
    std::atomic<uintptr_t> m_next{0};
    std::vector<std::thread> m_workers;
};
} // namespace gpu
