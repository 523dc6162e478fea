/*
 * Tests CoreCamera. SetPerspective sets the projection with near and far. LookAt fills Eye, the
 * left-handed axes Right, Up and Forward, the View matrix and six frustum Planes. IsBoxVisible
 * culls a box under a world matrix against those planes, each stored so that a point inside gives
 * a negative normal·p + w. The tests cover a reference camera's exact planes, a table of boxes,
 * random look-ats checked for consistency, and degenerate input that must still give finite
 * orthonormal axes.
 */
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "tests/core/math/MathTestUtil.h"

#include <cmath>
#include <random>

namespace
{
constexpr float kPi = 3.14159265f;

// Eye at the origin looking down +z with +y up, so View is the identity; a 45° field, aspect 1,
// near 1, far 100.
CoreCamera ReferenceCamera()
{
    CoreCamera camera;
    camera.SetPerspective(kPi / 4, 1.0f, 1.0f, 100.0f);
    camera.LookAt(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
    return camera;
}

// Checks unit length, mutual orthogonality and handedness, and that View and every plane are
// finite.
void ExpectFiniteOrthonormal(const CoreCamera& c)
{
    const Vec3* axes[3] = {&c.Right, &c.Up, &c.Forward};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(Vec3Length(axes[i]), 1.0f, 1e-5f) << "axis " << i;
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(Vec3Dot(axes[i], axes[j]), 0.0f, 1e-5f) << "axes " << i << ", " << j;
    }
    Vec3 upCrossForward; // left-handed: right = up × forward
    Vec3Cross(&upCrossForward, &c.Up, &c.Forward);
    ExpectVec3Near(upCrossForward, c.Right, 1e-5f);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_TRUE(std::isfinite(c.View.m[r][col]));
    for (const Vec4& p : c.Planes)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w));
}

TEST(CoreCameraTest, ReferenceCameraAxesViewAndPlanes)
{
    const CoreCamera camera = ReferenceCamera();
    ExpectVec3Near(camera.Right, Vec3(1, 0, 0), 1e-6f);
    ExpectVec3Near(camera.Up, Vec3(0, 1, 0), 1e-6f);
    ExpectVec3Near(camera.Forward, Vec3(0, 0, 1), 1e-6f);
    ExpectMatrixNear(camera.View, Matrix::Identity(), 1e-6f);
    // Cosine and sine of π/8, half the vertical field.
    const float c = 0.9238795f, s = 0.3826834f;
    // The side planes tilt back by π/8 and pass through the eye at the origin, so w is 0.
    ExpectVec4Near(camera.Planes[CoreCamera::PlaneTop], Vec4(0, c, -s, 0), 1e-5f);
    ExpectVec4Near(camera.Planes[CoreCamera::PlaneBottom], Vec4(0, -c, -s, 0), 1e-5f);
    ExpectVec4Near(camera.Planes[CoreCamera::PlaneLeft], Vec4(-c, 0, -s, 0), 1e-5f);
    ExpectVec4Near(camera.Planes[CoreCamera::PlaneRight], Vec4(c, 0, -s, 0), 1e-5f);
    // Near gives −z + 1 < 0 for z > 1; far gives z − 100 < 0 for z < 100.
    ExpectVec4Near(camera.Planes[CoreCamera::PlaneNear], Vec4(0, 0, -1, 1), 1e-6f);
    ExpectVec4Near(camera.Planes[CoreCamera::PlaneFar], Vec4(0, 0, 1, -100), 1e-4f);

    // A new perspective keeps the view and moves near and far.
    CoreCamera changed = camera;
    // Changing the perspective after LookAt leaves View untouched but recomputes the near and far
    // planes.
    changed.SetPerspective(kPi / 3, 2.0f, 5.0f, 50.0f);
    ExpectMatrixNear(changed.View, camera.View, 0.0f);
    ExpectVec4Near(changed.Planes[CoreCamera::PlaneNear], Vec4(0, 0, -1, 5), 1e-5f);
    ExpectVec4Near(changed.Planes[CoreCamera::PlaneFar], Vec4(0, 0, 1, -50), 1e-4f);
}

TEST(CoreCameraTest, BoxVisibilityTable)
{
    const CoreCamera camera = ReferenceCamera();
    struct Case
    {
        const char* name;
        float box[6];
        Matrix world;
        bool visible;
    };
    // Each box is min x, y, z followed by max x, y, z.
    const Case cases[] = {
        {"ahead", {-0.5f, -0.5f, 49.5f, 0.5f, 0.5f, 50.5f}, Matrix::Identity(), true},
        {"behind the eye", {-0.5f, -0.5f, -50.5f, 0.5f, 0.5f, -49.5f}, Matrix::Identity(), false},
        {"beyond far", {-0.5f, -0.5f, 149.5f, 0.5f, 0.5f, 150.5f}, Matrix::Identity(), false},
        {"off to the left", {-40.0f, -0.5f, 49.5f, -30.0f, 0.5f, 50.5f}, Matrix::Identity(), false},
        // The top plane is tested first and the box straddles it, so far is never tested.
        {"straddles top beyond far", {-1.0f, 82.0f, 200.0f, 1.0f, 84.0f, 202.0f}, Matrix::Identity(), true},
        {"corner on the near plane", {-0.1f, -0.1f, 0.9f, 0.1f, 0.1f, 1.0f}, Matrix::Identity(), true},
        {"just in front of near", {-0.1f, -0.1f, 0.9f, 0.1f, 0.1f, 0.99f}, Matrix::Identity(), false},
        {"moved into view by world", {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}, Translation(0, 0, 50), true},
        {"moved out of view by world", {-0.5f, -0.5f, 49.5f, 0.5f, 0.5f, 50.5f}, Translation(0, 0, -100), false},
    };
    // A box touching the near plane at z = 1 counts as visible, while one ending at 0.99 does not.
    for (const Case& c : cases)
        EXPECT_EQ(camera.IsBoxVisible(c.box, c.world), c.visible) << c.name;
}

TEST(CoreCameraTest, RandomLookAtsGiveConsistentViewProjectionAndFrustum)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    for (int i = 0; i < 50; ++i)
    {
        CoreCamera camera;
        camera.SetPerspective(0.9f, 1.6f, 2.0f, 500.0f);
        const Vec3 eye(u(rng), u(rng), u(rng)), at(u(rng), u(rng), u(rng));
        camera.LookAt(eye, at, Vec3(0, 1, 0));
        ExpectFiniteOrthonormal(camera);

        Vec3 p;
        // View maps the eye to the origin and the target onto +z at its distance.
        Vec3TransformCoord(&p, &eye, &camera.View);
        ExpectVec3Near(p, Vec3(0, 0, 0), 1e-3f);
        Vec3TransformCoord(&p, &at, &camera.View);
        const Vec3 toTarget = at - eye;
        ExpectVec3Near(p, Vec3(0, 0, Vec3Length(&toTarget)), 1e-2f);

        // Points on the forward axis at near and far land on depth 0 and 1.
        Matrix viewProjection;
        // Row-vector order: view first, then projection.
        MatrixMultiply(&viewProjection, &camera.View, &camera.Projection);
        // Forward scaled by near and by far gives points on those two planes.
        const Vec3 atNear = eye + camera.Forward * camera.Near, atFar = eye + camera.Forward * camera.Far;
        EXPECT_NEAR(Vec3TransformCoord(&p, &atNear, &viewProjection)->z, 0.0f, 1e-4f);
        EXPECT_NEAR(Vec3TransformCoord(&p, &atFar, &viewProjection)->z, 1.0f, 1e-4f);

        // A point inside the frustum lies on the inner side of all six planes.
        const Vec3 inside = eye + camera.Forward * 100.0f + camera.Up * 10.0f;
        for (const Vec4& plane : camera.Planes)
        {
            const Vec3 normal(plane.x, plane.y, plane.z);
            EXPECT_LT(Vec3Dot(&normal, &inside) + plane.w, 0.0f);
        }
    }
}

TEST(CoreCameraTest, DegenerateLookAtsStayFinite)
{
    struct Case
    {
        const char* name;
        Vec3 eye, at, up;
    };
    const Case cases[] = {
        {"looking straight up", Vec3(1, 2, 3), Vec3(1, 12, 3), Vec3(0, 1, 0)},
        {"looking straight down", Vec3(1, 2, 3), Vec3(1, -8, 3), Vec3(0, 1, 0)},
        {"target at the eye", Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(0, 1, 0)},
        {"zero up", Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(0, 0, 0)},
        {"all zero", Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case runs on a fresh camera and again after a normal LookAt, since a degenerate
        // LookAt can depend on the axes left from the previous call.
        for (bool fresh : {true, false})
        {
            CoreCamera camera;
            camera.SetPerspective(kPi / 4, 1.0f, 1.0f, 100.0f);
            if (!fresh)
                camera.LookAt(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
            camera.LookAt(c.eye, c.at, c.up);
            ExpectFiniteOrthonormal(camera);
            // Eye is stored as given, even when no view can be formed.
            ExpectVec3Near(camera.Eye, c.eye, 0.0f);
        }
    }

    // Tilting over the top keeps the previous right axis rather than spinning the view.
    CoreCamera camera = ReferenceCamera();
    // Forward is parallel to up here.
    camera.LookAt(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 1, 0));
    ExpectVec3Near(camera.Right, Vec3(1, 0, 0), 1e-6f);
    ExpectVec3Near(camera.Forward, Vec3(0, 1, 0), 1e-6f);
}
} // namespace
