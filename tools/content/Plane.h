// A single-channel float raster with the few operations the procedural images share:
// blurring, bilinear lookup and value access with clamped or wrapped coordinates.
#pragma once

#include <cstddef>
#include <vector>

struct Plane
{
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Plane() = default;
    Plane(int w, int h, float fill = 0.0f) : width(w), height(h), values(size_t(w) * h, fill) {}

    float& At(int x, int y) { return values[size_t(y) * width + x]; }
    float At(int x, int y) const { return values[size_t(y) * width + x]; }
    float Clamped(int x, int y) const;
    float Wrapped(int x, int y) const;

    // Bilinear lookup at pixel coordinates (pixel centres at integer + 0.5), clamped at edges.
    float Bilinear(float x, float y) const;

    // Three box passes of the given radius approximate a Gaussian of sigma ~ radius.
    void Blur(int radius, bool wrap = false);
};
