// The heap the GPU objects of start-up are made from. The software rasteriser zeroes every
// texture's storage as it is created, and on a fresh mapping that means a page fault per 4 KiB:
// about half the set-up's time. While a StartUpHeap lives, large blocks come from the process
// heap instead of their own mappings, and a stretch of address space at the heap's top is
// marked for huge pages, so the same storage takes 512 times fewer faults. Nothing is touched
// ahead: an unused part of the stretch costs address space, not memory.
//
// One at a time, on the thread that makes the GPU objects (the heap it marks is that thread's).
// Where the C library offers no such control, it does nothing.
#pragma once

#include <cstddef>

namespace gpu
{
class StartUpHeap
{
public:
    // reserveBytes: the stretch marked for huge pages, about the storage the start-up makes.
    explicit StartUpHeap(size_t reserveBytes);
    // Large blocks go back to their own mappings and the heap's top is returned as usual.
    ~StartUpHeap();
    StartUpHeap(const StartUpHeap&) = delete;
    StartUpHeap& operator=(const StartUpHeap&) = delete;

    // Whether the stretch was reserved and marked.
    bool Marked() const { return m_marked; }

private:
    bool m_marked = false;
};
} // namespace gpu
