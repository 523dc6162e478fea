// Shadow split maths: distances against the closed form, boundaries against the view camera's
// own projection, crop bounds through their edge cases, and cropped split matrices that must
// frame every split's frustum (the test that catches multiplication-order mistakes).
#include "lighting/ShadowSplits.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
TEST(ShadowSplitsTest, DistancesAndBoundaries)
{
    // Expected distances from λ·n·(f/n)^(i/N) + (1 − λ)·(n + i/N·(f − n)) in double precision.
    struct Case
    {
        float zNear, zFar;
        std::vector<double> distances;
    };
    const Case cases[] = {
        {1.0f, 60000.0f, {1.0, 9766.7253, 60000.0}}, // the outdoor settings
        {1.0f, 2200.0f, {1.0, 2200.0}},              // the indoor settings: one split, no boundary
        {1.0f, 1000.0f, {1.0, 84.0639, 181.6635, 361.0030, 1000.0}},
        {0.5f, 300.0f, {0.5, 34.9743, 88.2402, 300.0}},
    };
    for (const Case& c : cases)
    {
        // The split count is one less than the listed distances, so the indoor case with two
        // distances has one split, and all four boundaries must be FLT_MAX.
        const int splits = static_cast<int>(c.distances.size()) - 1;
        SCOPED_TRACE(splits);
        const std::vector<float> z = ShadowSplits::Distances(c.zNear, c.zFar, splits);
        ASSERT_EQ(z.size(), c.distances.size());
        for (size_t i = 0; i < z.size(); ++i)
            EXPECT_NEAR(z[i], c.distances[i], 2e-6 * c.distances[i]) << i;
        // The ends are checked exactly, not within the tolerance, so the first and last split meet
        // the camera's own planes.
        EXPECT_EQ(z.front(), c.zNear);
        EXPECT_EQ(z.back(), c.zFar);

        // Each boundary is the split's far distance as the view camera's clip-space z.
        CoreCamera camera;
        // With a row-vector projection, a view depth z maps to clip-space z as z·m[2][2] + m[3][2]
        // before the divide by w, which is what each boundary is compared against below.
        camera.SetPerspective(1.0f, 1.5f, c.zNear, c.zFar);
        const Vec4 b = ShadowSplits::Boundaries(z, c.zNear, c.zFar);
        // Copied into an array so the boundary slot can be picked by k.
        const float values[4] = {b.x, b.y, b.z, b.w};
        for (int k = 0; k < 4; ++k)
        {
            // Only splits − 1 boundaries exist: with 4 splits, x, y and z hold clip depths and w
            // stays FLT_MAX, and fewer splits leave more slots at FLT_MAX.
            if (k < splits - 1)
            {
                const float clipZ = camera.Projection.m[2][2] * z[k + 1] + camera.Projection.m[3][2];
                EXPECT_NEAR(values[k], clipZ, 1e-5f * clipZ) << k;
            }
            else
            {
                EXPECT_EQ(values[k], FLT_MAX) << k;
            }
        }
    }
    // A literal pin for the two-split outdoor case: its boundary sits a little below the split
    // distance 9766.7253 listed above, and it does not rest on CoreCamera's projection.
    EXPECT_NEAR(ShadowSplits::Boundaries(ShadowSplits::Distances(1.0f, 60000.0f, 2), 1.0f, 60000.0f).x, 9765.888f,
                0.02f);
}

// Eight light clip-space corners (w = 1) spanning x0..x1, y0..y1, with the first corner's z.
void Corners(Vec4 out[8], float x0, float x1, float y0, float y1, float firstZ = 0.5f)
{
    // Bit 0 of i picks the x bound and bit 1 the y bound, so corner 3 is (x1, y1) and corners 4–7
    // repeat 0–3.
    for (int i = 0; i < 8; ++i)
        out[i] = Vec4((i & 1) ? x1 : x0, (i & 2) ? y1 : y0, 0.5f, 1.0f);
    // Only the first corner takes firstZ, so one negative value is enough to put a single corner
    // before the light's near plane.
    out[0].z = firstZ;
}

// Footprints that are degenerate, off screen or behind the light fall back to the full −1..1 view
// with scale 1. The cases show the box following the scale: 1 gives 5, 2 gives 10, 4 gives 20, and
// "sticking out" spans 1.5 + border in y for a box of 7.
TEST(ShadowSplitsTest, CropBounds)
{
    const float border = 5.0f / 1024.0f;
    struct Case
    {
        const char* name;
        float x0, x1, y0, y1, firstZ;
        // The bounds are pushed out by the border on each side and clamped to −1..1, which is why
        // the centred case lists inputs already shrunk by the border.
        float minX, maxX, minY, maxY; // expected, after the border
        int boxX, boxY;
    };
    const Case cases[] = {
        {"corner before the light's near plane", -0.2f, 0.2f, -0.2f, 0.2f, -0.1f, -1, 1, -1, 1, 5, 5},
        {"half the view, centred", -0.5f + border, 0.5f - border, -0.25f + border, 0.25f - border, 0.5f, -0.5f, 0.5f,
         -0.25f, 0.25f, 10, 20},
        {"off centre", 0.0f, 0.5f, -1.0f, 0.0f, 0.5f, -border, 0.5f + border, -1.0f, border, 20, 10},
        {"entirely left of the view", -3.0f, -1.0f, -0.5f, 0.5f, 0.5f, -1, 1, -1, 1, 5, 5},
        {"entirely above the view", -0.5f, 0.5f, 1.0f, 2.0f, 0.5f, -1, 1, -1, 1, 5, 5},
        {"a flat footprint", 0.2f, 0.2f, -0.5f, 0.5f, 0.5f, -1, 1, -1, 1, 5, 5},
        {"sticking out on both sides", -4.0f, 4.0f, -0.5f, 3.0f, 0.5f, -1, 1, -0.5f - border, 1, 5, 7},
        // Grazing the view's edge magnifies about 290 times: the box stops at the cap.
        {"grazing the edge", 0.998f, 5.0f, -1.0f, 1.0f, 0.5f, 0.998f - border, 1, -1, 1, ShadowSplits::MaxBlurWidth, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vec4 corners[8];
        Corners(corners, c.x0, c.x1, c.y0, c.y1, c.firstZ);
        const ShadowSplits::Crop crop = ShadowSplits::CropFromCorners(corners, border);
        EXPECT_NEAR(crop.minX, c.minX, 1e-6f);
        EXPECT_NEAR(crop.maxX, c.maxX, 1e-6f);
        EXPECT_NEAR(crop.minY, c.minY, 1e-6f);
        EXPECT_NEAR(crop.maxY, c.maxY, 1e-6f);
        // Scale maps the bounds' width onto 2. The centred case spans 1 in x and 0.5 in y, giving
        // scales 2 and 4.
        EXPECT_FLOAT_EQ(crop.scaleX, 2.0f / (c.maxX - c.minX));
        EXPECT_FLOAT_EQ(crop.scaleY, 2.0f / (c.maxY - c.minY));
        EXPECT_EQ(ShadowSplits::BlurBox(ShadowSplits::BlurTexelsPerScale * crop.scaleX), c.boxX);
        EXPECT_EQ(ShadowSplits::BlurBox(ShadowSplits::BlurTexelsPerScale * crop.scaleY), c.boxY);
        // The crop carries the bounds onto −1 and 1.
        Vec3 low(crop.minX, crop.minY, 0.3f), high(crop.maxX, crop.maxY, 0.3f);
        Vec3TransformCoord(&low, &low, &crop.matrix);
        Vec3TransformCoord(&high, &high, &crop.matrix);
        EXPECT_NEAR(low.x, -1.0f, 1e-4f);
        EXPECT_NEAR(low.y, -1.0f, 1e-4f);
        EXPECT_NEAR(high.x, 1.0f, 1e-4f);
        EXPECT_NEAR(high.y, 1.0f, 1e-4f);
        // The crop acts only on x and y: depth passes through exactly.
        EXPECT_EQ(low.z, 0.3f);
    }
}

TEST(ShadowSplitsTest, CroppedSplitMatricesFrameEachSplit)
{
    struct Case
    {
        Vec3 eye, at; // view camera
        Vec3 lightEye, lightAt;
        int splits;
    };
    const Case cases[] = {
        {Vec3(0, 10, 0), Vec3(0, 8, 50), Vec3(0, 300, -100), Vec3(0, 0, 40), 1},
        {Vec3(5, 20, -10), Vec3(30, 0, 60), Vec3(-80, 250, -60), Vec3(10, 0, 30), 2},
        {Vec3(0, 5, 0), Vec3(20, 5, 40), Vec3(100, 200, 0), Vec3(10, 0, 20), 4},
    };
    // A 512-texel map, so the border is five texels of its clip width.
    const float border = 5.0f / 512.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.splits);
        CoreCamera view, light;
        view.SetPerspective(0.9f, 1.6f, 1.0f, 80.0f);
        view.LookAt(c.eye, c.at, Vec3(0, 1, 0));
        light.SetPerspective(1.2f, 1.0f, 10.0f, 600.0f);
        light.LookAt(c.lightEye, c.lightAt, Vec3(0, 1, 0));
        const std::vector<float> z = ShadowSplits::Distances(view.Near, view.Far, c.splits);
        Matrix inverseView;
        MatrixInverse(&inverseView, &view.View);
        for (int i = 0; i < c.splits; ++i)
        {
            const ShadowSplits::Crop crop = ShadowSplits::SplitCrop(view.View, view.Projection, light.View,
                                                                    light.Projection, z[i], z[i + 1], border);
            // Below this scale the split would use the fallback view, and the framing check would
            // prove nothing about the crop matrix.
            ASSERT_GT(crop.scaleX, 1.05f) << "the case should crop, not fall back to the full view";
            ASSERT_GT(crop.scaleY, 1.05f);
            // Light view, then light projection, then crop. The crop must come last because it
            // works in light clip space.
            Matrix split; // world → cropped light clip space, as the effects receive it
            MatrixMultiply(&split, &light.View, &light.Projection);
            MatrixMultiply(&split, &split, &crop.matrix);
            // World-space corners of the split's frustum, from the camera's frustum half-sizes.
            float lowX = FLT_MAX, highX = -FLT_MAX, lowY = FLT_MAX, highY = -FLT_MAX;
            for (float d : {z[i], z[i + 1]})
                for (int k = 0; k < 4; ++k)
                {
                    // The frustum half-size grows linearly with depth d from its size at the near
                    // plane. Bit 0 of k gives the x sign and bit 1 the y sign, so each depth
                    // contributes four corners.
                    const float hx = view.NearHalfWidth / view.Near * d * ((k & 1) ? 1 : -1);
                    const float hy = view.NearHalfHeight / view.Near * d * ((k & 2) ? 1 : -1);
                    const Vec3 world = view.Eye + view.Right * hx + view.Up * hy + view.Forward * d;
                    Vec4 p;
                    // Transformed as a homogeneous point and divided by w below, since the light
                    // projection is perspective.
                    Vec3TransformArray(&p, sizeof(Vec4), &world, sizeof(Vec3), &split, 1);
                    lowX = std::min(lowX, p.x / p.w);
                    highX = std::max(highX, p.x / p.w);
                    lowY = std::min(lowY, p.y / p.w);
                    highY = std::max(highY, p.y / p.w);
                }
            // The frustum's extremes should meet the cropped view's edges less the border. The
            // border is scaled by the crop, because the crop stretches clip units.
            EXPECT_NEAR(lowX, -1.0f + border * crop.scaleX, 2e-3f);
            EXPECT_NEAR(highX, 1.0f - border * crop.scaleX, 2e-3f);
            EXPECT_NEAR(lowY, -1.0f + border * crop.scaleY, 2e-3f);
            EXPECT_NEAR(highY, 1.0f - border * crop.scaleY, 2e-3f);
        }
    }
}
} // namespace
