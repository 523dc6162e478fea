// What the simulations compute on the CPU: the slice quads, the fire's injection colour and its
// nine random draws per step, the water's timestep clamp.
#include "core/math/Random.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "effects/simulation/SimulationGrid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// For every slice index i the test reads back four corners and six indices, so the vertex list is
// laid out slice by slice in blocks of four corners and the index list in blocks of six.
TEST(SimulationGrid, SliceQuadsCoverEachSliceAtItsDepth)
{
    const auto vertices = SimulationGrid::SliceVertices();
    const auto indices = SimulationGrid::SliceIndices();
    // Corner order is top-left, top-right, bottom-left, bottom-right in clip space, which is why
    // the two triangles below are (0, 1, 2) and (1, 2, 3) and together cover the whole quad.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (uint32_t i = 0; i < SimulationGrid::Size; ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            // Each vertex is three floats, so corner c of slice i starts at float (i·4 + c)·3; for
            // slice 2, corner 3 that is float 33.
            const float* v = &vertices[(i * 4 + c) * 3];
            EXPECT_EQ(v[0], corners[c][0]);
            EXPECT_EQ(v[1], corners[c][1]);
            // The depth is i/64, which a float holds exactly because 64 is a power of two; slice 5
            // gives 0.078125.
            EXPECT_EQ(v[2], i / 64.0f);
            // The shader's slice index, z · 64 rounded, names the slice exactly.
            EXPECT_EQ(static_cast<uint32_t>(v[2] * 64 + 0.5f), i);
        }
        // The two triangles share the diagonal 4i+1, 4i+2; slice 1 gives 4, 5, 6, 5, 6, 7.
        const uint16_t expected[6] = {uint16_t(4 * i),     uint16_t(4 * i + 1), uint16_t(4 * i + 2),
                                      uint16_t(4 * i + 1), uint16_t(4 * i + 2), uint16_t(4 * i + 3)};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(indices[i * 6 + k], expected[k]);
    }
    // These sizes fix the grid at 64 slices: 48 bytes per slice (four vertices of three 4-byte
    // floats) and 12 bytes per slice (six 16-bit indices).
    EXPECT_EQ(sizeof(vertices), 64u * 48u);
    EXPECT_EQ(sizeof(indices), 64u * 12u);
}

// Every expected value fits 0.7 + 0.015·sin(2t); at t = π/12, sin(π/6) = 0.5 gives 0.7075. The
// green channel is always 1 and the blue channel always 0.
TEST(FireSimulation, InjectionColourFlickersWithinItsRange)
{
    const float pi = 3.14159265f;
    const struct
    {
        float time, temperature;
    } cases[] = {{0, 0.7f}, {pi / 4, 0.715f}, {pi / 2, 0.7f}, {pi / 12, 0.7075f}};
    for (const auto& c : cases)
    {
        const Vec4 color = FireSimulationModel::InjectionColor(c.time);
        EXPECT_NEAR(color.x, c.temperature, 1e-6f) << c.time;
        EXPECT_EQ(color.y, 1.0f);
        EXPECT_EQ(color.z, 0.0f);
    }
}

TEST(FireSimulation, SourcesFollowTheSeededGenerator)
{
    // Reseeding with the model's own seed makes the draws repeatable. Any change to the generator,
    // or to how many values one call draws or in what order, moves these numbers.
    Random::Seed(FireSimulationModel::Seed);
    const FireSimulationModel::Sources first = FireSimulationModel::DrawSources();
    // Checking the second call's first colour proves that the first call used up exactly its own
    // draws.
    const FireSimulationModel::Sources second = FireSimulationModel::DrawSources();
    const struct
    {
        Vec4 got;
        float x, y, z;
    } cases[] = {
        {first.color, -7.533569f, 0.087738f, 1.218262f},
        {first.color1, 11.592407f, 8.267517f, -0.502930f},
        {first.color2, 2.599487f, 33.166504f, 10.715332f},
        {second.color, 7.911987f, 13.352966f, -1.423340f},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(c.got.x, c.x, 1e-5f);
        EXPECT_NEAR(c.got.y, c.y, 1e-5f);
        EXPECT_NEAR(c.got.z, c.z, 1e-5f);
        // The fourth component of every source is 0.
        EXPECT_EQ(c.got.w, 0.0f);
    }
}

TEST(WaterTimestep, ClampsToTheStableRange)
{
    // A step below 0.001 is raised to 0.001 (0 and 0.0005 both give 0.001). A step above 0.02 is
    // cut to 0.02 (1 gives 0.02). Steps inside the range pass through unchanged.
    const std::pair<float, float> cases[] = {
        {0, 0.001f}, {0.0005f, 0.001f}, {0.01f, 0.01f}, {0.02f, 0.02f}, {1, 0.02f}};
    for (const auto& c : cases)
        EXPECT_EQ(FluidSimulationModel::ClampTimestep(c.first), c.second) << c.first;
}
} // namespace
