// Reader of the ".dat" volume format: a little-endian header of three 16-bit sizes X, Y, Z,
// then X·Y·Z 16-bit samples (x fastest) holding 12-bit values. The samples are centred in a
// float cube of side max(X, Y, Z), scaled by 1/4096, with a 4096-bin histogram of the values.
#pragma once

#include "core/CoreResult.h"

#include <cstdint>
#include <istream>
#include <memory>

// The 3D texture fields the reader fills (its format is always R32_FLOAT).
struct VolumeSlot
{
    uint32_t width = 0;                    // X
    uint32_t height = 0;                   // Y
    uint32_t depth = 0;                    // Z
    uint32_t side = 0;                     // max(X, Y, Z)
    std::unique_ptr<uint32_t[]> histogram; // binCount counts of the sample values below 4096
    uint32_t binCount = 0;
    uint32_t largestBin = 0; // the largest count in the histogram
};

// Number of histogram bins: one per 12-bit value.
constexpr uint32_t kVolumeBinCount = 4096;

// Largest cube, in floats, the reader allocates (1 GiB).
constexpr uint64_t kMaxVolumeCubeFloats = uint64_t(1) << 28;

// Returns 0 and hands out side³ floats (index z·side² + y·side + x, zero outside the data), or
// 6 when the file is shorter than its header promises and 7 when the cube would be too large;
// on failure the slot is unchanged, `cube` is empty and the stream is back where it was.
CoreResult ReadDat(std::istream& in, VolumeSlot& slot, std::unique_ptr<float[]>& cube);
