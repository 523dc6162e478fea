// Closed triangle meshes for the lighting tests and benchmarks: an axis-aligned box and a
// torus, both wound clockwise seen from outside, as plain position and index arrays.
#pragma once

#include "core/Vec3.h"

#include <cmath>
#include <cstdint>
#include <vector>

struct TestMesh
{
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;

    void Append(const TestMesh& other)
    {
        const uint32_t base = static_cast<uint32_t>(positions.size());
        positions.insert(positions.end(), other.positions.begin(), other.positions.end());
        for (uint32_t index : other.indices)
            indices.push_back(base + index);
    }
    int IndexCount() const { return static_cast<int>(indices.size()); }
    int VertexCount() const { return static_cast<int>(positions.size()); }
};

// The box [lo, hi] as 12 triangles over 8 corners.
inline TestMesh BoxMesh(const Vec3& lo, const Vec3& hi)
{
    TestMesh mesh;
    for (int c = 0; c < 8; ++c)
        mesh.positions.push_back(Vec3(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z));
    // Each face as a quad (a, b, c, d) in clockwise order seen from outside.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
    {
        const uint32_t tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        mesh.indices.insert(mesh.indices.end(), tri, tri + 6);
    }
    return mesh;
}

// A torus around the y axis: rings × segments quads, two triangles each.
inline TestMesh TorusMesh(float major, float minor, int rings, int segments)
{
    TestMesh mesh;
    const float twoPi = 6.2831853f;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const float u = twoPi * i / rings, v = twoPi * j / segments;
            const float radius = major + minor * std::cos(v);
            mesh.positions.push_back(Vec3(radius * std::cos(u), minor * std::sin(v), radius * std::sin(u)));
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const uint32_t a = i * segments + j, b = ((i + 1) % rings) * segments + j;
            const uint32_t c = ((i + 1) % rings) * segments + (j + 1) % segments, d = i * segments + (j + 1) % segments;
            const uint32_t tri[6] = {a, b, c, a, c, d};
            mesh.indices.insert(mesh.indices.end(), tri, tri + 6);
        }
    return mesh;
}
