// The start-up heap: while it lives a large block comes from the heap, inside the stretch marked
// for huge pages and faulted in by the workers without its contents being touched; once it is
// gone a large block gets its own mapping again.
#include "platform/gpu/StartUpHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
#endif

// Under the address sanitizer the allocator is the sanitizer's, not the C library's.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_LIBC_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_LIBC_HEAP 0
#endif
#endif
#if !defined(VESK_LIBC_HEAP) && defined(__GLIBC__)
#define VESK_LIBC_HEAP 1
#elif !defined(VESK_LIBC_HEAP)
#define VESK_LIBC_HEAP 0
#endif

namespace
{
constexpr size_t kMiB = size_t(1) << 20;

// The flags ("hg": huge pages advised) of the mapping holding address, from /proc/self/smaps.
std::string MappingFlags(const void* address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);)
    {
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-')
            inside = begin <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

bool HasFlag(const std::string& flags, const std::string& flag)
{
    return (flags + " ").find(" " + flag + " ") != std::string::npos;
}

#if VESK_LIBC_HEAP
// A block the compiler may not leave out with its free.
char* Allocate(size_t bytes)
{
    char* block = static_cast<char*>(std::malloc(bytes));
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

// Pages of the block present in memory.
size_t ResidentPages(const char* block, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const size_t length = reinterpret_cast<uintptr_t>(block) + bytes - begin;
    std::vector<unsigned char> present((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(begin), length, present.data()) != 0)
        return 0;
    return size_t(std::count_if(present.begin(), present.end(), [](unsigned char p) { return p & 1; }));
}

// Mapped blocks the allocator holds.
size_t MappedBlocks()
{
    return size_t(mallinfo2().hblks);
}

// Whether the kernel offers the populate call the workers fault the stretch in with (Linux 5.14
// and later); without it the faults are left to the blocks' first writes.
bool KernelPopulates()
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool populates = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return populates;
}
#endif

TEST(StartUpHeapTest, LargeBlocksComeFromTheMarkedHeapOnlyWhileItLives)
{
#if !VESK_LIBC_HEAP
    GTEST_SKIP() << "the allocator is not glibc's own (the heap does nothing here)";
#else
    const size_t block = 64 * kMiB;
    {
        const gpu::StartUpHeap heap(512 * kMiB);
        ASSERT_TRUE(heap.Marked());
        const size_t mapped = MappedBlocks();
        char* texture = Allocate(block);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(MappedBlocks(), mapped) << "a large block got a mapping of its own";
        const std::string flags = MappingFlags(texture + block / 2);
        EXPECT_TRUE(HasFlag(flags, "hg")) << flags;
        std::free(texture);
    }
    // Larger than the block freed above, which may still lie in the heap between small ones.
    const size_t mapped = MappedBlocks();
    char* later = Allocate(2 * block);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(MappedBlocks(), mapped + 1) << "after the start-up a large block is mapped on its own";
    std::free(later);
#endif
}

// Blocks written while the workers fault the stretch in keep their bytes, and a block that was
// never written is in memory by the time the heap is gone.
TEST(StartUpHeapTest, WorkersFaultTheStretchInWithoutTouchingBlocks)
{
#if !VESK_LIBC_HEAP
    GTEST_SKIP() << "the allocator is not glibc's own (the heap does nothing here)";
#else
    if (!KernelPopulates())
        GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE: the workers leave the faults to the blocks' writes";
    const size_t block = 16 * kMiB;
    std::vector<char*> written;
    char* untouched = nullptr;
    {
        gpu::StartUpHeap heap(512 * kMiB);
        heap.Populate(256 * kMiB);
        for (int i = 0; i < 8; ++i)
        {
            written.push_back(Allocate(block));
            std::iota(written.back(), written.back() + block, char(i));
        }
        untouched = Allocate(block);
    }
    for (size_t i = 0; i < written.size(); ++i)
    {
        std::vector<char> expected(block);
        std::iota(expected.begin(), expected.end(), char(i));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written[i])) << "block " << i;
        std::free(written[i]);
    }
    const size_t pages = block / size_t(sysconf(_SC_PAGESIZE));
    EXPECT_GE(ResidentPages(untouched, block), pages - 1) << "of " << pages;
    std::free(untouched);
#endif
}
} // namespace
