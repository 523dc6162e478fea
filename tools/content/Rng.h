// Small deterministic random generator (SplitMix64): the same seed gives the same sequence on
// every run and platform, unlike the standard distributions, whose output is library-defined.
#pragma once

#include <cmath>
#include <cstdint>

class Rng
{
public:
    explicit Rng(uint64_t seed) : state(seed) {}

    uint64_t Next64()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint32_t Next32() { return uint32_t(Next64() >> 32); }

    // Uniform in [0, 1).
    double Uniform() { return double(Next64() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

    // Uniform integer in [0, n).
    int Int(int n) { return n <= 0 ? 0 : int(Uniform() * n); }

    // Standard normal deviate (Box-Muller).
    double Normal()
    {
        const double u1 = 1.0 - Uniform();
        const double u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    uint64_t state;
};
