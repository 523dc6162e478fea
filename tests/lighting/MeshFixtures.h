// Closed triangle meshes for the lighting tests and benchmarks: an axis-aligned box, a torus
// and a dome, all wound clockwise seen from outside, as plain position and index arrays.
#pragma once

#include "core/math/Vec3.h"

#include <algorithm>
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
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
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

// A dome on a flat base centred at the origin like the show's heaps of gold: rings of a quarter
// ellipse of the given radius and height, closed by a small top ring, an apex and the base.
inline TestMesh DomeMesh(float radius, float height, int segments)
{
    TestMesh mesh;
    const float halfPi = 1.5707963f, twoPi = 6.2831853f;
    std::vector<float> ringRadius, ringHeight;
    for (int j = 0; j < 5; ++j)
    {
        ringRadius.push_back(radius * std::cos(halfPi * j / 5));
        ringHeight.push_back(height * std::sin(halfPi * j / 5));
    }
    ringRadius.push_back(0.12f * radius);
    ringHeight.push_back(height);
    const int rings = static_cast<int>(ringRadius.size());
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < segments; ++k)
        {
            const float a = twoPi * k / segments;
            mesh.positions.push_back(Vec3(ringRadius[j] * std::cos(a), ringHeight[j], ringRadius[j] * std::sin(a)));
        }
    const uint32_t apex = static_cast<uint32_t>(mesh.positions.size());
    mesh.positions.push_back(Vec3(0, height, 0));
    const uint32_t base = apex + 1;
    mesh.positions.push_back(Vec3(0, 0, 0));
    for (int k = 0; k < segments; ++k)
    {
        const uint32_t next = (k + 1) % segments;
        for (int j = 0; j + 1 < rings; ++j)
        {
            const uint32_t a = j * segments + k, b = j * segments + next;
            const uint32_t c = (j + 1) * segments + next, d = (j + 1) * segments + k;
            const uint32_t tri[6] = {a, d, c, a, c, b};
            mesh.indices.insert(mesh.indices.end(), tri, tri + 6);
        }
        const uint32_t top = (rings - 1) * segments;
        const uint32_t caps[6] = {top + k, apex, top + next, static_cast<uint32_t>(k), static_cast<uint32_t>(next),
                                  base};
        mesh.indices.insert(mesh.indices.end(), caps, caps + 6);
    }
    return mesh;
}

// The mesh's bounding box as the model parser computes it from the vertex positions (min x,
// y, z, then max x, y, z): its faces touch the mesh.
inline void MeshBox(const TestMesh& mesh, float box[6])
{
    for (int a = 0; a < 3; ++a)
    {
        box[a] = 3.4028235e38f;
        box[a + 3] = -3.4028235e38f;
    }
    for (const Vec3& p : mesh.positions)
    {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
        {
            box[a] = std::min(box[a], c[a]);
            box[a + 3] = std::max(box[a + 3], c[a]);
        }
    }
}
