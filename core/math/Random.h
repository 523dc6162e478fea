// The process-wide 15-bit pseudo-random generator that the show seeds and draws from wherever
// it needs repeatable noise (candle flames, debug colours, the fire). It is one linear
// congruential sequence shared by every caller, with values 0..32767 on every platform.
#pragma once

#include <cstdint>

class Random
{
public:
    static constexpr int Max = 32767;

    // Restarts the sequence; the process starts as if seeded with 1.
    static void Seed(uint32_t seed);

    // The next value of the sequence, 0..Max.
    static int Next();

private:
    static uint32_t s_state;
};
