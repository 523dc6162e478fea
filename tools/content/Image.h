// An 8-bit image in memory: rows from the top down, 1 to 4 interleaved channels per pixel.
// The content tools fill these and hand them to ImageIO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Image
{
    int width = 0;
    int height = 0;
    int channels = 0;            // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels; // width * height * channels bytes

    Image() = default;
    Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c, 0) {}

    uint8_t* At(int x, int y) { return pixels.data() + (size_t(y) * width + x) * channels; }
    const uint8_t* At(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * channels; }
};
