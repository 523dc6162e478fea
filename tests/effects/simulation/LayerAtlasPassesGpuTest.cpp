// Every kind of pass the fire and the water draw gives the same texels through the GPU layer's
// atlas as through the layered attachment, on the real effect files: each pass runs twice from
// the same random volumes, once with each path forced by VESK_LAYER_ATLAS.
#include "SimulationFixture.h"

#include "core/CoreExc.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "tests/core/files/ImageFixtures.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

namespace
{
using namespace simtest;

// Every pass writes volume 8, the passes over packed volumes the packed scratch volume; each
// shader input sees another volume.
constexpr int kTarget = 8;
// Taken from the grid rather than written as a number; a case whose technique writes a packed
// volume names it as its third field, and every other case keeps the default kTarget.
constexpr int kPackedTarget = SimulationGrid::PressureScratchVolume;

// One pass under test: kind only labels the failure trace, technique is looked up by name in the
// effect, and target is the volume the slices are drawn into and then read back.
struct PassCase
{
    const char* kind;
    const char* technique;
    int target = kTarget;
};

// Binds an effect's shader-resource variable, found by name, to the grid volume with this index; a
// name the effect lacks is skipped, so one list serves every technique.
struct Input
{
    const char* name;
    int volume;
};

class LayerAtlasPasses : public SimulationFixture
{
protected:
    void SetUp() override
    {
        SimulationFixture::SetUp();
        // Writes a 64 x 128 FireBase.bmp into the fixture's texture folder before the test body
        // builds a model; pixel i, channel c holds (i·37 + c·11) mod 256, so pixel 1's second
        // channel is 48.
        fixtures::BmpSpec base;
        base.width = 64;
        base.height = 128;
        for (int i = 0; i < 64 * 128; ++i)
            for (int c = 0; c < 3; ++c)
                base.pixels.push_back(static_cast<uint8_t>((i * 37 + c * 11) % 256));
        std::ofstream(s_folder / "FireBase.bmp", std::ios::binary) << fixtures::MakeBmp(base);
    }
    void TearDown() override
    {
        // Clears the switch, so later tests take the default path rather than whichever one the
        // last run forced.
        unsetenv("VESK_LAYER_ATLAS");
        SimulationFixture::TearDown();
    }

    // Runs the technique into the target volume from the same inputs with each path; compares.
    void ExpectSameTexels(SimulationGrid& grid, CoreEffect& effect, const std::vector<Input>& inputs,
                          const PassCase& pass)
    {
        SCOPED_TRACE(std::string(pass.kind) + " (" + pass.technique + ")");
        // Both arrays are indexed by path: 0 is the layered attachment, 1 the atlas.
        std::vector<float> results[2];
        uint64_t atlasDraws[2] = {};
        for (int atlas = 0; atlas < 2; ++atlas)
        {
            setenv("VESK_LAYER_ATLAS", atlas ? "1" : "0", 1);
            // Random contents: velocities of a few cells per second, levels and colours around
            // 0, obstacles where a value passes 0.5.
            std::mt19937 random(1234);
            // The generator is rebuilt from the same seed inside the loop, so both runs fill the
            // volumes with the identical sequence of values in [-2, 2).
            std::uniform_real_distribution<float> value(-2.0f, 2.0f);
            // Every volume is refilled, the target included, so texels a technique leaves
            // untouched start equal on both paths.
            for (int n = 0; n < grid.Count(); ++n)
                WriteVolume(grid.Volume(n),
                            Field(Channels(grid.Volume(n)), [&](int, int, int, int) { return value(random); }));
            grid.Begin();
            for (const Input& input : inputs)
                if (auto* variable = effect.GetVariableByName<CoreEffectShaderResourceVariable>(input.name))
                    grid.Bind(variable, input.volume);
            grid.Target(pass.target);
            SimulationGrid::Apply(effect.GetTechniqueByName(pass.technique));
            // Reading the counter just around DrawSlices counts only this pass's draws: none are
            // expected on the layered path and exactly one on the atlas path.
            const uint64_t before = Device()->LayerAtlasDraws();
            grid.DrawSlices();
            atlasDraws[atlas] = Device()->LayerAtlasDraws() - before;
            grid.End();
            // After End each found input is set back to volume -1, so the next run begins with
            // none of them bound.
            for (const Input& input : inputs)
                if (auto* variable = effect.GetVariableByName<CoreEffectShaderResourceVariable>(input.name))
                    grid.Bind(variable, -1);
            results[atlas] = ReadVolume(grid.Volume(pass.target));
        }
        EXPECT_EQ(atlasDraws[0], 0u);
        EXPECT_EQ(atlasDraws[1], 1u);
        // Stops here on a size mismatch, since the loop below indexes both arrays by the same i.
        ASSERT_EQ(results[0].size(), results[1].size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < results[0].size(); ++i)
        {
            const float a = results[0][i], b = results[1][i];
            // Two NaNs count as equal; otherwise the tolerance is 1e-3 of |a|, floored at 1e-3: a
            // = 500 allows 0.5, a = 0.2 allows 0.001.
            const bool same =
                (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-3f * std::max(1.0f, std::fabs(a));
            // The post-increment keeps first at the first differing index only.
            if (!same && differing++ == 0)
                first = i;
        }
        // Dividing by the channel count turns a value index into a cell; with N = 64, cell 4161 =
        // 4096 + 64 + 1 prints as x 1, y 1, z 1.
        const size_t cell = first / Channels(grid.Volume(pass.target));
        EXPECT_EQ(differing, 0u) << "first at cell " << cell << " (x " << cell % N << ", y " << cell / N % N << ", z "
                                 << cell / N / N << "): layered " << results[0][first] << ", atlas "
                                 << results[1][first];
    }

    static void SetVector(CoreEffect& effect, const char* name, float x, float y, float z, float w)
    {
        if (auto* variable = effect.GetVariableByName<CoreEffectVectorVariable>(name))
            SimulationGrid::Set(variable, x, y, z, w);
    }
};

TEST_F(LayerAtlasPasses, FirePassesAgreeOnBothPaths)
{
    std::unique_ptr<FireSimulationModel> fire;
    const float box[6] = {0, 0, 0, 200, 200, 400};
    try
    {
        fire = std::make_unique<FireSimulationModel>("fire", Core::Instance, nullptr, 64, 64, 64, box, nullptr);
    }
    catch (const CoreExc& e)
    {
        // FAIL returns from the test, so fire is never used while null.
        FAIL() << e.what() << "\n" << m_log;
    }
    CoreEffect& effect = fire->GetEffect();
    SimulationGrid::Set(effect.GetVariableByName<CoreEffectScalarVariable>("Timestep"), -0.1f);
    SetVector(effect, "Color", 0.9f, 0.7f, 0.2f, 1);
    SetVector(effect, "Color1", 0.1f, 2.0f, -0.5f, 0);
    SetVector(effect, "Color2", -1.0f, 1.5f, 0.5f, 0);
    SetVector(effect, "Sphere", 0.4f, 0.3f, 0.6f, 0.25f);
    // A 64 x 128 RGBA float image whose texel i holds (i·7 mod 13) / 12, always within [0, 1]; i =
    // 2 gives 1/12.
    std::vector<float> baseTexels(64 * 128 * 4);
    for (size_t i = 0; i < baseTexels.size(); ++i)
        baseTexels[i] = float((i * 7) % 13) / 12.0f;
    const void* slices[1] = {baseTexels.data()};
    Texture2DRequest request;
    request.width = 64;
    request.height = 128;
    request.format = gpu::Format::R32G32B32A32_FLOAT;
    request.slices = slices;
    CoreTexture2D* base = nullptr;
    gpu::ShaderResourceView* baseView = nullptr;
    CreateTexture2DWithViews(TheCore(), request, &base, {&baseView});
    // The view stays attached to TextureBase through every pass and is detached before it is
    // released at the end.
    effect.GetVariableByName<CoreEffectShaderResourceVariable>("TextureBase")->m_shaderResource->SetResource(baseView);

    // No input names volume 8, the default target, so no pass reads the volume it writes.
    const std::vector<Input> inputs = {{"TextureVelocity0", 0}, {"TextureVelocity1", 1}, {"TextureVelocityOld", 2},
                                       {"TextureColor0", 3},    {"TexturePressure", 4},  {"TextureTempScalar0", 5},
                                       {"TextureColor1", 7}};
    const PassCase passes[] = {
        {"injection", "DrawBase"},
        {"injection", "DrawBaseVelocity"},
        {"injection", "FillSphere"},
        {"advection", "AdvectVelocity"},
        {"advection", "AdvectColor"},
        {"MacCormack correction", "AdvectVelocityMc"},
        {"MacCormack correction", "AdvectColorMc"},
        {"divergence", "ComputeDivergence", kPackedTarget},
        {"Jacobi", "ComputeJacobi", kPackedTarget},
        {"projection", "Project"},
    };
    // Each pass refills all volumes first, so the cases do not depend on one another's order.
    for (const PassCase& pass : passes)
        ExpectSameTexels(fire->Grid(), effect, inputs, pass);
    // Detaches the view before releasing it, then releases the texture it views.
    effect.GetVariableByName<CoreEffectShaderResourceVariable>("TextureBase")->m_shaderResource->SetResource(nullptr);
    gpu::SafeRelease(baseView);
    ReleaseTexture(base);
}

TEST_F(LayerAtlasPasses, WaterPassesAgreeOnBothPaths)
{
    std::unique_ptr<FluidSimulationModel> water;
    const float box[6] = {0, 0, 0, 10, 10, 10};
    try
    {
        water = std::make_unique<FluidSimulationModel>("water", Core::Instance, nullptr, 64, 64, 64, box, nullptr);
    }
    catch (const CoreExc& e)
    {
        FAIL() << e.what() << "\n" << m_log;
    }
    CoreEffect& effect = water->GetEffect();
    SimulationGrid::Set(effect.GetVariableByName<CoreEffectScalarVariable>("Timestep"), 0.02f);
    SetVector(effect, "Color", 1, 1, 1, 1);
    SetVector(effect, "Sphere", 0.5f, 0.7f, 0.5f, 0.2f);
    SetVector(effect, "BoxMin", 0.1f, 0, 0.2f, 0);
    SetVector(effect, "BoxMax", 0.8f, 0.3f, 0.9f, 0);

    // Here too volume 8 is absent from the inputs, leaving it free to be written.
    const std::vector<Input> inputs = {{"TextureVelocity0", 2}, {"TextureVelocity1", 3}, {"TextureColor0", 0},
                                       {"TextureColor1", 9},    {"TexturePressure", 4},  {"TextureTempScalar0", 5},
                                       {"TextureObstacles", 7}, {"TextureSolids", 10}};
    const PassCase passes[] = {
        {"injection", "FillSphere", kPackedTarget},  {"injection", "FillSphereVelocity"},
        {"injection", "FillBox", kPackedTarget},     {"advection", "AdvectVelocity"},
        {"advection", "AdvectColor", kPackedTarget}, {"divergence", "ComputeDivergence", kPackedTarget},
        {"Jacobi", "ComputeJacobi", kPackedTarget},  {"projection", "Project"},
        {"obstacle write-back", "BorderBox"},        {"redistancing", "DetectInterface", kPackedTarget},
        {"redistancing", "March", kPackedTarget},    {"redistancing", "MarchToLevelSet"},
        {"extrapolation", "ExtrapolateVelocity"},    {"solid marks", "MarkSolids"},
    };
    for (const PassCase& pass : passes)
        ExpectSameTexels(water->Grid(), effect, inputs, pass);
}
} // namespace
