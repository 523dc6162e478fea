/*
 * Tests the volume of a sphere lying outside a closed triangle mesh and the geometry helpers it
 * rests on. A fixture builds the wedge table before each test and frees it after, because the
 * volume functions need it and throw when it is absent. The volume tests use a cube of side 2 at
 * the origin: a sphere inside it gives 0, a sphere holding it gives the sphere's volume minus 8,
 * and other cases compare with known values. Further tests check corner order, finite results on
 * degenerate input, identical results with precomputed triangle frames, and cone, lens, segment,
 * ray-plane and point-in-mesh helpers.
 */
#include "lighting/OutsideVolume.h"

#include "core/CoreExc.h"
#include "core/math/CoreMath.h"
#include "lighting/SphereRepresentation.h"
#include "tests/lighting/MeshFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float Pi = 3.14159265f;

class OutsideVolumeTest : public ::testing::Test
{
protected:
    // MissingTableThrows frees the table itself, so each test gets a freshly built table.
    void SetUp() override { SphereRepresentation::BuildWedgeTable(); }
    void TearDown() override { SphereRepresentation::FreeWedgeTable(); }

    // Outside volume of a sphere at c with radius r against the fixture cube.
    float CubeVolume(const Vec3& c, float r) const
    {
        return OutsideVolume(c, r, cube.indices.data(), cube.IndexCount(), cube.positions.data());
    }

    // Spans −1 to 1 on every axis: volume 8, corners at distance √3 ≈ 1.732 from the origin.
    TestMesh cube = BoxMesh(Vec3(-1, -1, -1), Vec3(1, 1, 1));
};

TEST_F(OutsideVolumeTest, WedgeTableValuesAndNoInvalidEntry)
{
    EXPECT_NEAR(ComputeWedgeVolume(1.0f, 0.5f), 0.004196f, 1e-6f);
    EXPECT_NEAR(ComputeWedgeVolume(3.0f, 1.0f), 1.3806f, 1e-4f);
    for (int i = 0; i < WedgeTableRows; ++i)
    {
        // The first column of every row is zero.
        EXPECT_EQ(SphereRepresentation::WedgeIntegral(i, 0), 0.0f);
        for (int j = 0; j < WedgeTableColumns; ++j)
        {
            // Row 157, column 92 is where the chord's running sum overshoots its end.
            const float entry = SphereRepresentation::WedgeIntegral(i, j);
            // Every entry must be finite and non-negative, including the cell named below.
            ASSERT_TRUE(std::isfinite(entry) && entry >= 0.0f) << i << ", " << j;
        }
    }
}

TEST_F(OutsideVolumeTest, CubeAgainstExactVolumes)
{
    struct Case
    {
        Vec3 centre;
        float radius;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {Vec3(0, 0, 0), 0.5f, 0.0f, 0.0f},                            // inside, touching nothing
        {Vec3(0, 0, 0), 2.0f, 4.0f / 3.0f * Pi * 8.0f - 8.0f, 1e-4f}, // every corner inside
        {Vec3(0.1f, 0.2f, 0.05f), 1.2f, 1.18438f, 1e-4f},             // six caps, no corner inside
        {Vec3(0.6f, 0.1f, 0.2f), 0.6f, 0.06703f, 2e-4f},              // one cap
        {Vec3(0.8f, 0.8f, 0.8f), 0.5f, 0.28210f, 0.01f},              // one corner inside
        {Vec3(0.9f, 0.85f, 0.6f), 0.5f, 0.29181f, 0.01f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CubeVolume(c.centre, c.radius), c.expected, c.tolerance)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
}

TEST_F(OutsideVolumeTest, TriangleVolumeDoesNotDependOnTheFirstListedCorner)
{
    // The corner (1, 1, 1) lies √0.12 ≈ 0.346 from this centre, inside the radius 0.5, so the
    // triangles at that corner are the hard case.
    const Vec3 c(0.8f, 0.8f, 0.8f);
    for (size_t t = 0; t < cube.indices.size(); t += 3)
    {
        const Vec3& a = cube.positions[cube.indices[t]];
        const Vec3& b = cube.positions[cube.indices[t + 1]];
        const Vec3& d = cube.positions[cube.indices[t + 2]];
        const float first = TriangleOutsideVolume(c, 0.5f, a, b, d);
        // Rotating the corners keeps each triangle's winding, so only the first listed corner
        // changes.
        EXPECT_NEAR(TriangleOutsideVolume(c, 0.5f, b, d, a), first, 1e-6f) << t;
        EXPECT_NEAR(TriangleOutsideVolume(c, 0.5f, d, a, b), first, 1e-6f) << t;
    }
}

TEST_F(OutsideVolumeTest, DegenerateInputsStayFinite)
{
    // A corner exactly on the sphere: both exit points coincide with it and the cone collapses.
    const Vec3 v0(1, 0, 0), v1(3, 0, 0), v2(1, 3, 0);
    // v0 lies at distance 1 from the centre, exactly on the unit sphere.
    const float volume = TriangleOutsideVolume(Vec3(0, 0, 0), 1.0f, v0, v1, v2);
    EXPECT_TRUE(std::isfinite(volume));
    EXPECT_EQ(ConeCapVolume(Vec3(0, 0, 0), 1.0f, v0, v0, v0), 0.0f);
    // Centres on a face plane make the cut planes' cosine leave [-1, 1] by rounding.
    for (int i = 0; i < 200; ++i)
    {
        // Every centre has z = 1, on the cube's top face plane, while radii grow from 0.3 to about
        // 1.1.
        const Vec3 c(-0.9f + 0.009f * i, 0.37f - 0.003f * i, 1.0f);
        EXPECT_TRUE(std::isfinite(CubeVolume(c, 0.3f + 0.004f * i))) << i;
    }
    // Two equal corners add nothing.
    const uint32_t indices[3] = {0, 0, 1};
    // The triangle {0, 0, 1} has zero area.
    EXPECT_EQ(OutsideVolume(Vec3(1, 0, 0), 1.0f, indices, 3, cube.positions.data()), 0.0f);
}

TEST_F(OutsideVolumeTest, PrecomputedFramesGiveTheSameBits)
{
    const TestMesh torus = TorusMesh(2.0f, 0.7f, 20, 10);
    std::vector<TriangleFrame> frames;
    // The frames come from the same mesh; their plane members are gathered below to feed the
    // plane-based PointInMesh.
    BuildTriangleFrames(torus.indices.data(), torus.IndexCount(), torus.positions.data(), &frames);
    std::vector<Vec4> planes;
    for (const TriangleFrame& frame : frames)
        planes.push_back(frame.plane);
    for (int i = 0; i < 300; ++i)
    {
        const float a = 0.37f * i;
        // Centres wander near the torus's central circle of radius 2, and radii run from 0.05 to
        // 1.54.
        const Vec3 c((2.0f + 0.5f * std::cos(1.3f * a)) * std::cos(a), 0.6f * std::sin(2.1f * a),
                     (2.0f + 0.5f * std::cos(1.3f * a)) * std::sin(a));
        const float r = 0.05f + 0.01f * (i % 150);
        const float plain = OutsideVolume(c, r, torus.indices.data(), torus.IndexCount(), torus.positions.data());
        const float framed =
            OutsideVolume(c, r, torus.indices.data(), torus.IndexCount(), torus.positions.data(), frames.data());
        // Exact equality: using frames must not change a single bit of the result.
        ASSERT_EQ(plain, framed) << i;
        ASSERT_EQ(PointInMesh(planes.data(), 200, c, torus.indices.data(), torus.positions.data()),
                  PointInMesh(frames.data(), 200, c, torus.indices.data(), torus.positions.data()))
            << i;
    }
}

TEST_F(OutsideVolumeTest, MissingTableThrows)
{
    SphereRepresentation::FreeWedgeTable();
    try
    {
        CubeVolume(Vec3(0, 0, 0), 1.0f);
        FAIL();
    }
    catch (CoreExc& e)
    {
        // The exception text is compared exactly.
        EXPECT_STREQ(e.what(), "Not initialized!");
    }
}

TEST(OutsideGeometryTest, ConeSegmentAreaAndLens)
{
    EXPECT_NEAR(ConeCapVolume(Vec3(0, 0, 0), 1.0f, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)), 0.35693f, 1e-5f);
    // A right triangle with legs 3 and 4: area 3·4/2 = 6.
    EXPECT_NEAR(TriangleArea(Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(0, 4, 0)), 6.0f, 1e-5f);

    Vec3 hit;
    ASSERT_TRUE(SegmentSphereIntersection(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 0, 0), 1.0f, &hit));
    EXPECT_NEAR(hit.x, 1.0f, 1e-6f);
    // A segment crossing the whole sphere reports −1, the crossing nearer its start.
    ASSERT_TRUE(SegmentSphereIntersection(Vec3(-2, 0, 0), Vec3(2, 0, 0), Vec3(0, 0, 0), 1.0f, &hit));
    EXPECT_NEAR(hit.x, -1.0f, 1e-6f);
    // Segments wholly outside, on either side, report no hit, and a null output pointer is
    // accepted then.
    EXPECT_FALSE(SegmentSphereIntersection(Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(0, 0, 0), 1.0f, nullptr));
    EXPECT_FALSE(SegmentSphereIntersection(Vec3(-3, 0, 0), Vec3(-2.5f, 0, 0), Vec3(0, 0, 0), 1.0f, nullptr));

    const float sphere = 4.0f / 3.0f * Pi;
    // Two unit spheres one apart share a lens of π(4r + d)(2r − d)²/12 = π·5·1/12.
    EXPECT_NEAR(SphereLensVolume(Vec3(0, 0, 0), 1, Vec3(1, 0, 0), 1), 5.0f * Pi / 12.0f, 1e-5f);
    // At distance 3 they are apart and at distance 2 they only touch, so both lenses are empty.
    EXPECT_EQ(SphereLensVolume(Vec3(0, 0, 0), 1, Vec3(3, 0, 0), 1), 0.0f);
    EXPECT_NEAR(SphereLensVolume(Vec3(0, 0, 0), 1, Vec3(2, 0, 0), 1), 0.0f, 1e-6f);
    // Nested and concentric spheres share the smaller sphere's volume.
    EXPECT_NEAR(SphereLensVolume(Vec3(0, 0, 0), 2, Vec3(0.5f, 0, 0), 0.5f), sphere * 0.125f, 1e-5f);
    EXPECT_NEAR(SphereLensVolume(Vec3(0, 0, 0), 1, Vec3(0, 0, 0), 1), sphere, 1e-5f);
    EXPECT_NEAR(SphereLensVolume(Vec3(0, 0, 0), 1, Vec3(0, 0, 0), 0.5f), sphere * 0.125f, 1e-5f);
}

TEST(OutsideGeometryTest, RayPlaneCases)
{
    // The plane's first three components are its normal and the fourth its offset, so this is y =
    // 0.
    const Vec4 ground(0, 1, 0, 0); // y = 0
    Vec3 hit;
    ASSERT_TRUE(RayPlaneIntersection(Vec3(0, 2, 0), Vec3(0, -1, 0), ground, &hit));
    EXPECT_NEAR(hit.y, 0.0f, 1e-6f);
    // A start 0.005 below the plane still meets it while 0.02 below does not, so the tolerance
    // lies between them.
    EXPECT_TRUE(RayPlaneIntersection(Vec3(0, -0.005f, 0), Vec3(0, -1, 0), ground, nullptr));
    EXPECT_FALSE(RayPlaneIntersection(Vec3(0, -0.02f, 0), Vec3(0, -1, 0), ground, nullptr));
    // Parallel rays: only one starting on the plane meets it, on either side of it.
    EXPECT_TRUE(RayPlaneIntersection(Vec3(0, 0, 0), Vec3(1, 0, 0), ground, nullptr));
    EXPECT_FALSE(RayPlaneIntersection(Vec3(0, 1, 0), Vec3(1, 0, 0), ground, nullptr));
    EXPECT_FALSE(RayPlaneIntersection(Vec3(0, -1, 0), Vec3(1, 0, 0), ground, nullptr));
}

TEST(OutsideGeometryTest, PointInMeshParity)
{
    const TestMesh cube = BoxMesh(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    // One plane per triangle, built from its corners in index order.
    std::vector<Vec4> planes(12);
    for (int t = 0; t < 12; ++t)
        PlaneFromPoints(&planes[t], &cube.positions[cube.indices[3 * t]], &cube.positions[cube.indices[3 * t + 1]],
                        &cube.positions[cube.indices[3 * t + 2]]);
    auto inside = [&](const Vec3& p) {
        return PointInMesh(planes.data(), 12, p, cube.indices.data(), cube.positions.data());
    };
    EXPECT_TRUE(inside(Vec3(0, 0, 0)));
    EXPECT_TRUE(inside(Vec3(0.9f, -0.9f, 0.5f)));
    // A point on a face counts as inside.
    EXPECT_TRUE(inside(Vec3(0.3f, 0.2f, 1.0f))); // on a face
    EXPECT_FALSE(inside(Vec3(1.5f, 0, 0)));
    EXPECT_FALSE(inside(Vec3(-1.5f, -1.5f, -1.5f)));
    // The ray from here crosses the top face's diagonal, which two triangles share.
    const Vec3 direction(0.515f, 0.656f, 0.651351f);
    const float t = 1.0f / direction.y;
    const Vec3 onDiagonal(-0.5f, 1.0f, -0.5f);
    // With t = 1/direction.y, start is 0.3·t back along the direction from the diagonal point, so
    // start.y = 1 − 0.3 = 0.7, inside the cube.
    const Vec3 start = onDiagonal - direction * (t * 0.3f);
    EXPECT_TRUE(inside(start));

    // A box turned so that two faces run along the ray: points beside it are outside.
    TestMesh turned = cube;
    Vec3 u(0.515f, 0.656f, 0.651351f);
    Vec3Normalize(&u, &u);
    // u·side ≈ 0.46182 − 0.46181, so the two axes are almost perpendicular; third is their cross
    // product.
    Vec3 side(0, 0.704f, -0.709f);
    Vec3Normalize(&side, &side);
    Vec3 third;
    Vec3Cross(&third, &u, &side);
    for (Vec3& p : turned.positions)
        p = u * p.x + side * p.y + third * p.z;
    for (int t2 = 0; t2 < 12; ++t2)
        PlaneFromPoints(&planes[t2], &turned.positions[turned.indices[3 * t2]],
                        &turned.positions[turned.indices[3 * t2 + 1]], &turned.positions[turned.indices[3 * t2 + 2]]);
    int wrong = 0;
    for (int i = 0; i < 20; ++i)
    {
        // The side coordinate runs from −1.5 down to −3.4, past the face at −1, so every point is
        // outside.
        const Vec3 outside = side * (-1.5f - 0.1f * i) + u * (0.05f * i - 0.5f) + third * 0.3f;
        wrong += PointInMesh(planes.data(), 12, outside, turned.indices.data(), turned.positions.data());
    }
    EXPECT_EQ(wrong, 0);
}
} // namespace
