// The fire on llvmpipe through the real effect file: single passes against CPU references
// (slice routing, advection of a blob, divergence, Jacobi sweeps, projection, injection from
// the base image, buoyancy), whole steps (finite after a run of oversized frames, the heat
// rising well above the bed, nothing on the box's faces, repeatable after the constructor's
// reseed, untouched while not animated), and the cast through the volume renderer.
#include "SimulationFixture.h"

#include "core/CoreExc.h"
#include "core/math/CoreCamera.h"
#include "core/math/Random.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/volume/VolumeRenderer.h"
#include "tests/core/files/ImageFixtures.h"

#include <fstream>
#include <memory>
#include <random>

namespace
{
using namespace simtest;

// Base image 64 x 128, white over columns [x0, x1) and rows [row0, row1) (row 0 at the top),
// black elsewhere. By default the square u in [0.25, 0.5), v in [0.25, 0.5): cells x 16..31,
// z 16..31 lie under it.
void WriteBaseImage(const std::filesystem::path& folder, int x0 = 16, int x1 = 32, int row0 = 32, int row1 = 64)
{
    fixtures::BmpSpec spec;
    spec.width = 64;
    spec.height = 128;
    for (int stored = 0; stored < 128; ++stored)
    {
        const int row = 127 - stored; // rows are stored bottom-up
        for (int x = 0; x < 64; ++x)
        {
            const bool lit = x >= x0 && x < x1 && row >= row0 && row < row1;
            for (int c = 0; c < 3; ++c)
                spec.pixels.push_back(lit ? 255 : 0);
        }
    }
    std::ofstream(folder / "FireBase.bmp", std::ios::binary) << fixtures::MakeBmp(spec);
}

// Trilinear sample of a one-channel volume at cell coordinates p (cell centres at integers),
// edges clamped: what the effect's linear clamp sampler computes.
float Trilinear(const std::vector<float>& v, float px, float py, float pz)
{
    const float p[3] = {px, py, pz};
    int i0[3];
    float f[3];
    for (int a = 0; a < 3; ++a)
    {
        const float q = std::clamp(p[a], 0.0f, float(N - 1));
        i0[a] = std::min(int(std::floor(q)), N - 2);
        f[a] = q - i0[a];
    }
    float sum = 0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const int dx = corner & 1, dy = (corner >> 1) & 1, dz = (corner >> 2) & 1;
        const float w = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
        sum += w * v[Index(i0[0] + dx, i0[1] + dy, i0[2] + dz)];
    }
    return sum;
}

int Clamp(int i)
{
    return std::clamp(i, 0, N - 1);
}

// Central-difference divergence of a four-channel field, edges repeating: the shader's stencil.
std::vector<float> Divergence(const std::vector<float>& v)
{
    return Field(1, [&](int x, int y, int z, int) {
        auto at = [&](int i, int j, int k, int c) {
            return v[Index(Clamp(i), Clamp(j), Clamp(k), 4) + c];
        };
        return 0.5f * ((at(x + 1, y, z, 0) - at(x - 1, y, z, 0)) + (at(x, y + 1, z, 1) - at(x, y - 1, z, 1)) +
                       (at(x, y, z + 1, 2) - at(x, y, z - 1, 2)));
    });
}

float MaxAbs(const std::vector<float>& v, int channels = 1, int channel = 0)
{
    float m = 0;
    for (size_t i = channel; i < v.size(); i += channels)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

class FireSimulationGpuTest : public SimulationFixture
{
protected:
    void SetUp() override
    {
        SimulationFixture::SetUp();
        WriteBaseImage(s_folder);
        m_fire = MakeFire();
        ASSERT_TRUE(m_fire) << m_log;
    }
    void TearDown() override
    {
        m_fire.reset();
        SimulationFixture::TearDown();
    }

    std::unique_ptr<FireSimulationModel> MakeFire(VolumeRenderer* renderer = nullptr, CoreTexture1D* transfer = nullptr)
    {
        const float box[6] = {0, 0, 0, 200, 200, 400};
        try
        {
            return std::make_unique<FireSimulationModel>("fire", Core::Instance, renderer, 64, 64, 64, box, transfer);
        }
        catch (const CoreExc& e)
        {
            ADD_FAILURE() << e.what();
            return nullptr;
        }
    }

    // A new fire over another base image (see WriteBaseImage).
    void RebuildOver(int x0, int x1, int row0, int row1)
    {
        m_fire.reset();
        WriteBaseImage(s_folder, x0, x1, row0, row1);
        m_fire = MakeFire();
        ASSERT_TRUE(m_fire);
    }

    SimulationGrid& Grid() { return m_fire->Grid(); }
    void Bind(const char* name, int volume)
    {
        Grid().Bind(m_fire->GetEffect().GetVariableByName<CoreEffectShaderResourceVariable>(name), volume);
    }
    void Set(const char* name, float value)
    {
        SimulationGrid::Set(m_fire->GetEffect().GetVariableByName<CoreEffectScalarVariable>(name), value);
    }
    void Set(const char* name, float x, float y, float z, float w)
    {
        SimulationGrid::Set(m_fire->GetEffect().GetVariableByName<CoreEffectVectorVariable>(name), x, y, z, w);
    }
    // One pass of the technique into volume `target`, inside the grid's viewport.
    void Run(const char* technique, int target)
    {
        Grid().Begin();
        Grid().Target(target);
        SimulationGrid::Apply(m_fire->GetEffect().GetTechniqueByName(technique));
        Grid().DrawSlices();
        Grid().End();
    }
    std::vector<float> Volume(int n) { return ReadVolume(Grid().Volume(n)); }
    void Fill(int n, const std::vector<float>& values) { WriteVolume(Grid().Volume(n), values); }

    std::unique_ptr<FireSimulationModel> m_fire;
};

TEST_F(FireSimulationGpuTest, AdvectionWithoutFlowCopiesEveryTexelOfEverySlice)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-4, 4);
    const std::vector<float> colour = Field(2, [&](int, int, int, int) { return value(random); });
    Fill(1, colour);
    Fill(2, Field(4, [](int, int, int, int) { return 0.0f; }));
    Bind("TextureVelocity0", 2);
    Bind("TextureColor1", 1);
    Set("Timestep", -0.1f);
    Run("AdvectColor", 7);
    const std::vector<float> copy = Volume(7);
    size_t wrong = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                for (int c = 0; c < 2; ++c)
                    wrong += copy[Index(x, y, z, 4) + c] != HalfToFloat(FloatToHalf(colour[Index(x, y, z, 2) + c]));
    EXPECT_EQ(wrong, 0u);
}

TEST_F(FireSimulationGpuTest, AdvectionMovesABlobByVelocityTimesTimestep)
{
    // A Gaussian blob of density at (20, 24, 28), carried by a uniform flow for one second.
    const float v[3] = {6.5f, 4.25f, -3.5f};
    const std::vector<float> density = Field(1, [](int x, int y, int z, int) {
        const float d2 = float((x - 20) * (x - 20) + (y - 24) * (y - 24) + (z - 28) * (z - 28));
        return std::exp(-d2 / 18.0f);
    });
    Fill(1, Field(2, [&](int x, int y, int z, int c) { return c == 1 ? density[Index(x, y, z)] : 0.0f; }));
    Fill(2, Field(4, [&](int, int, int, int c) { return c < 3 ? v[c] : 0.0f; }));
    Bind("TextureVelocity0", 2);
    Bind("TextureColor1", 1);
    Set("Timestep", -1.0f);
    Run("AdvectColor", 7);
    const std::vector<float> moved = Volume(7);

    double mass = 0, centre[3] = {0, 0, 0};
    float worst = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const float got = moved[Index(x, y, z, 4) + 1];
                const float expected = Trilinear(density, x - v[0], y - v[1], z - v[2]);
                worst = std::max(worst, std::fabs(got - expected));
                mass += got;
                centre[0] += got * x;
                centre[1] += got * y;
                centre[2] += got * z;
            }
    EXPECT_LT(worst, 0.01f);
    EXPECT_NEAR(centre[0] / mass, 20 + v[0], 0.05);
    EXPECT_NEAR(centre[1] / mass, 24 + v[1], 0.05);
    EXPECT_NEAR(centre[2] / mass, 28 + v[2], 0.05);
}

TEST_F(FireSimulationGpuTest, DivergenceJacobiAndProjectionMatchTheirReferences)
{
    // A smooth field with divergence everywhere, of a wavelength (16 cells) that the sweeps
    // resolve within a few hundred iterations.
    const float k = 2 * 3.14159265f / 16;
    const std::vector<float> velocity = Field(4, [&](int x, int y, int z, int c) {
        switch (c)
        {
        case 0: return 3 * std::sin(k * x) * std::cos(k * z);
        case 1: return 2 * std::sin(k * y) + std::cos(k * x);
        case 2: return 1.5f * std::sin(k * z) * std::cos(k * y);
        default: return 0.0f;
        }
    });
    Fill(7, velocity);
    SimulationGrid& grid = Grid();
    PressureSolve solve;
    CoreEffect& e = m_fire->GetEffect();
    solve.velocity = e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureVelocity1");
    solve.divergence = e.GetVariableByName<CoreEffectShaderResourceVariable>("TextureTempScalar0");
    solve.pressure = e.GetVariableByName<CoreEffectShaderResourceVariable>("TexturePressure");
    solve.computeDivergence = e.GetTechniqueByName("ComputeDivergence");
    solve.jacobi = e.GetTechniqueByName("ComputeJacobi");
    solve.project = e.GetTechniqueByName("Project");

    grid.Begin();
    grid.ComputeDivergence(solve, 7);
    grid.End();
    const std::vector<float> divergence = Volume(5);
    const std::vector<float> expected = Divergence(velocity);
    float worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(divergence[i] - expected[i]));
    EXPECT_LT(worst, 0.01f);

    // One sweep from zero pressure is -divergence / 6 everywhere.
    Fill(4, Field(1, [](int, int, int, int) { return 0.0f; }));
    Bind("TexturePressure", 4);
    Bind("TextureTempScalar0", 5);
    Run("ComputeJacobi", 6);
    const std::vector<float> sweep = Volume(6);
    worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(sweep[i] + expected[i] / 6));
    EXPECT_LT(worst, 0.005f);

    // The residual of the Poisson equation falls as sweeps accumulate, and projecting with the
    // converged pressure leaves a field far closer to divergence-free.
    auto residual = [&](const std::vector<float>& p) {
        double sum = 0;
        for (int z = 1; z < N - 1; ++z)
            for (int y = 1; y < N - 1; ++y)
                for (int x = 1; x < N - 1; ++x)
                {
                    const float lap = p[Index(x - 1, y, z)] + p[Index(x + 1, y, z)] + p[Index(x, y - 1, z)] +
                                      p[Index(x, y + 1, z)] + p[Index(x, y, z - 1)] + p[Index(x, y, z + 1)] -
                                      6 * p[Index(x, y, z)];
                    sum += std::fabs(lap - expected[Index(x, y, z)]);
                }
        return sum;
    };
    Fill(4, Field(1, [](int, int, int, int) { return 0.0f; }));
    std::vector<double> residuals;
    grid.Begin();
    for (int solves = 0; solves < 60; ++solves)
    {
        grid.SolvePressure(solve);
        if (solves == 0 || solves == 59)
        {
            grid.End();
            residuals.push_back(residual(Volume(4)));
            grid.Begin();
        }
    }
    grid.Project(solve, 7, 2);
    grid.ComputeDivergence(solve, 2);
    grid.End();
    EXPECT_LT(residuals[1], 0.5 * residuals[0]);
    // Away from the edges, whose repeated cells the field does not follow.
    const std::vector<float> after = Volume(5);
    double before = 0, remaining = 0;
    for (int z = 2; z < N - 2; ++z)
        for (int y = 2; y < N - 2; ++y)
            for (int x = 2; x < N - 2; ++x)
            {
                before += std::fabs(expected[Index(x, y, z)]);
                remaining += std::fabs(after[Index(x, y, z)]);
            }
    EXPECT_LT(remaining, 0.1 * before) << "sum |div| " << before << " -> " << remaining;
}

// The sweep runs over four cells at a time; every cell must get exactly what its own stencil
// gives in float arithmetic: the open air beyond the sides and the top, the bed below, and the
// neighbours across the packs' edges.
TEST_F(FireSimulationGpuTest, AJacobiSweepGivesEveryCellItsOwnStencilBitForBit)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f);
    const std::vector<float> pressure = HalfField([&](int, int, int) { return value(random); });
    const std::vector<float> divergence = HalfField([&](int, int, int) { return value(random); });
    Fill(SimulationGrid::PressureVolume, pressure);
    Fill(SimulationGrid::DivergenceVolume, divergence);
    Bind("TexturePressure", SimulationGrid::PressureVolume);
    Bind("TextureTempScalar0", SimulationGrid::DivergenceVolume);
    Run("ComputeJacobi", SimulationGrid::PressureScratchVolume);

    const std::vector<float> expected = Field(1, [&](int x, int y, int z, int) {
        auto at = [&](int i, int j, int k) {
            j = std::max(j, 0);
            const bool outside = i < 0 || i >= N || j >= N || k < 0 || k >= N;
            return outside ? 0.0f : pressure[Index(i, j, k)];
        };
        float sum = 0;
        sum += at(x - 1, y, z);
        sum += at(x + 1, y, z);
        sum += at(x, y - 1, z);
        sum += at(x, y + 1, z);
        sum += at(x, y, z - 1);
        sum += at(x, y, z + 1);
        return StoredAsHalf((sum - divergence[Index(x, y, z)]) / 6.0f);
    });
    EXPECT_EQ(DifferingBits(Volume(SimulationGrid::PressureScratchVolume), expected), 0u);
}

TEST_F(FireSimulationGpuTest, InjectionHeatsTheBottomRowsUnderTheLitBase)
{
    Fill(0, Field(2, [](int, int, int, int) { return 0.0f; }));
    Bind("TextureColor0", 0);
    CoreEffect& effect = m_fire->GetEffect();
    effect.GetVariableByName<CoreEffectShaderResourceVariable>("TextureBase")
        ->m_shaderResource->SetResource(Texture::Find("FireBase.bmp")->m_shaderResourceView);
    Set("Color", 0.71f, 1.0f, 0.0f, 0.0f);
    Run("DrawBase", 1);
    const std::vector<float> injected = Volume(1);
    size_t wrong = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const bool source = y < 2 && x >= 16 && x < 32 && z >= 16 && z < 32;
                const float* cell = &injected[Index(x, y, z, 2)];
                wrong += std::fabs(cell[0] - (source ? 0.71f : 0.0f)) > 1e-3f;
                wrong += std::fabs(cell[1] - (source ? 1.0f : 0.0f)) > 1e-3f;
            }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(FireSimulationGpuTest, OversizedFramesKeepEveryVolumeFinite)
{
    m_fire->SetAnimate(true);
    for (int step = 0; step < 200; ++step)
        m_fire->Update(step % 2 ? 5.0f : 0.1f, step * 0.1f);
    for (int n = 0; n < Grid().Count(); ++n)
    {
        const std::vector<float> v = Volume(n);
        size_t bad = 0;
        for (float f : v)
            bad += !std::isfinite(f);
        EXPECT_EQ(bad, 0u) << "volume " << n;
    }
    // Heat has risen from the bed: some density above the injection rows.
    const std::vector<float> colour = Volume(0);
    float above = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 8; y < N; ++y)
            for (int x = 0; x < N; ++x)
                above = std::max(above, colour[Index(x, y, z, 2) + 1]);
    EXPECT_GT(above, 0.05f);
}

TEST_F(FireSimulationGpuTest, BuoyancyLiftsEachCellByItsTemperature)
{
    // No flow at all, and heat in a slab of rows 20..29 that grows along x: the velocity
    // correction adds an upward (growing row) velocity in proportion to the heat, and nothing
    // sideways.
    auto heat = [](int x, int y) {
        return y >= 20 && y < 30 ? 0.1f + 0.01f * float(x) : 0.0f;
    };
    Fill(1, Field(2, [&](int x, int y, int, int c) { return c == 0 ? heat(x, y) : 0.5f; }));
    const std::vector<float> still = Field(4, [](int, int, int, int) { return 0.0f; });
    for (int n : {2, 3, 8})
        Fill(n, still);
    Bind("TextureVelocity0", 2);
    Bind("TextureVelocity1", 8);
    Bind("TextureVelocityOld", 3);
    Bind("TextureColor1", 1);
    constexpr float kTimestep = 0.1f;
    Set("Timestep", kTimestep);
    Run("AdvectVelocityMc", 7);
    const std::vector<float> lifted = Volume(7);
    const float reference = lifted[Index(0, 25, 30, 4) + 1];
    ASSERT_GT(reference, 0.1f) << "hot gas is not lifted";
    // The lift itself, from the effect's constants: Timestep · Buoyancy · temperature with
    // Buoyancy 80 cells/s² per unit of temperature, then the step's share of VelocityKept (0.8
    // kept per second) like all velocity; the flow being still, nothing else adds to it.
    constexpr float kBuoyancy = 80.0f, kVelocityKept = 0.8f;
    const float lift = kTimestep * kBuoyancy * heat(0, 25) * std::pow(kVelocityKept, kTimestep);
    EXPECT_NEAR(reference, lift, 0.01f * lift) << "the lift per unit of temperature is not the buoyancy's";
    size_t wrong = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const float* v = &lifted[Index(x, y, z, 4)];
                const float expected = reference * heat(x, y) / heat(0, 25);
                wrong += std::fabs(v[1] - expected) > 0.01f * reference + 1e-3f;
                wrong += v[0] != 0.0f || v[2] != 0.0f;
            }
    EXPECT_EQ(wrong, 0u);
}

// Above the injection rows (0 and 1): the temperature-weighted mean row of the colour volume
// and the temperature-weighted mean upward velocity.
struct HeatCentre
{
    double row = 0, rise = 0;
};

HeatCentre CentreOfHeat(const std::vector<float>& colour, const std::vector<float>& velocity)
{
    double heat = 0, row = 0, rise = 0;
    for (int z = 0; z < N; ++z)
        for (int y = 2; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const double t = colour[Index(x, y, z, 2)];
                heat += t;
                row += t * y;
                rise += t * velocity[Index(x, y, z, 4) + 1];
            }
    return {heat > 0 ? row / heat : 0, heat > 0 ? rise / heat : 0};
}

TEST_F(FireSimulationGpuTest, AfterAWarmUpTheHeatStandsWellAboveTheBedAndClimbs)
{
    // The bed feeds rows 0 and 1. After two seconds and after three the fire stands as tongues
    // over it: the centre of the heat above those rows lies far up, and the hot gas climbs fast
    // instead of spreading flat along the bed.
    m_fire->SetAnimate(true);
    std::vector<HeatCentre> centres;
    for (int step = 0; step < 30; ++step)
    {
        m_fire->Update(0.1f, step * 0.1f);
        if (step == 19 || step == 29)
            centres.push_back(CentreOfHeat(Volume(0), Volume(2)));
    }
    for (const HeatCentre& c : centres)
    {
        EXPECT_GT(c.row, 6.0);
        EXPECT_GT(c.rise, 15.0) << "cells per second";
    }
}

TEST_F(FireSimulationGpuTest, AHotPuffKeepsRisingFasterAndFaster)
{
    // Over a black bed nothing is injected: a still puff of hot gas low in the box is lifted by
    // its own heat, ever faster while it stays hot.
    RebuildOver(0, 0, 0, 0);
    Fill(0, Field(2, [](int x, int y, int z, int c) {
             const bool inside = (x - 32) * (x - 32) + (y - 12) * (y - 12) + (z - 32) * (z - 32) < 36;
             return inside ? (c == 0 ? 0.7f : 1.0f) : 0.0f;
         }));
    m_fire->SetAnimate(true);
    std::vector<double> rows = {CentreOfHeat(Volume(0), Volume(2)).row};
    for (int step = 0; step < 6; ++step)
    {
        m_fire->Update(0.1f, step * 0.1f);
        if (step % 3 == 2)
            rows.push_back(CentreOfHeat(Volume(0), Volume(2)).row);
    }
    EXPECT_GT(rows[1], rows[0] + 1.0);
    EXPECT_GT(rows[2] - rows[1], 1.5 * (rows[1] - rows[0])) << rows[0] << " " << rows[1] << " " << rows[2];
}

TEST_F(FireSimulationGpuTest, TheOutermostCellsOfTheSidesAndTopStayEmpty)
{
    // Over a bed lit to two cells from the sides, whatever the flames and smoke do inside, the
    // cells on the box's sides and top hold no density: even at the brightest colour of the
    // fire's table (10) they add less than 1/255 to a pixel, so the faces of the box never show.
    RebuildOver(2, 62, 4, 124);
    m_fire->SetAnimate(true);
    float worst = 0;
    for (int step = 0; step < 40; ++step)
    {
        m_fire->Update(0.1f, step * 0.1f);
        if (step % 10 != 9)
            continue;
        const std::vector<float> colour = Volume(0);
        for (int z = 0; z < N; ++z)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x)
                    if (x == 0 || x == N - 1 || z == 0 || z == N - 1 || y == N - 1)
                        worst = std::max(worst, 10.0f * colour[Index(x, y, z, 2) + 1]);
    }
    EXPECT_LT(worst, 1.0f / 255.0f);
}

TEST_F(FireSimulationGpuTest, TwoFiresBuiltAfterEachOtherRunTheSameSteps)
{
    auto run = [&](FireSimulationModel& fire) {
        fire.SetAnimate(true);
        for (int step = 0; step < 4; ++step)
            fire.Update(0.05f, step * 0.05f);
        return std::make_pair(ReadVolume(fire.Grid().Volume(0)), ReadVolume(fire.Grid().Volume(2)));
    };
    const auto first = run(*m_fire);
    m_fire.reset();
    Random::Next(); // draws before the second fire do not matter: it reseeds
    m_fire = MakeFire();
    ASSERT_TRUE(m_fire);
    const auto second = run(*m_fire);
    EXPECT_TRUE(first.first == second.first);
    EXPECT_TRUE(first.second == second.second);
    EXPECT_GT(MaxAbs(first.second, 4, 1), 0.0f) << "the steps injected no velocity";
}

TEST_F(FireSimulationGpuTest, WithoutAnimateAStepDrawsNothingAndTakesNoRandomValue)
{
    Fill(0, Field(2, [](int x, int, int, int c) { return c ? 0.0f : float(x); }));
    Random::Seed(99);
    const int first = Random::Next();
    Random::Seed(99);
    m_fire->Update(0.1f, 1.0f);
    EXPECT_EQ(Random::Next(), first);
    const std::vector<float> colour = Volume(0);
    EXPECT_EQ(colour[Index(37, 5, 9, 2)], 37.0f);
}
TEST_F(FireSimulationGpuTest, TheCastShowsTheFireInsideItsBoxInTheMainPassOnly)
{
    VolumeRenderer* renderer = VolumeRenderer::Create(TheCore());
    // Transparent black rising to opaque white over the transfer function's range.
    std::vector<float> ramp(4096 * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i / 4) / 4095.0f;
    const void* data[1] = {ramp.data()};
    CoreTexture1D* transfer = nullptr;
    ASSERT_EQ(TheCore()->CreateTexture1D(data, 4096, gpu::Format::R32G32B32A32_FLOAT, &transfer), 0);
    m_fire = MakeFire(renderer, transfer);
    ASSERT_TRUE(m_fire);
    m_fire->SetAnimate(true);
    for (int step = 0; step < 10; ++step)
        m_fire->Update(0.1f, step * 0.1f);

    // From the front, 400 units before the box: its footprint covers about columns 26..38 and
    // rows 18..30 of the 64 x 48 frame.
    CoreCamera camera;
    camera.SetPerspective(3.14159265f / 2.0f, 64.0f / 48.0f, 1.0f, 5000.0f);
    camera.LookAt(Vec3(100, 100, -400), Vec3(100, 100, 200), Vec3(0, 1, 0));
    Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const Matrix identity = Matrix::Identity();
    const uint64_t casts = renderer->CastCount();
    PushFrame(background, 1.0f);
    m_fire->Render(&identity, 0.1f, 0, nullptr, RenderPass::Main, nullptr); // render flag off
    m_fire->SetRender(true);
    m_fire->Render(&identity, 0.1f, 0, nullptr, RenderPass::Depth, nullptr);
    EXPECT_EQ(renderer->CastCount(), casts);
    m_fire->Render(&identity, 0.1f, 0, nullptr, RenderPass::Main, nullptr);
    EXPECT_EQ(renderer->CastCount(), casts + 1);
    const std::vector<float> frame = ReadFrame();
    size_t lit = 0, strayOutside = 0;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            const float* p = Pixel(frame, x, y);
            const bool changed = p[0] != background[0] || p[1] != background[1] || p[2] != background[2];
            const bool inFootprint = x >= 24 && x <= 40 && y >= 16 && y <= 32;
            (inFootprint ? lit : strayOutside) += changed;
        }
    EXPECT_GT(lit, 0u) << "the fire does not show";
    EXPECT_EQ(strayOutside, 0u);
    ReleaseFrame();
    m_fire.reset();
    renderer->Destroy();
}
} // namespace
