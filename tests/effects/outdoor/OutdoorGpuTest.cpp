// The ocean and the skybox on llvmpipe: which face of the sky lies in each direction (also
// mirrored, as the reflection pass draws it), that the sky hides no geometry drawn after it, the
// passes each model draws in, the ocean's set-up and its probes under bright, coloured and
// quartered reflection and refraction targets (the last one checks the clip-to-target matrix as
// the effect receives it).
#include "OutdoorFixture.h"

#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "effects/outdoor/OceanModel.h"
#include "effects/outdoor/SkyboxModel.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// Face colours night1 to night5, full or zero channels so that sRGB decoding keeps them.
const std::array<uint8_t, 4> kFaceColours[5] = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};

class OutdoorGpuTest : public OutdoorFixture
{
protected:
    static void SetUpTestSuite()
    {
        OutdoorFixture::SetUpTestSuite();
        for (int n = 1; n <= 5; ++n)
            WriteImage(s_root / "textures" / ("night" + std::to_string(n) + ".png"), 4, 4, kFaceColours[n - 1]);
        // A calm sea: every wave frame mid grey, so the surface is flat at sea level.
        for (int n = 1; n <= OceanModel::FrameCount; ++n)
            WriteImage(s_root / "textures" / "waveanim" / ("hm_" + std::to_string(n) + ".tga"), 8, 8,
                       {128, 128, 128, 255});
    }

    static OutdoorFixture::Texel Colour(int face)
    {
        const auto& c = kFaceColours[face];
        return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
    }

    static void ExpectTexel(const Texel& got, const Texel& want, float tolerance)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
    }
};

TEST_F(OutdoorGpuTest, SkyFacesLieInTheirDirectionsAlsoMirroredAndHideNothingDrawnAfter)
{
    SkyboxModel sky(Core::Instance);
    ASSERT_TRUE(sky.Init(40000.0f, 0.0f)) << m_log;
    EXPECT_EQ(sky.GetBoxMin()[1], -40000.0f);
    EXPECT_EQ(sky.GetBoxMax()[2], 40000.0f);
    EXPECT_NEAR(sky.GetRadius(), 69282.032f, 0.01f);
    EXPECT_EQ(sky.GetStride(), 20u);

    Matrix mirror = Matrix::Identity();
    mirror.m[1][1] = -1.0f;
    struct View
    {
        const char* what;
        Vec3 at;
        RenderPass pass;
        const Matrix* parent;
        int face;
    };
    const Matrix identity = Matrix::Identity();
    for (const View& v : {View{"ahead", Vec3(0, 0, 1), RenderPass::Main, &identity, 2},
                          View{"behind", Vec3(0, 0, -1), RenderPass::Main, &identity, 0},
                          View{"right", Vec3(1, 0, 0), RenderPass::MainShadowMap, &identity, 1},
                          View{"left", Vec3(-1, 0, 0), RenderPass::Main, &identity, 3},
                          View{"up", Vec3(0, 1, 0.001f), RenderPass::Main, &identity, 4},
                          View{"mirrored ahead", Vec3(0, 0, 1), RenderPass::Reflection, &mirror, 2},
                          View{"mirrored down", Vec3(0, -1, 0.001f), RenderPass::Reflection, &mirror, 4}})
    {
        SCOPED_TRACE(v.what);
        // Far plane 60000: the box corners lie beyond it.
        LookFrom(Vec3(0, 0, 0), v.at);
        BeginFrame();
        sky.Render(v.parent, 0.0f, 0.0f, nullptr, v.pass, nullptr);
        ExpectTexel(At(Pixels(), Size / 2, Size / 2), Colour(v.face), 1e-3f);
        // The corners of the view still show sky: nothing was clipped.
        EXPECT_GT(At(Pixels(), 0, 0)[3], 0.5f);
        EXPECT_GT(At(Pixels(), Size - 1, Size - 1)[3], 0.5f);
    }
    for (RenderPass pass : {RenderPass::Refraction, RenderPass::Depth})
    {
        BeginFrame();
        sky.Render(&identity, 0.0f, 0.0f, nullptr, pass, nullptr);
        ExpectTexel(At(Pixels(), Size / 2, Size / 2), {0, 0, 0, 0}, 0.0f);
    }

    // A quad just in front of the far plane, depth tested, drawn after the sky: the sky must
    // have left the depth at the far plane untouched.
    LookFrom(Vec3(0, 0, 0), Vec3(0, 0, 1));
    BeginFrame();
    sky.Render(&identity, 0.0f, 0.0f, nullptr, RenderPass::Main, nullptr);
    gpu::DepthStencilState* depthLess = nullptr;
    ASSERT_EQ(Device()->CreateDepthStencilState(gpu::DepthStencilDesc{}, &depthLess), gpu::kOk);
    Device()->OMSetDepthStencilState(depthLess, 0);
    DrawQuad({{-0.5f, -0.5f, 0.5f, 0.5f}, {0.25f, 0.5f, 0.75f, 1.0f}, 0.999995f});
    const std::vector<float> pixels = Pixels();
    ExpectTexel(At(pixels, Size / 2, Size / 2), {0.25f, 0.5f, 0.75f, 1}, 1e-3f);
    ExpectTexel(At(pixels, 2, 2), Colour(2), 1e-3f);
    gpu::SafeRelease(depthLess);

    // A second Init gives back the first set and builds a new one; the destructor the last.
    ASSERT_TRUE(sky.Init(10.0f, 5.0f));
    EXPECT_EQ(Texture::Cache.size(), 5u);
    EXPECT_EQ(sky.GetBoxMin()[1], -5.0f);
    sky.Release();
    EXPECT_TRUE(Texture::Cache.empty());
}

class OceanGpuTest : public OutdoorGpuTest
{
protected:
    void SetUp() override
    {
        OutdoorGpuTest::SetUp();
        m_ocean = std::make_unique<OceanModel>(Core::Instance);
        ASSERT_TRUE(m_ocean->Init(1.0f, 60000.0f)) << m_log;
        // Low over the sea looking out to the horizon, which runs through the middle rows.
        LookFrom(Vec3(0, 100, 0), Vec3(0, 100, 1000), 1.0471976f);
    }
    void TearDown() override
    {
        m_ocean.reset();
        OutdoorGpuTest::TearDown();
    }

    // A render texture filled with texels, as a map entry.
    struct MapTarget
    {
        Target target;
        CoreTexture2D* texture = nullptr;
        ~MapTarget()
        {
            if (texture)
                texture->Release();
        }
    };
    void MakeMapTarget(MapTarget* t, const std::vector<Texel>& texels)
    {
        MakeTarget(&t->target, Size, Size, gpu::Format::R32G32B32A32_FLOAT, nullptr);
        Device()->UpdateSubresource(t->target.texture, 0, nullptr, texels.data(), Size * 16, 0);
        ASSERT_EQ(Core::Instance->CreateTexture2DFromResource(t->target.texture, &t->texture), 0);
    }
    void Fill(MapTarget* t, const Texel& texel) { MakeMapTarget(t, std::vector<Texel>(Size * Size, texel)); }

    Texel DrawAndProbe(RenderTargetMap* map, uint32_t x, uint32_t y)
    {
        BeginFrame();
        m_ocean->Render(nullptr, 0.0f, 0.0f, nullptr, RenderPass::Main, map);
        return At(Pixels(), x, y);
    }

    std::unique_ptr<OceanModel> m_ocean;
};

TEST_F(OceanGpuTest, SetUpBoxAndPassesThatDrawAndAdvanceTheWaves)
{
    EXPECT_EQ(m_ocean->GetIndexCount(), 179280);
    EXPECT_EQ(m_ocean->GetBoxMin()[0], -60000.0f);
    EXPECT_EQ(m_ocean->GetBoxMax()[1], 120.0f);
    EXPECT_FLOAT_EQ(m_ocean->GetCenter().y, 60.0f);
    EXPECT_NEAR(m_ocean->GetRadius(), 84852.835f, 0.05f);

    struct PassCase
    {
        RenderPass pass;
        bool draws;
    };
    for (const PassCase& c : {PassCase{RenderPass::Reflection, false}, PassCase{RenderPass::Refraction, false},
                              PassCase{RenderPass::Depth, false}, PassCase{RenderPass::Main, true},
                              PassCase{RenderPass::MainShadowMap, true}})
    {
        SCOPED_TRACE(static_cast<int>(c.pass));
        const float phase = m_ocean->GetPhase();
        BeginFrame({-1, -1, -1, -1});
        m_ocean->Render(nullptr, 10.0f, 0.0f, nullptr, c.pass, nullptr);
        const Texel sea = At(Pixels(), Size / 2, Size - 4);
        EXPECT_EQ(sea[0] != -1.0f, c.draws);
        EXPECT_FLOAT_EQ(m_ocean->GetPhase(), c.draws ? phase + 0.15f : phase);
        // The sky half stays clear.
        EXPECT_EQ(At(Pixels(), Size / 2, 4)[0], -1.0f);
    }
}

TEST_F(OceanGpuTest, ShowsABrightReflectionElseTheRefractionThroughTheClipToTargetMatrix)
{
    MapTarget bright, dark, green;
    Fill(&bright, {50, 50, 50, 1});
    Fill(&dark, {0, 0, 0, 1});
    Fill(&green, {0, 1, 0, 1});
    const uint32_t x = Size / 2, y = Size - 8;

    RenderTargetMap reflecting{{0, {bright.texture, bright.target.srv}}, {1, {dark.texture, dark.target.srv}}};
    const Texel shine = DrawAndProbe(&reflecting, x, y);
    EXPECT_GT(shine[0], 0.5f);
    EXPECT_NEAR(shine[0], shine[1], 0.05f * shine[0]);
    EXPECT_NEAR(shine[0], shine[2], 0.05f * shine[0]);

    RenderTargetMap refracting{{0, {dark.texture, dark.target.srv}}, {1, {green.texture, green.target.srv}}};
    const Texel below = DrawAndProbe(&refracting, x, y);
    EXPECT_GT(below[1], 0.5f);
    EXPECT_GT(below[1], 4.0f * below[0]);
    EXPECT_GT(below[1], 4.0f * below[2]);

    // A map without its refraction entry counts as no map: the draw neither crashes nor reads it.
    RenderTargetMap halfMap{{0, {bright.texture, bright.target.srv}}};
    const Texel none = DrawAndProbe(&halfMap, x, y);
    EXPECT_LT(none[0], 0.5f);

    // Quartered reflection: red top left, green top right, blue bottom left, yellow bottom right
    // in the target's rows. A pixel of the sea samples the texel under itself, so the lower
    // half of the screen must show blue on the left and yellow on the right.
    std::vector<Texel> quarters(Size * Size);
    for (uint32_t row = 0; row < Size; ++row)
        for (uint32_t column = 0; column < Size; ++column)
        {
            const bool top = row < Size / 2, left = column < Size / 2;
            quarters[row * Size + column] = top ? (left ? Texel{50, 0, 0, 1} : Texel{0, 50, 0, 1})
                                                : (left ? Texel{0, 0, 50, 1} : Texel{50, 50, 0, 1});
        }
    MapTarget quartered;
    MakeMapTarget(&quartered, quarters);
    RenderTargetMap map{{0, {quartered.texture, quartered.target.srv}}, {1, {dark.texture, dark.target.srv}}};
    const Texel lowerLeft = DrawAndProbe(&map, Size / 4, y);
    EXPECT_GT(lowerLeft[2], 0.5f);
    EXPECT_GT(lowerLeft[2], 4.0f * std::max(lowerLeft[0], lowerLeft[1]));
    const Texel lowerRight = DrawAndProbe(&map, 3 * Size / 4, y);
    EXPECT_GT(lowerRight[0], 0.5f);
    EXPECT_NEAR(lowerRight[0], lowerRight[1], 0.1f * lowerRight[0]);
    EXPECT_GT(lowerRight[0], 4.0f * lowerRight[2]);
}

TEST_F(OceanGpuTest, DrawingTheChunksInViewLeavesEveryPixelAsTheWholeMeshDraws)
{
    struct View
    {
        Vec3 eye, at;
        float fovY;
    };
    const View views[] = {
        {{0, 100, 0}, {0, 100, 1000}, 1.0471976f}, // out to the horizon
        {{300, 40, -200}, {-500, 0, 800}, 0.7f},   // low, off the centre, past the rings' middle
        {{0, 3000, 0}, {10, 0, 0}, 1.5707964f},    // straight down from high up
        {{20000, 500, 20000}, {0, 0, 0}, 0.4f},    // from far out, back over the centre
        {{0, 50, 0}, {0, 400, 1000}, 1.2f},        // up at the sky, the sea along the bottom
    };
    for (const View& view : views)
    {
        SCOPED_TRACE(testing::Message() << "eye " << view.eye.x << " " << view.eye.y << " " << view.eye.z);
        LookFrom(view.eye, view.at, view.fovY);
        std::vector<float> pictures[2];
        for (int all = 0; all < 2; ++all)
        {
            m_ocean->SetDrawAllChunks(all == 1);
            BeginFrame({-1, -1, -1, -1});
            m_ocean->Render(nullptr, 0.0f, 0.0f, nullptr, RenderPass::Main, nullptr);
            pictures[all] = Pixels();
            if (all == 0)
            {
                uint32_t drawn = 0;
                for (const IndexRun& run : m_ocean->GetDrawnRuns())
                    drawn += run.count;
                EXPECT_LT(drawn, static_cast<uint32_t>(m_ocean->GetIndexCount())); // some chunks are left out
            }
        }
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        EXPECT_TRUE(pictures[0] == pictures[1]);
        // The views show sea.
        EXPECT_NE(std::count(pictures[0].begin(), pictures[0].end(), -1.0f), std::ptrdiff_t(pictures[0].size()));
    }
}

TEST_F(OceanGpuTest, TheReflectedSkyLeavesOutOnlyRowsTheSeaDoesNotRead)
{
    SkyboxModel sky(Core::Instance);
    ASSERT_TRUE(sky.Init(40000.0f, 0.0f)) << m_log;
    Matrix mirror = Matrix::Identity();
    mirror.m[1][1] = -1.0f;
    MapTarget dark;
    Fill(&dark, {0, 0, 0, 1});
    struct View
    {
        Vec3 eye, at;
        float fovY;
        bool cut; // whether rows are left out
    };
    const View views[] = {
        {{0, 100, 0}, {0, 100, 1000}, 1.0471976f, true}, // the horizon through the middle rows
        {{300, 45, -200}, {-500, 20, 800}, 0.7f, true},  // low, over the chunks' tops
        {{0, 50, 0}, {0, 400, 1000}, 1.2f, true},        // the sea along the bottom
        {{0, 3000, 0}, {10, 0, 0}, 1.5707964f, false},   // the sea over every row
        {{0, 3000, 0}, {0, 2900, 1000}, 0.9f, true},     // high, the mesh's rim short of the horizon
    };
    for (const View& view : views)
    {
        SCOPED_TRACE(testing::Message() << "eye " << view.eye.x << " " << view.eye.y << " " << view.eye.z);
        LookFrom(view.eye, view.at, view.fovY);
        std::vector<float> reflections[2], pictures[2];
        for (int cut = 0; cut < 2; ++cut)
        {
            sky.SetReflectionReader(cut ? m_ocean.get() : nullptr);
            BeginFrame({-1, -1, -1, -1});
            sky.Render(&mirror, 0.0f, 0.0f, nullptr, RenderPass::Reflection, nullptr);
            reflections[cut] = Pixels();
            std::vector<Texel> texels(Size * Size);
            std::memcpy(texels.data(), reflections[cut].data(), texels.size() * sizeof(Texel));
            MapTarget reflection;
            MakeMapTarget(&reflection, texels);
            RenderTargetMap map{{0, {reflection.texture, reflection.target.srv}}, {1, {dark.texture, dark.target.srv}}};
            BeginFrame({-1, -1, -1, -1});
            m_ocean->Render(nullptr, 0.0f, 0.0f, nullptr, RenderPass::Main, &map);
            pictures[cut] = Pixels();
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
        EXPECT_EQ(reflections[0] != reflections[1], view.cut);
        // The main pass draws every row, whatever the reader.
        std::vector<float> skies[2];
        for (int cut = 0; cut < 2; ++cut)
        {
            sky.SetReflectionReader(cut ? m_ocean.get() : nullptr);
            BeginFrame({-1, -1, -1, -1});
            sky.Render(nullptr, 0.0f, 0.0f, nullptr, RenderPass::Main, nullptr);
            skies[cut] = Pixels();
        }
        EXPECT_TRUE(skies[0] == skies[1]);
    }
}

TEST_F(OutdoorGpuTest, OceanSetUpFailsWithoutItsWaveFrames)
{
    const std::filesystem::path elsewhere = s_root / "work" / "deeper";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::current_path(elsewhere);
    {
        OceanModel ocean(Core::Instance);
        EXPECT_FALSE(ocean.Init(1.0f, 60000.0f));
    }
    std::filesystem::current_path(s_root / "work");
    EXPECT_NE(m_log.find("Failed loading wave animation textures!"), std::string::npos) << m_log;
}
} // namespace
