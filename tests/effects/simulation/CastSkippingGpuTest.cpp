// The volume casts with empty-space skipping (the box's screen rectangle and the empty bricks)
// against the same casts marching every ray over the whole screen, on the same input: the
// generated skull through its transfer function, a fire after some steps and the water after
// some steps, each seen from outside, from close by and from inside its box. The skull and the
// water skip only what cannot change a pixel, so their pictures are the same to the bit; the
// fire skips bricks whose opacity stays below what could move a channel by a fraction of 1/255.
#include "PouredWater.h"
#include "SimulationFixture.h"
#include "core/CoreExc.h"
#include "core/math/CoreCamera.h"
#include "core/texture/CoreTexture1D.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "effects/volume/VolumeModel.h"
#include "effects/volume/VolumeRenderer.h"
#include "tests/core/files/ImageFixtures.h"
#include "tools/content/CtHead.h"
#include "tools/content/TransferTables.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

namespace
{
using namespace simtest;

const float kBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};

// A base image lit over its middle, so that the fire burns in a part of its box only.
void WriteBaseImage(const std::filesystem::path& folder)
{
    fixtures::BmpSpec spec;
    spec.width = 64;
    spec.height = 128;
    for (int row = 0; row < 128; ++row)
        for (int x = 0; x < 64; ++x)
        {
            const bool lit = x >= 20 && x < 44 && row >= 40 && row < 88;
            for (int c = 0; c < 3; ++c)
                spec.pixels.push_back(lit ? 255 : 0);
        }
    std::ofstream(folder / "FireBase.bmp", std::ios::binary) << fixtures::MakeBmp(spec);
}

struct View
{
    const char* name;
    Vec3 eye;
    Vec3 at;
};

class CastSkipping : public SimulationFixture
{
protected:
    void SetUp() override
    {
        SimulationFixture::SetUp();
        WriteBaseImage(s_folder);
        m_renderer = VolumeRenderer::Create(TheCore());
    }
    void TearDown() override
    {
        if (m_renderer)
            m_renderer->Destroy();
        SimulationFixture::TearDown();
    }

    std::vector<float> Draw(const View& view, bool skipping, const std::function<void()>& cast)
    {
        CoreCamera camera;
        camera.SetPerspective(3.14159265f / 2.0f, 64.0f / 48.0f, 1.0f, 5000.0f);
        camera.LookAt(view.eye, view.at, Vec3(0, 1, 0));
        Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
        m_renderer->SetEmptySpaceSkipping(skipping);
        PushFrame(kBackground, 1.0f);
        cast();
        std::vector<float> frame = ReadFrame();
        ReleaseFrame();
        return frame;
    }

    // Both ways from every view: the largest channel difference, and how many pixels the cast
    // changed at all.
    void Compare(const char* what, const std::vector<View>& views, float tolerance, const std::function<void()>& cast)
    {
        for (const View& view : views)
        {
            const std::vector<float> full = Draw(view, false, cast);
            const std::vector<float> skipped = Draw(view, true, cast);
            float largest = 0;
            size_t drawn = 0, differing = 0;
            for (size_t i = 0; i < full.size(); i += 4)
            {
                bool differs = false;
                for (size_t c = i; c < i + 4; ++c)
                {
                    largest = std::max(largest, std::fabs(full[c] - skipped[c]));
                    differs = differs || full[c] != skipped[c];
                }
                differing += differs;
                drawn += full[i] != kBackground[0] || full[i + 1] != kBackground[1] || full[i + 2] != kBackground[2];
            }
            EXPECT_LE(largest, tolerance) << what << " from " << view.name << ": " << differing << " pixels differ";
            EXPECT_GT(drawn, 20u) << what << " from " << view.name << ": the cast shows nothing";
        }
    }

    VolumeRenderer* m_renderer = nullptr;
};

TEST_F(CastSkipping, SkippingLeavesEachCastAsTheFullMarchDrawsIt)
{
    // The skull: its 256³ box, static, so its bricks are built once for every view.
    const std::filesystem::path dir = s_folder / "skull";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(CtHead::Write(dir.string()) && TransferTables::WriteSkull(dir.string()));
    const float skullBox[6] = {0, 0, 0, 256, 256, 256};
    std::unique_ptr<VolumeModel> skull(VolumeModel::Load((dir / "cthead128x128x128.dat").string(),
                                                         (dir / "zuv_cthead_skull.btf").string(), TheCore(), m_renderer,
                                                         skullBox));
    Matrix lifted = Matrix::Identity();
    lifted(3, 2) = 256; // the model's turn about x lays the box over z in [-256, 0]
    skull->SetParentMatrix(lifted);
    const uint64_t builds = m_renderer->BrickBuilds();
    Compare("the skull",
            {{"outside", Vec3(-150, 300, -250), Vec3(128, 128, 128)},
             {"close by", Vec3(128, 140, -60), Vec3(128, 128, 128)},
             {"inside", Vec3(100, 150, 120), Vec3(200, 100, 200)}},
            0.0f, [&] { skull->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr); });
    EXPECT_EQ(m_renderer->BrickBuilds(), builds + 1);
    skull.reset();

    // The fire, with colours as bright as the show's table (up to 10).
    std::vector<float> ramp(4096 * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 10.0f * float(i / 4) / 4095.0f;
    const void* data[1] = {ramp.data()};
    CoreTexture1D* transfer = nullptr;
    ASSERT_EQ(TheCore()->CreateTexture1D(data, 4096, gpu::Format::R32G32B32A32_FLOAT, &transfer), 0);
    const float fireBox[6] = {0, 0, 0, 200, 200, 400};
    auto fire = std::make_unique<FireSimulationModel>("fire", TheCore(), m_renderer, 64, 64, 64, fireBox, transfer);
    fire->SetAnimate(true);
    fire->SetRender(true);
    for (int step = 0; step < 20; ++step)
        fire->Update(0.1f, step * 0.1f);
    const Matrix identity = Matrix::Identity();
    Compare("the fire",
            {{"outside", Vec3(100, 150, -300), Vec3(100, 80, 200)},
             {"from above", Vec3(300, 500, -100), Vec3(100, 50, 200)},
             {"inside", Vec3(100, 30, 150), Vec3(100, 100, 300)}},
            0.5f / 255.0f, [&] { fire->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr); });
    fire.reset();

    // The water after its source has poured for a while.
    auto water = PouredWater(TheCore(), m_renderer);
    Compare("the water",
            {{"outside", Vec3(75, 300, -100), Vec3(75, 0, 75)},
             {"low", Vec3(-60, 30, -40), Vec3(75, 20, 75)},
             {"inside", Vec3(40, 60, 30), Vec3(80, 10, 90)}},
            0.0f, [&] { water->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr); });
}
} // namespace
