/*
 * Tests CreateSphereMesh, which returns 0 and hands back position and 16-bit index arrays that the
 * caller frees with delete[]. With 32, 32 and radius 2.5 it expects 994 vertices and 1984
 * triangles. The first vertex should sit at +z and the last at −z, with every vertex on the
 * sphere. The mesh must be closed and every triangle must face outward.
 */
#include "core/math/SphereMesh.h"
#include "core/math/CoreMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

namespace
{
TEST(SphereMeshTest, ClosedOutwardMeshOnTheSphere)
{
    Vec3* positions = nullptr;
    uint16_t* indices = nullptr;
    unsigned vertexCount = 0, indexCount = 0;
    const float radius = 2.5f;
    ASSERT_EQ(CreateSphereMesh(32, 32, radius, &positions, &indices, &vertexCount, &indexCount), 0);
    // 994 is 2 + 31 × 32, and 5952 indices make 1984 triangles.
    ASSERT_EQ(vertexCount, 994u);
    ASSERT_EQ(indexCount, 5952u);

    // The largest index is the last vertex, so every index is in range.
    EXPECT_EQ(*std::max_element(indices, indices + indexCount), 993);
    EXPECT_EQ(positions[0].z, radius);
    EXPECT_EQ(positions[993].z, -radius);
    for (unsigned i = 0; i < vertexCount; ++i)
        EXPECT_NEAR(Vec3Length(&positions[i]), radius, 1e-5f) << "vertex " << i;

    // Closed and consistently wound: every directed edge occurs once and its reverse once. Each
    // triangle's (b − a) × (c − a) faces outward.
    std::map<std::pair<int, int>, int> edges;
    for (unsigned t = 0; t < indexCount; t += 3)
    {
        const int a = indices[t], b = indices[t + 1], c = indices[t + 2];
        ++edges[{a, b}];
        ++edges[{b, c}];
        ++edges[{c, a}];
        const Vec3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
        Vec3 normal;
        Vec3Cross(&normal, &e1, &e2);
        const Vec3 centre = (positions[a] + positions[b] + positions[c]) * (1.0f / 3.0f);
        // The sphere is centred at the origin, so an outward normal has a positive dot product
        // with the triangle's centre.
        EXPECT_GT(Vec3Dot(&normal, &centre), 0.0f) << "triangle " << t / 3;
    }
    for (const auto& edge : edges)
    {
        EXPECT_EQ(edge.second, 1);
        const auto reverse = edges.find({edge.first.second, edge.first.first});
        EXPECT_TRUE(reverse != edges.end() && reverse->second == 1);
    }
    // Three distinct directed edges per triangle.
    EXPECT_EQ(edges.size(), 3u * 1984u);
    delete[] positions;
    delete[] indices;
}
} // namespace
