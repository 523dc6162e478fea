/*
 * Next takes one linear congruential step on the shared state and returns bits 16–30.
 */
#include "core/math/Random.h"

uint32_t Random::s_state = 1;

void Random::Seed(uint32_t seed)
{
    s_state = seed;
}

int Random::Next()
{
    s_state = s_state * 214013u + 2531011u; // wraps modulo 2^32
    return static_cast<int>((s_state >> 16) & 0x7FFFu);
}
