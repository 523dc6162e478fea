// Deterministic gradient, fractal and cellular noise for procedural textures and sounds.
// Every function can wrap its lattice with a period per axis (0 = no wrap), which makes
// tileable textures (periods in x and y) and seamless loops (a period along time).
#pragma once

#include <cstdint>

class Noise
{
public:
    // Integer hash of up to four values; well mixed, used for lattice features.
    static uint32_t Hash(int32_t x, int32_t y, int32_t z, uint32_t seed);
    static float HashUnit(int32_t x, int32_t y, int32_t z, uint32_t seed); // in [0, 1)

    // Gradient noise in about [-1, 1], zero at lattice points.
    static float Perlin(float x, float y, float z, uint32_t seed, int periodX = 0, int periodY = 0, int periodZ = 0);

    // Sum of octaves of Perlin noise: frequency x2 and amplitude x gain per octave, periods
    // doubled with the frequency so every octave still wraps. Normalised to about [-1, 1].
    static float Fbm(float x, float y, float z, int octaves, float gain, uint32_t seed, int periodX = 0,
                     int periodY = 0, int periodZ = 0);

    // Like Fbm but of |noise| folded to ridges (1 - |n|), in [0, 1]; cracks, veins, lightning.
    static float Ridged(float x, float y, float z, int octaves, float gain, uint32_t seed, int periodX = 0,
                        int periodY = 0, int periodZ = 0);

    // Cellular noise in the xy plane with one feature point per unit cell: distances to the
    // nearest (f1) and second nearest (f2) points, and the hash of the nearest point's cell.
    struct Cell
    {
        float f1;
        float f2;
        uint32_t id;
    };
    static Cell Worley(float x, float y, uint32_t seed, int periodX = 0, int periodY = 0);
};
