// High-resolution counter of the platform, in ticks of PerformanceFrequency per second.
#pragma once

#include <cstdint>

namespace platform
{
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();
} // namespace platform
