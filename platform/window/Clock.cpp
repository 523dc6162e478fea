/*
 * Reads the monotonic steady clock in nanoseconds, so the frequency is fixed at one billion ticks
 * per second.
 */
#include "platform/window/Clock.h"

#include <chrono>

namespace platform
{
uint64_t PerformanceCounter()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t PerformanceFrequency()
{
    return 1000000000ull;
}
} // namespace platform
