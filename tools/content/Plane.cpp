/*
 * Edge-handling lookups, bilinear sampling and a separable three-pass box blur for Plane. Bilinear
 * reads through Clamped, and each Blur pass filters every row and then every column in place.
 */
#include "tools/content/Plane.h"

#include <algorithm>
#include <cmath>

float Plane::Clamped(int x, int y) const
{
    return At(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

float Plane::Wrapped(int x, int y) const
{
    // The double modulo handles negatives: x = -1 with width 8 gives (-1 + 8) % 8 = 7.
    return At(((x % width) + width) % width, ((y % height) + height) % height);
}

float Plane::Bilinear(float x, float y) const
{
    // Shifts to a grid where pixel centres are integers, so x = 0.5 returns pixel 0 exactly and x
    // = 1.0 is an even mix of pixels 0 and 1.
    x -= 0.5f;
    y -= 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float tx = x - fx, ty = y - fy;
    const float top = Clamped(ix, iy) * (1 - tx) + Clamped(ix + 1, iy) * tx;
    const float bottom = Clamped(ix, iy + 1) * (1 - tx) + Clamped(ix + 1, iy + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

namespace
{

// One box pass along a line of n values spaced by step, with clamped or wrapped ends.
void BoxLine(float* line, int n, int step, int radius, bool wrap, std::vector<float>& scratch)
{
    // The line is copied first so the in-place writes do not feed back into sums still being
    // taken.
    scratch.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        scratch[size_t(i)] = line[size_t(i) * step];
    auto get = [&](int i) {
        if (wrap)
            return scratch[size_t(((i % n) + n) % n)];
        return scratch[size_t(std::clamp(i, 0, n - 1))];
    };
    const float norm = 1.0f / float(2 * radius + 1);
    // Running window sum in double: each step adds the sample entering on the right and drops the
    // one leaving on the left, so the cost does not grow with radius.
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += get(i);
    for (int i = 0; i < n; ++i)
    {
        line[size_t(i) * step] = float(sum) * norm;
        sum += get(i + radius + 1) - get(i - radius);
    }
}

} // namespace

void Plane::Blur(int radius, bool wrap)
{
    if (radius <= 0 || width == 0 || height == 0)
        return;
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < height; ++y)
            BoxLine(&At(0, y), width, 1, radius, wrap, scratch);
        for (int x = 0; x < width; ++x)
            BoxLine(&At(x, 0), height, width, radius, wrap, scratch);
    }
}
