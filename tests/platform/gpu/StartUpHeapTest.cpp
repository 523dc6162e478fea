// The start-up heap: while it lives a large block comes from the heap, inside the stretch marked
// for huge pages; once it is gone a large block gets its own mapping again.
#include "platform/gpu/StartUpHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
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

// Mapped blocks the allocator holds.
size_t MappedBlocks()
{
    return size_t(mallinfo2().hblks);
}
#endif

TEST(StartUpHeapTest, LargeBlocksComeFromTheMarkedHeapOnlyWhileItLives)
{
#if !VESK_LIBC_HEAP
    GTEST_SKIP() << "the heap is glibc's own";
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
} // namespace
