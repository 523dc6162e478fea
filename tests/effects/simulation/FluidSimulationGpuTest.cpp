// The water on llvmpipe through the real effect file: the reset pool as a signed distance
// against its CPU reference, obstacles that keep their voxels and hold no velocity, the solid
// marks following the obstacles, the source adding liquid, finite volumes after a run of oversized frames with the
// projection lowering the divergence, the oscillator of the source, and the switches and cast it shares with its
// environment map.
#include "SimulationFixture.h"

#include "core/CoreExc.h"
#include "core/math/CoreCamera.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "effects/volume/EnvironmentMap.h"
#include "effects/volume/VolumeRenderer.h"

#include <memory>
#include <random>

namespace
{
using namespace simtest;

// Fixture giving each test a fresh 64³ water model over a 10-unit box, plus helpers to read, write
// and take the divergence of the model's grid volumes.
class WaterTest : public SimulationFixture
{
protected:
    void SetUp() override
    {
        SimulationFixture::SetUp();
        MakeWater(nullptr, nullptr);
    }
    // Destroys any previous model before building the new one, so two models never exist at the
    // same time. If construction throws CoreExc, FAIL records the error and the fixture's log,
    // returns from this helper and leaves m_water null.
    void MakeWater(VolumeRenderer* renderer, EnvironmentMap* map)
    {
        // Minimum corner then maximum corner; the later SetBoundingBox test reads the maximum back
        // from the last three entries.
        const float box[6] = {0, 0, 0, 10, 10, 10};
        m_water.reset();
        try
        {
            m_water = std::make_unique<FluidSimulationModel>("water", Core::Instance, renderer, 64, 64, 64, box, map);
        }
        catch (const CoreExc& e)
        {
            FAIL() << e.what() << "\n" << m_log;
        }
    }
    void TearDown() override
    {
        m_water.reset();
        SimulationFixture::TearDown();
    }

    // Volume reads grid volume n back to the CPU; Fill uploads values into it. Indexing goes
    // through the fixture's Index.
    std::vector<float> Volume(int n) { return ReadVolume(m_water->Grid().Volume(n)); }
    void Fill(int n, const std::vector<float>& values) { WriteVolume(m_water->Grid().Volume(n), values); }

    // Divergence of a velocity volume through the effect, into the divergence volume.
    std::vector<float> Divergence(int velocity)
    {
        SimulationGrid& grid = m_water->Grid();
        CoreEffect& e = m_water->GetEffect();
        // Only the two members the divergence pass reads are filled in; the obstacles come from
        // volume 7 and TextureColor0 from volume 0, bound between Begin and End.
        PressureSolve solve;
        solve.velocity = e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureVelocity1");
        solve.computeDivergence = e.GetTechniqueByName("ComputeDivergence");
        grid.Begin();
        grid.Bind(e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureObstacles"), 7);
        grid.Bind(e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureColor0"), 0);
        grid.ComputeDivergence(solve, velocity);
        grid.End();
        return Volume(SimulationGrid::DivergenceVolume);
    }

    std::unique_ptr<FluidSimulationModel> m_water;
};

// The pool's surface lies at y = 0.15 · 64 = 9.6 cells.
TEST_F(WaterTest, ResetFillsThePoolAsASignedDistanceToItsSurface)
{
    m_water->Reset();
    const std::vector<float> phi = Volume(0);
    size_t wrong = 0, compared = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const float cell = phi[Index(x, y, z)];
                // Cell centres sit at y + 0.5, so row 9 expects -0.1 and row 10 expects 0.9.
                const float expected = y + 0.5f - 9.6f;
                // The sign must agree in every cell, even far from the surface where values may be
                // clamped.
                wrong += (cell < 0) != (expected < 0);
                // Values are compared only within 4 cells of the surface: rows 6 (-3.1) to 13
                // (3.9). That is 8 rows, which gives the N·N·8 count checked below.
                if (std::fabs(expected) < 4)
                {
                    ++compared;
                    wrong += std::fabs(cell - expected) > 0.01f;
                }
            }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(compared, size_t(N) * N * 8);
}

TEST_F(WaterTest, ObstaclesKeepTheirVoxelsAndHoldNoVelocity)
{
    // A solid block under the source, in the path of the pour.
    auto inBlock = [](int x, int y, int z) {
        return x >= 28 && x < 44 && y >= 12 && y < 20 && z >= 20 && z < 36;
    };
    // The block spans x 28–43, y 12–19, z 20–35, written into obstacle volume 7 before Reset,
    // which must keep it.
    Fill(7, Field(1, [&](int x, int y, int z, int) { return inBlock(x, y, z) ? 1.0f : 0.0f; }));
    m_water->Reset();
    const std::vector<float> obstacles = Volume(7);
    size_t wrong = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                // After Reset the outermost layer of cells must also be solid, along with the
                // block.
                const bool border = x == 0 || y == 0 || z == 0 || x == N - 1 || y == N - 1 || z == N - 1;
                wrong += obstacles[Index(x, y, z)] != (border || inBlock(x, y, z) ? 1.0f : 0.0f);
            }
    EXPECT_EQ(wrong, 0u);

    m_water->SetAnimate(true);
    // Thirty animated steps of 0.02 let the poured stream reach the block.
    for (int step = 0; step < 30; ++step)
        m_water->Update(0.02f, 0);
    const std::vector<float> velocity = Volume(2);
    float solidSpeed = 0, liquidSpeed = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const float* v = &velocity[Index(x, y, z, 4)];
                // Speed is the sum of the absolute x, y and z components; the fourth channel of
                // each four-float velocity cell is ignored.
                const float speed = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
                const bool solid = obstacles[Index(x, y, z)] > 0.5f;
                (solid ? solidSpeed : liquidSpeed) = std::max(solid ? solidSpeed : liquidSpeed, speed);
            }
    // The solid maximum must be exactly zero, not just small, while some liquid cell must exceed 1
    // to show the pour moved anything.
    EXPECT_EQ(solidSpeed, 0.0f);
    EXPECT_GT(liquidSpeed, 1.0f) << "nothing moved";
}

TEST_F(WaterTest, TheSourcePoursLiquidDownwards)
{
    m_water->Reset();
    m_water->SetAnimate(true);
    m_water->Update(0.02f, 0);
    // The source sphere at (35.2, 32, 28.8) cells, radius 1.92 cells in the first step.
    const std::vector<float> phi = Volume(0);
    // Cell 35 lies 0.2 from the sphere's centre and 8 cells above lies far outside the 1.92
    // radius.
    EXPECT_LT(phi[Index(35, 32, 28)], 0.0f);
    EXPECT_GT(phi[Index(35, 40, 28)], 0.0f);
    // Volume 3 holds the velocity injected at the source, which must be exactly (5, -45, 5).
    const std::vector<float> injected = Volume(3);
    const float* v = &injected[Index(35, 32, 28, 4)];
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[1], -45.0f);
    EXPECT_EQ(v[2], 5.0f);
    // Later the stream has reached below the source.
    for (int step = 0; step < 40; ++step)
        m_water->Update(0.02f, 0);
    const std::vector<float> later = Volume(0);
    float lowest = 1e9f;
    // The minimum runs down the source's column from row 12 to row 29; any negative value means
    // liquid is present there.
    for (int y = 12; y < 30; ++y)
        lowest = std::min(lowest, later[Index(35, y, 28)]);
    EXPECT_LT(lowest, 0.0f) << "no liquid between the source and the pool";
}

// Each cell's marks name which of it and its six neighbours are solid (beyond the grid counts
// as solid), and a step after the obstacles change sees the new ones.
TEST_F(WaterTest, SolidMarksFollowTheObstaclesWhenTheyChange)
{
    m_water->SetAnimate(true);
    // A fixed seed makes roughly one cell in five an obstacle, identically on every run. The
    // second round checks that marks are rebuilt for the new layout.
    std::mt19937 random(7);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Fill(7, Field(1, [&](int, int, int, int) { return random() % 5 == 0 ? 1.0f : 0.0f; }));
        m_water->Update(0.02f, 0);
        const std::vector<float> obstacles = Volume(7), marks = Volume(FluidSimulationModel::SolidVolume);
        auto solid = [&](int x, int y, int z) {
            return x < 0 || y < 0 || z < 0 || x >= N || y >= N || z >= N || obstacles[Index(x, y, z)] > 0.5f;
        };
        size_t wrong = 0;
        for (int z = 0; z < N; ++z)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x)
                {
                    const int neighbours[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z},
                                                  {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
                    // Bit 6 (64) marks the cell itself, and bits 0–5 mark its -x, +x, -y, +y, -z,
                    // +z neighbours. An interior solid cell whose only solid neighbour is +y
                    // expects 64 + 8 = 72. A free corner cell at (0, 0, 0) expects 1 + 4 + 16 = 21
                    // from the three sides beyond the grid.
                    int expected = solid(x, y, z) ? 64 : 0;
                    for (int n = 0; n < 6; ++n)
                        expected += solid(neighbours[n][0], neighbours[n][1], neighbours[n][2]) ? 1 << n : 0;
                    wrong += marks[Index(x, y, z)] != float(expected);
                }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(WaterTest, OversizedFramesKeepEveryVolumeFiniteAndProjectionLowersDivergence)
{
    m_water->Reset();
    m_water->SetAnimate(true);
    for (int step = 0; step < 200; ++step)
        m_water->Update(step % 2 ? 3.0f : 0.0f, 0);
    // Every volume of the grid, including scratch ones, must be free of NaN and infinity.
    for (int n = 0; n < m_water->Grid().Count(); ++n)
    {
        size_t bad = 0;
        for (float f : Volume(n))
            bad += !std::isfinite(f);
        EXPECT_EQ(bad, 0u) << "volume " << n;
    }
    // Volume 8 holds the advected velocity before the solve, volume 2 the projected one. Solid
    // and air cells hold the divergence's marks (±32768), not a divergence.
    auto total = [](const std::vector<float>& v) {
        double sum = 0;
        for (float f : v)
            sum += std::fabs(f) < 32768.0f ? std::fabs(f) : 0.0;
        return sum;
    };
    const double before = total(Divergence(8));
    const double after = total(Divergence(2));
    EXPECT_GT(before, 0.0);
    // The projected field must have less total divergence than the advected one. This is a
    // relative check; no bound is set on the amount.
    EXPECT_LT(after, before);
}

// The sweep runs over four cells at a time; every cell must get exactly what its own stencil
// gives in float arithmetic: solid and air cells by their divergence marks, neighbours mirrored
// at solid marks and repeated beyond the grid, across the packs' edges too.
TEST_F(WaterTest, AJacobiSweepGivesEveryCellItsOwnStencilBitForBit)
{
    constexpr float kSolid = 32768.0f;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    const std::vector<float> pressure =
        HalfField([&](int, int, int) { return kind(random) == 0 ? kSolid : value(random); });
    const std::vector<float> divergence = HalfField([&](int, int, int) {
        const int k = kind(random);
        return k == 0 ? kSolid : k == 1 ? -kSolid : value(random);
    });
    Fill(SimulationGrid::PressureVolume, pressure);
    Fill(SimulationGrid::DivergenceVolume, divergence);
    CoreEffect& e = m_water->GetEffect();
    SimulationGrid& grid = m_water->Grid();
    grid.Begin();
    grid.Bind(e.GetVariableByName<CoreEffectShaderResourceVariable>("TexturePressure"), SimulationGrid::PressureVolume);
    grid.Bind(e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureTempScalar0"),
              SimulationGrid::DivergenceVolume);
    // One ComputeJacobi pass reads pressure and divergence and writes into the pressure scratch
    // volume, leaving the input pressure unchanged.
    grid.Draw(e.GetTechniqueByName("ComputeJacobi"), SimulationGrid::PressureScratchVolume);
    grid.End();

    const std::vector<float> expected = Field(1, [&](int x, int y, int z, int) {
        const float d = divergence[Index(x, y, z)];
        // A solid-marked divergence keeps the solid mark as the cell's pressure, and an air-marked
        // one forces the pressure to zero.
        if (d >= kSolid)
            return kSolid;
        if (d <= -kSolid)
            return 0.0f;
        const float stored = pressure[Index(x, y, z)];
        // A centre still holding the solid mark counts as zero when it stands in for mirrored
        // neighbours.
        const float centre = stored >= kSolid ? 0.0f : stored;
        auto at = [&](int i, int j, int k) {
            // Clamping the index repeats the edge cell beyond the grid, and a solid neighbour
            // takes the centre's value. With six neighbours of 1 and d = 0.6 the cell gets (6 -
            // 0.6) / 6 = 0.9, rounded as half storage.
            const float p = pressure[Index(std::clamp(i, 0, N - 1), std::clamp(j, 0, N - 1), std::clamp(k, 0, N - 1))];
            return p >= kSolid ? centre : p;
        };
        const float sum =
            at(x - 1, y, z) + at(x + 1, y, z) + at(x, y - 1, z) + at(x, y + 1, z) + at(x, y, z - 1) + at(x, y, z + 1);
        return StoredAsHalf((sum - d) / 6.0f);
    });
    EXPECT_EQ(DifferingBits(Volume(SimulationGrid::PressureScratchVolume), expected), 0u);
}

// Redistancing runs over four cells a pixel between the packed volumes and one cell a pixel into
// the level set; each cell must get exactly what its own neighbours give in float arithmetic,
// across the packs' edges and at the grid's, where a neighbour beyond the grid does not count.
TEST_F(WaterTest, RedistancingGivesEveryCellItsOwnStencilBitForBit)
{
    constexpr float kBand = 6.0f;
    // Two blobs of liquid, one cut by the grid's faces, and a little noise on the distances.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    const std::vector<float> level = HalfField([&](int x, int y, int z) {
        // Sphere a, centred at (21, 30, 26) with radius 9.5, lies inside the grid. Sphere b at
        // (60, 2, 5) with radius 14.2 crosses the +x, -y and -z faces. Seed 3 keeps the noise
        // repeatable, and the clamp to ±6 matches the band the passes keep.
        const float a = std::sqrt(float((x - 21) * (x - 21) + (y - 30) * (y - 30) + (z - 26) * (z - 26))) - 9.5f;
        const float b = std::sqrt(float((x - 60) * (x - 60) + (y - 2) * (y - 2) + (z - 5) * (z - 5))) - 14.2f;
        return std::clamp(std::min(a, b) + noise(random), -kBand, kBand);
    });
    // Visits only neighbours inside the grid and passes the axis (n / 2: 0 for x, 1 for y, 2 for
    // z), so grid faces add no interface and no distance.
    auto neighbours = [](int x, int y, int z, auto visit) {
        const int offsets[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        for (int n = 0; n < 6; ++n)
        {
            const int i = x + offsets[n][0], j = y + offsets[n][1], k = z + offsets[n][2];
            if (i >= 0 && j >= 0 && k >= 0 && i < N && j < N && k < N)
                visit(n / 2, Index(i, j, k));
        }
    };
    const std::vector<float> detected = Field(1, [&](int x, int y, int z, int) {
        const float phi = level[Index(x, y, z)];
        float nearest = kBand;
        neighbours(x, y, z, [&](int, size_t other) {
            if ((phi < 0) != (level[other] < 0))
                nearest = std::min(nearest, phi / (phi - level[other]));
        });
        return StoredAsHalf(std::clamp(phi < 0 ? -nearest : nearest, -kBand, kBand));
    });
    const std::vector<float> marched = Field(1, [&](int x, int y, int z, int) {
        const float phi = detected[Index(x, y, z)];
        float nearest[3] = {kBand, kBand, kBand};
        bool interface = false;
        neighbours(x, y, z, [&](int axis, size_t other) {
            // Cells beside a sign change keep the detected value. Others solve the distance
            // equation from the smallest |value| found on each axis.
            interface = interface || (phi < 0) != (detected[other] < 0);
            nearest[axis] = std::min(nearest[axis], std::fabs(detected[other]));
        });
        if (interface)
            return StoredAsHalf(std::clamp(phi, -kBand, kBand));
        const float a = std::min(nearest[0], std::min(nearest[1], nearest[2]));
        const float c = std::max(nearest[0], std::max(nearest[1], nearest[2]));
        const float b = nearest[0] + nearest[1] + nearest[2] - a - c;
        // Sorted a ≤ b ≤ c: the one-axis answer a + 1 is used unless it exceeds b. Then the
        // two-axis one applies: a = 0.5, b = 0.8 gives 0.5 · (1.3 + √1.91) ≈ 1.341. If that still
        // exceeds c, the three-axis one applies.
        float u = a + 1;
        if (u > b)
        {
            u = 0.5f * (a + b + std::sqrt(std::max(2 - (a - b) * (a - b), 0.0f)));
            if (u > c)
            {
                const float sum = a + b + c;
                u = (sum + std::sqrt(std::max(sum * sum - 3 * (a * a + b * b + c * c - 1), 0.0f))) / 3;
            }
        }
        // A march never raises a distance; it keeps the smaller of the stored magnitude and the
        // solved u.
        const float d = std::min(std::fabs(phi), u);
        return StoredAsHalf(std::clamp(phi < 0 ? -d : d, -kBand, kBand));
    });

    Fill(FluidSimulationModel::LevelSetScratch, level);
    CoreEffect& e = m_water->GetEffect();
    SimulationGrid& grid = m_water->Grid();
    auto* input = e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureColor1");
    grid.Begin();
    grid.Bind(input, FluidSimulationModel::LevelSetScratch);
    grid.Draw(e.GetTechniqueByName("DetectInterface"), FluidSimulationModel::RedistanceScratch);
    // The scratch volume just written becomes the input of the march, so the input is unbound
    // before being bound again.
    grid.Unbind();
    grid.Bind(input, FluidSimulationModel::RedistanceScratch);
    grid.Draw(e.GetTechniqueByName("March"), FluidSimulationModel::LevelSetScratch);
    // Both march passes read the same detected field. One writes four cells a pixel and the other
    // one cell a pixel, so both must equal the single sweep computed above.
    grid.Draw(e.GetTechniqueByName("MarchToLevelSet"), FluidSimulationModel::LevelSet);
    grid.Unbind();
    // Clears the input binding before End.
    grid.Bind(input, -1);
    grid.End();
    EXPECT_EQ(DifferingBits(Volume(FluidSimulationModel::RedistanceScratch), detected), 0u);
    EXPECT_EQ(DifferingBits(Volume(FluidSimulationModel::LevelSetScratch), marched), 0u) << "four cells a pixel";
    EXPECT_EQ(DifferingBits(Volume(FluidSimulationModel::LevelSet), marched), 0u) << "into the level set";
}

TEST_F(WaterTest, OscillatorSwingsTheSourceRadiusAndStopsWithoutAnimate)
{
    std::vector<int> used;
    for (int step = 0; step < 45; ++step)
    {
        used.push_back(m_water->Oscillator());
        // Radius = oscillator / 10000 + 0.03; at zero that is 0.03 of the box, 1.92 of the 64
        // cells, as in the pouring test.
        EXPECT_NEAR(m_water->SourceRadius(), used.back() / 10000.0f + 0.03f, 1e-7f);
        m_water->AdvanceOscillator();
    }
    // The oscillator rises by 5 a step to 105 at step 22, falls back through 0 at step 43, turns
    // at -5 and rises again.
    const std::pair<int, int> expected[] = {{0, 0},    {1, 5},  {20, 100}, {21, 105},
                                            {22, 100}, {42, 0}, {43, -5},  {44, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(used[e.first], e.second) << "step " << e.first + 1;

    const int before = m_water->Oscillator();
    // SetUp never enabled animation, so Update must leave the oscillator where it was.
    m_water->Update(0.02f, 0); // not animated
    EXPECT_EQ(m_water->Oscillator(), before);
}
TEST_F(WaterTest, SwitchesReachTheEnvironmentMapAndTheCastReadsIt)
{
    // Without a map only the water's flags change.
    m_water->SetRender(true);
    m_water->SetAnimate(true);
    EXPECT_TRUE(m_water->GetRender() && m_water->GetAnimate());

    const Vec3 centre(5, 5, 5);
    auto map = std::make_unique<EnvironmentMap>(TheCore(), nullptr, 512, &centre);
    VolumeRenderer* renderer = VolumeRenderer::Create(TheCore());
    // Rebuilds the model with a renderer and the map, so that its switches are passed on to the
    // map.
    MakeWater(renderer, map.get());
    for (bool on : {true, false, true})
    {
        m_water->SetRender(on);
        EXPECT_EQ(map->GetRender(), on);
        m_water->SetAnimate(!on);
        EXPECT_EQ(map->GetAnimate(), !on);
    }

    m_water->Reset();
    const float box[6] = {0, 0, 0, 150, 150, 150};
    m_water->SetBoundingBox(box);
    // After the 150-unit box, the volume matrix's y scale and the box's maximum z are both 150.
    EXPECT_EQ(m_water->GetVolumeMatrix().m[1][1], 150.0f);
    EXPECT_EQ(m_water->GetBoxMax()[2], 150.0f);
    CoreCamera camera;
    camera.SetPerspective(3.14159265f / 2.0f, 64.0f / 48.0f, 1.0f, 5000.0f);
    // The camera looks down from above and behind onto the box's centre at (75, 0, 75).
    camera.LookAt(Vec3(75, 300, -100), Vec3(75, 0, 75), Vec3(0, 1, 0));
    Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const Matrix identity = Matrix::Identity();
    PushFrame(background, 1.0f);
    const uint64_t casts = renderer->CastCount();
    // A reflection pass must not cast through the volume; only the main pass adds exactly one
    // cast.
    m_water->Render(&identity, 0, 0, nullptr, RenderPass::Reflection, nullptr);
    EXPECT_EQ(renderer->CastCount(), casts);
    m_water->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr);
    EXPECT_EQ(renderer->CastCount(), casts + 1);
    ReleaseFrame();
    // The model is released before the renderer it was given is destroyed.
    m_water.reset();
    renderer->Destroy();
}
} // namespace
