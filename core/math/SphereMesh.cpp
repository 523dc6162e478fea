/*
 * Allocates both arrays, then fills positions as the +z pole, 31 rings of 32 vertices and the −z
 * pole (1 + 992 + 1 = 994). Indices follow as 32 top-cap triangles, 30 bands of 64 and 32
 * bottom-cap triangles, which makes 1984 triangles and 5952 indices.
 */
#include "core/math/SphereMesh.h"

#include <cmath>
#include <new>

namespace
{
constexpr int kSteps = 32;
}

CoreResult CreateSphereMesh(unsigned, unsigned, float radius, Vec3** positions, uint16_t** indices,
                            unsigned* vertexCount, unsigned* indexCount)
{
    *vertexCount = SphereMeshVertexCount;
    *positions = new (std::nothrow) Vec3[SphereMeshVertexCount];
    if (!*positions)
        return 7;
    *indexCount = SphereMeshIndexCount;
    *indices = new (std::nothrow) uint16_t[SphereMeshIndexCount];
    if (!*indices)
    {
        delete[] * positions;
        *positions = nullptr;
        return 7;
    }

    // Angle tables in single precision: φ goes round the z axis, θ down from the +z pole.
    float cosPhi[kSteps], sinPhi[kSteps], cosTheta[kSteps], sinTheta[kSteps];
    for (int k = 0; k < kSteps; ++k)
    {
        // 0.03125 is 1/32, so φ covers a full turn and θ a half turn; θ index 0 is the pole
        // itself, so the rings use 1..31.
        const float phi = 6.2831855f * static_cast<float>(k) * 0.03125f;
        const float theta = 3.1415927f * static_cast<float>(k) * 0.03125f;
        cosPhi[k] = std::cos(phi);
        sinPhi[k] = std::sin(phi);
        cosTheta[k] = std::cos(theta);
        sinTheta[k] = std::sin(theta);
    }

    Vec3* p = *positions;
    p[0] = Vec3(0.0f, 0.0f, radius);
    for (int i = 1; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j)
            p[1 + kSteps * (i - 1) + j] =
                Vec3(radius * sinTheta[i] * sinPhi[j], radius * sinTheta[i] * cosPhi[j], radius * cosTheta[i]);
    p[SphereMeshVertexCount - 1] = Vec3(0.0f, 0.0f, -radius);

    uint16_t* out = *indices;
    auto triangle = [&out](int a, int b, int c) {
        *out++ = static_cast<uint16_t>(a);
        *out++ = static_cast<uint16_t>(b);
        *out++ = static_cast<uint16_t>(c);
    };
    // Top cap.
    for (int j = 0; j < kSteps - 1; ++j)
        triangle(0, j + 2, j + 1);
    triangle(0, 1, kSteps);
    // Bands between consecutive rings; the last quad of each band closes the seam.
    for (int b = 0; b < kSteps - 2; ++b)
    {
        const int first = 1 + kSteps * b;
        for (int l = 0; l < kSteps - 1; ++l)
        {
            const int h = first + l;
            // h and h + 1 lie on one ring, and h + 32 lies directly below h on the next ring.
            triangle(h, h + 1, h + kSteps);
            triangle(h + 1, h + kSteps + 1, h + kSteps);
        }
        const int h = first + kSteps - 1;
        triangle(h, first, h + kSteps);
        triangle(first, first + kSteps, h + kSteps);
    }
    // Bottom cap.
    const int bottom = SphereMeshVertexCount - 1;
    // 1 + 32·30 = 961, the first vertex of ring 31.
    const int lastRing = 1 + kSteps * (kSteps - 2);
    for (int k = 0; k < kSteps - 1; ++k)
        triangle(lastRing + k, lastRing + k + 1, bottom);
    // Joins 992 back to 961 around the bottom pole.
    triangle(lastRing + kSteps - 1, lastRing, bottom);
    return 0;
}
