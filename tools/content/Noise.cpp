/*
 * Provides seeded, deterministic procedural noise: a lattice hash, 3D gradient noise built on it,
 * plain and ridged fractal sums, and 2D cellular noise. The same coordinates and seed give the
 * same value. Lattice coordinates are wrapped by optional periods before hashing. A positive
 * period makes the pattern repeat so textures tile; zero or less leaves it unbounded. The fractal
 * sums double the periods with each octave to keep tiling.
 */
#include "tools/content/Noise.h"

#include <cmath>

namespace
{

int32_t Wrap(int32_t i, int period)
{
    // A period of zero or less disables wrapping.
    if (period <= 0)
        return i;
    const int32_t m = i % period;
    // C++ % keeps the sign of i, so negative results are shifted up: i = -1 with period 4 gives 3.
    return m < 0 ? m + period : m;
}

float Fade(float t)
{
    // The quintic 6t⁵ - 15t⁴ + 10t³ has zero first and second derivatives at 0 and 1, so cell
    // borders show no creases.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// Dot product of the lattice point's gradient (one of the 12 cube-edge directions) with the offset.
float Grad(uint32_t h, float x, float y, float z)
{
    switch (h % 12)
    {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return x + z;
    case 5: return -x + z;
    case 6: return x - z;
    case 7: return -x - z;
    case 8: return y + z;
    case 9: return -y + z;
    case 10: return y - z;
    default: return -y - z;
    }
}

} // namespace

uint32_t Noise::Hash(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    // The seed and each coordinate are mixed in turn by multiply and xor-shift steps, so
    // neighbouring lattice points get unrelated values.
    uint32_t h = seed * 0x9E3779B9u ^ 0x85EBCA6Bu;
    h ^= uint32_t(x) * 0xC2B2AE35u;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= uint32_t(y) * 0x27D4EB2Fu;
    h = (h ^ (h >> 13)) * 0x297A2D39u;
    h ^= uint32_t(z) * 0x165667B1u;
    h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
    h = (h ^ (h >> 13)) * 0xC2B2AE35u;
    return h ^ (h >> 16);
}

float Noise::HashUnit(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    // Keeps the top 24 bits and divides by 2^24, giving a value in [0, 1) that a float holds
    // exactly.
    return float(Hash(x, y, z, seed) >> 8) * (1.0f / 16777216.0f);
}

float Noise::Perlin(float x, float y, float z, uint32_t seed, int periodX, int periodY, int periodZ)
{
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int32_t ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    const float dx = x - fx, dy = y - fy, dz = z - fz;
    // Both corners are wrapped on their own, so with period 4 the cell at 3 meets lattice 0 on its
    // far side.
    const int32_t x0 = Wrap(ix, periodX), x1 = Wrap(ix + 1, periodX);
    const int32_t y0 = Wrap(iy, periodY), y1 = Wrap(iy + 1, periodY);
    const int32_t z0 = Wrap(iz, periodZ), z1 = Wrap(iz + 1, periodZ);
    const float u = Fade(dx), v = Fade(dy), w = Fade(dz);
    // At an integer point every offset to corner 000 is zero and the fade weights select that
    // corner, so the noise is 0 there.
    const float n000 = Grad(Hash(x0, y0, z0, seed), dx, dy, dz);
    const float n100 = Grad(Hash(x1, y0, z0, seed), dx - 1, dy, dz);
    const float n010 = Grad(Hash(x0, y1, z0, seed), dx, dy - 1, dz);
    const float n110 = Grad(Hash(x1, y1, z0, seed), dx - 1, dy - 1, dz);
    const float n001 = Grad(Hash(x0, y0, z1, seed), dx, dy, dz - 1);
    const float n101 = Grad(Hash(x1, y0, z1, seed), dx - 1, dy, dz - 1);
    const float n011 = Grad(Hash(x0, y1, z1, seed), dx, dy - 1, dz - 1);
    const float n111 = Grad(Hash(x1, y1, z1, seed), dx - 1, dy - 1, dz - 1);
    const float nx00 = Lerp(n000, n100, u), nx10 = Lerp(n010, n110, u);
    const float nx01 = Lerp(n001, n101, u), nx11 = Lerp(n011, n111, u);
    return Lerp(Lerp(nx00, nx10, v), Lerp(nx01, nx11, v), w);
}

namespace
{

// Sums octaves of a shaped Perlin noise: frequency and periods double, amplitude times gain.
template <typename Shape>
float SumOctaves(float x, float y, float z, int octaves, float gain, uint32_t seed, uint32_t seedStep, int periodX,
                 int periodY, int periodZ, Shape shape)
{
    float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o)
    {
        // Each octave gets its own seed, offset by o·seedStep, so the octaves are not scaled
        // copies.
        sum += amplitude * shape(Noise::Perlin(x, y, z, seed + uint32_t(o) * seedStep, periodX, periodY, periodZ));
        norm += amplitude;
        amplitude *= gain;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        periodX *= 2;
        periodY *= 2;
        periodZ *= 2;
    }
    // Dividing by the summed amplitudes keeps one octave's range; for example, gain 0.5 over 3
    // octaves gives norm 1.75. With no octaves the result is 0.
    return norm > 0.0f ? sum / norm : 0.0f;
}

} // namespace

float Noise::Fbm(float x, float y, float z, int octaves, float gain, uint32_t seed, int periodX, int periodY,
                 int periodZ)
{
    return SumOctaves(x, y, z, octaves, gain, seed, 1013u, periodX, periodY, periodZ, [](float n) { return n; });
}

float Noise::Ridged(float x, float y, float z, int octaves, float gain, uint32_t seed, int periodX, int periodY,
                    int periodZ)
{
    return SumOctaves(x, y, z, octaves, gain, seed, 7919u, periodX, periodY, periodZ, [](float n) {
        // Folding with 1 - |n| and squaring gives sharp ridges where the noise crosses zero.
        const float r = 1.0f - std::fabs(n);
        return r * r;
    });
}

// Each of the 3×3 cells around the point holds one feature point. The search returns the nearest
// distance f1, the second nearest f2, and the nearest cell's id.
Noise::Cell Noise::Worley(float x, float y, uint32_t seed, int periodX, int periodY)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    Cell cell{1e9f, 1e9f, 0};
    for (int j = -1; j <= 1; ++j)
    {
        for (int i = -1; i <= 1; ++i)
        {
            const int32_t cx = Wrap(ix + i, periodX), cy = Wrap(iy + j, periodY);
            const uint32_t h = Hash(cx, cy, 0, seed);
            // The low 16 bits place the point in x and the high 16 bits in y. Positions use
            // unwrapped cells while the hash uses wrapped ones, so tiled copies share their
            // points.
            const float px = fx + float(i) + float(h & 0xFFFF) * (1.0f / 65536.0f);
            const float py = fy + float(j) + float(h >> 16) * (1.0f / 65536.0f);
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < cell.f1)
            {
                cell.f2 = cell.f1;
                cell.f1 = d;
                // The id hashes the cell with z = 1, separate from the position hash.
                cell.id = Hash(cx, cy, 1, seed);
            }
            else if (d < cell.f2)
            {
                cell.f2 = d;
            }
        }
    }
    return cell;
}
