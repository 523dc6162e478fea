// HDRRenderer on llvmpipe: target sizes and the small-size guard, a known uniform scene
// tone-mapped to the back-buffer value the chain's formulas give, the bright-pass switch, a NaN
// pixel that must not poison later frames, the adaptation over runs of short frames, and
// resizes that fail part-way.
#include "tests/core/effect/EffectFixture.h"

#include "core/CoreExc.h"
#include "core/texture/CoreTexture2D.h"
#include "fullscreen/HDRRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
class HDRRendererTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        try
        {
            m_hdr = std::make_unique<HDRRenderer>(Core::Instance);
        }
        catch (const CoreExc& e)
        {
            FAIL() << e.what() << "\n" << m_log;
        }
    }
    void TearDown() override
    {
        m_hdr.reset();
        Effect::ShaderFolder = s_folder.string() + "/";
        EffectFixture::TearDown();
    }

    // One frame over a scene cleared to `color`, then the back buffer's texels (sRGB bytes).
    std::vector<uint8_t> Frame(const float color[4], float dt, const float* nanAt = nullptr)
    {
        Core* core = Core::Instance;
        m_hdr->BeginScene();
        Device()->ClearRenderTargetView(m_hdr->m_scene->m_renderTargetView, color);
        if (nanAt)
        {
            const gpu::Box box{5, 7, 0, 6, 8, 1};
            Device()->UpdateSubresource(m_hdr->m_sceneTexture->m_texture, 0, &box, nanAt, 16, 0);
        }
        m_hdr->Downscale();
        m_hdr->Bloom();
        m_hdr->MeasureLuminance(dt);
        m_hdr->ToneMap(core->m_defaultRenderTargetView);
        Device()->RSSetViewports(1, &m_hdr->m_savedViewport);
        core->PopRenderTarget();
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Device()->ReadSubresource(core->m_backBuffer->m_texture, 0, &bytes), gpu::kOk);
        return bytes;
    }

    float Adapted() const { return ReadFloats(m_hdr->m_luminance1x1Textures[m_hdr->m_adaptedIndex]->m_texture)[0]; }

    std::unique_ptr<HDRRenderer> m_hdr;
};

// What the chain computes for a uniform scene once adaptation has caught up, as 8-bit sRGB.
uint8_t Expected(float channel, float luminance, float exposure, float bloomWeight)
{
    const float adapted = std::max(std::exp(std::log(0.0001f + luminance)), 0.1f);
    const float scaled = channel * (1 + bloomWeight) * exposure / adapted;
    const float linear = scaled / (1 + scaled);
    const float srgb = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(srgb * 255));
}

TEST_F(HDRRendererTest, TargetSizesFollowTheBackBufferAndTinySizesAreIgnored)
{
    struct Case
    {
        uint32_t w, h, d0w, d0h, qw, qh;
    };
    for (const Case& c :
         {Case{1280, 720, 640, 360, 320, 180}, Case{1366, 768, 683, 384, 341, 192}, Case{8, 8, 4, 4, 2, 2}})
    {
        m_hdr->Exposure = 0.5f;
        m_hdr->Resize(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(m_hdr->m_steps, 2u);
        ASSERT_EQ(m_hdr->m_downscaleTextures.size(), 1u);
        EXPECT_EQ(m_hdr->m_downscaleTextures[0]->m_width, c.d0w);
        EXPECT_EQ(m_hdr->m_downscaleTextures[0]->m_height, c.d0h);
        for (CoreTexture2D* t : {m_hdr->m_quarterTexture, m_hdr->m_bloomATexture, m_hdr->m_bloomBTexture})
        {
            EXPECT_EQ(t->m_width, c.qw);
            EXPECT_EQ(t->m_height, c.qh);
        }
        EXPECT_EQ(m_hdr->m_sceneTexture->m_width, c.w);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(m_hdr->m_luminanceTextures[i]->m_width, 64u >> (2 * i));
        // The adaptation restarts from the exposure of the moment.
        EXPECT_EQ(m_hdr->m_adaptedIndex, 1);
        for (CoreTexture2D* t : m_hdr->m_luminance1x1Textures)
            EXPECT_EQ(ReadFloats(t->m_texture)[0], 0.5f);
    }
    for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{7, 7}, {0, 0}, {3, 1000}})
    {
        m_hdr->Resize(w, h);
        EXPECT_EQ(m_hdr->m_sceneTexture->m_width, 8u);
    }
}

TEST_F(HDRRendererTest, UniformSceneToneMapsToTheExpectedBackBufferValue)
{
    const float color[4] = {0.5f, 1.0f, 2.0f, 1.0f};
    const float luminance = 0.2126f * 0.5f + 0.7152f * 1.0f + 0.0722f * 2.0f;
    m_hdr->Exposure = 0.8f;
    // The first frame starts from the exposure at set-up (1.0) and adapts within it.
    Frame(color, 100.0f);
    EXPECT_NEAR(Adapted(), luminance, 2e-3f);
    const std::vector<uint8_t> back = Frame(color, 100.0f);
    const CoreTexture2D* buffer = Core::Instance->m_backBuffer;
    const uint32_t probes[3][2] = {{0, 0}, {buffer->m_width - 1, buffer->m_height - 1}, {buffer->m_width / 2, 3}};
    for (const auto& p : probes)
        for (int channel = 0; channel < 3; ++channel)
        {
            const int got = back[(p[1] * buffer->m_width + p[0]) * 4 + channel];
            EXPECT_NEAR(got, Expected(color[channel], luminance, 0.8f, 0.25f), 1)
                << p[0] << "," << p[1] << " " << channel;
        }

    // With the bright pass on, a scene this dark has no bloom at all.
    m_hdr->BrightPassEnabled = true;
    const std::vector<uint8_t> dark = Frame(color, 100.0f);
    EXPECT_NEAR(dark[0], Expected(color[0], luminance, 0.8f, 0.0f), 1);
}

TEST_F(HDRRendererTest, ABrokenPixelDoesNotDarkenLaterFrames)
{
    const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float nan[4] = {NAN, INFINITY, NAN, 1.0f};
    m_hdr->Exposure = 0.8f;
    Frame(color, 100.0f, nan);
    EXPECT_TRUE(std::isfinite(Adapted()));
    EXPECT_GT(Adapted(), 0.5f);
    const std::vector<uint8_t> back = Frame(color, 100.0f);
    EXPECT_NEAR(back[0], Expected(1.0f, 1.0f, 0.8f, 0.25f), 1);
}
// The adaptation moves toward the measured luminance L as A + (L - A)(1 - exp(-1.5 dt)) per
// frame, so after any run of frames it sits at L + (A0 - L) exp(-1.5 t), t the summed steps.
TEST_F(HDRRendererTest, AdaptationOverShortFramesFollowsTheClosedForm)
{
    const float color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float luminance = std::exp(std::log(0.0001f + 0.5f));
    struct Case
    {
        float startExposure, dt;
        int frames;
    };
    for (const Case& c : {Case{2.0f, 1.0f / 30.0f, 60}, Case{0.05f, 1.0f / 64.0f, 96}, Case{2.0f, 0.25f, 8}})
    {
        SCOPED_TRACE(testing::Message() << c.startExposure << " at dt " << c.dt);
        m_hdr->Exposure = c.startExposure;
        m_hdr->Resize(64, 48); // restarts the adaptation from the exposure
        for (int n = 1; n <= c.frames; ++n)
        {
            Frame(color, c.dt);
            const float expected = luminance + (c.startExposure - luminance) * std::exp(-1.5f * c.dt * n);
            ASSERT_NEAR(Adapted(), expected, 2e-3f) << "after frame " << n;
        }
    }
}

// A deferred scene clear leaves the scene and the depth as they were until it is applied, by
// the first pass that binds them or by the downscale at the latest, and applies once.
TEST_F(HDRRendererTest, TheDeferredSceneClearWaitsForItsApplyAndHappensOnce)
{
    Core* core = Core::Instance;
    const float five[4] = {5, 5, 5, 1}, three[4] = {3, 3, 3, 1};
    auto depthAt0 = [&] {
        return ReadFloats(core->m_depthTexture->m_texture)[0];
    };
    for (const bool downscaleApplies : {false, true})
    {
        SCOPED_TRACE(downscaleApplies ? "applied by the downscale" : "applied by a pass");
        Device()->ClearRenderTargetView(m_hdr->m_scene->m_renderTargetView, five);
        Device()->ClearDepthStencilView(core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 0.25f, 0);
        m_hdr->BeginScene(true);
        EXPECT_EQ(ReadFloats(m_hdr->m_sceneTexture->m_texture)[0], 5.0f);
        EXPECT_EQ(depthAt0(), 0.25f);
        if (downscaleApplies)
        {
            m_hdr->Downscale();
            EXPECT_EQ(ReadFloats(m_hdr->m_quarterTexture->m_texture)[0], 0.0f);
        }
        else
        {
            core->ApplyDeferredClears();
        }
        EXPECT_EQ(ReadFloats(m_hdr->m_sceneTexture->m_texture)[0], 0.0f);
        EXPECT_EQ(depthAt0(), 1.0f);
        // What is drawn after the apply stays: a second apply clears nothing.
        Device()->ClearRenderTargetView(m_hdr->m_scene->m_renderTargetView, three);
        core->ApplyDeferredClears();
        m_hdr->Downscale();
        EXPECT_EQ(ReadFloats(m_hdr->m_sceneTexture->m_texture)[0], 3.0f);
        core->PopRenderTarget();
    }
}

TEST_F(HDRRendererTest, TheOnePassLuminanceAdaptsAsTheStepwisePassesToTheBit)
{
    // Scenes of uneven, in places broken, luminance over several frames, each adapted both ways
    // from the same luminance so far; a small scene, whose quarter is magnified into the 64x64
    // level, and one of the show's size, whose quarter is minified.
    const float nan = std::nanf("");
    for (const auto& size : {std::pair<uint32_t, uint32_t>{256, 192}, {1280, 720}})
    {
        const uint32_t width = size.first, height = size.second;
        m_hdr->Resize(width, height);
        uint32_t state = 99;
        for (int frame = 0; frame < 4; ++frame)
        {
            SCOPED_TRACE(testing::Message() << width << "x" << height << ", frame " << frame);
            std::vector<float> texels(size_t(width) * height * 4);
            for (float& t : texels)
            {
                state = state * 1664525u + 1013904223u;
                t = float(state >> 8) / float(1u << 20); // 0 to 16
            }
            texels[4 * 1000] = nan;
            texels[4 * 2000 + 1] = -5.0f;
            const float start = ReadFloats(m_hdr->m_luminance1x1Textures[m_hdr->m_adaptedIndex]->m_texture)[0];
            float adapted[2] = {};
            for (int stepwise = 0; stepwise < 2; ++stepwise)
            {
                m_hdr->StepwiseLuminance = stepwise == 1;
                m_hdr->BeginScene();
                Device()->UpdateSubresource(m_hdr->m_sceneTexture->m_texture, 0, nullptr, texels.data(), width * 16, 0);
                const uint32_t before = m_hdr->m_adaptedIndex;
                Device()->UpdateSubresource(m_hdr->m_luminance1x1Textures[before]->m_texture, 0, nullptr, &start, 4, 0);
                m_hdr->Downscale();
                m_hdr->MeasureLuminance(0.04f * float(frame + 1));
                adapted[stepwise] = Adapted();
                Core::Instance->PopRenderTarget();
                if (stepwise == 0)
                    m_hdr->m_adaptedIndex = before; // the stepwise passes adapt from the same start
            }
            EXPECT_EQ(adapted[0], adapted[1]);
            EXPECT_NE(adapted[0], start);
        }
    }
    m_hdr->StepwiseLuminance = false;
}

TEST_F(HDRRendererTest, TheBrightPassWithTheDownscaleLeavesTheBitsOfItsOwnPass)
{
    // Uneven scenes, in places broken, at a size whose steps halve exactly and at one whose
    // quarter is not a half of a half; every target the chain reads later, and the frame.
    for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{256, 192}, {182, 98}})
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        m_hdr->Resize(w, h);
        m_hdr->BrightPassEnabled = true;
        std::vector<float> texels(size_t(w) * h * 4);
        uint32_t state = w;
        for (float& t : texels)
        {
            state = state * 1664525u + 1013904223u;
            const float c = float(state >> 8) / float(1u << 24);
            t = c * c * c * 12.0f; // mostly dark, some far above the threshold
        }
        texels[4 * 100] = std::nanf("");
        texels[4 * 300 + 1] = INFINITY;
        texels[4 * 500 + 2] = -4.0f;
        std::vector<float> quarter[2], bloom[2];
        std::vector<uint8_t> back[2];
        for (int separate = 0; separate < 2; ++separate)
        {
            m_hdr->SeparateBrightPass = separate == 1;
            m_hdr->BeginScene();
            Device()->UpdateSubresource(m_hdr->m_sceneTexture->m_texture, 0, nullptr, texels.data(), w * 16, 0);
            m_hdr->Downscale();
            m_hdr->Bloom();
            quarter[separate] = ReadFloats(m_hdr->m_quarterTexture->m_texture);
            ASSERT_EQ(m_hdr->m_bloomResult, m_hdr->m_bloomA);
            bloom[separate] = ReadFloats(m_hdr->m_bloomATexture->m_texture);
            m_hdr->m_adaptedIndex = 1;
            m_hdr->ToneMap(Core::Instance->m_defaultRenderTargetView);
            Device()->RSSetViewports(1, &m_hdr->m_savedViewport);
            Core::Instance->PopRenderTarget();
            ASSERT_EQ(Device()->ReadSubresource(Core::Instance->m_backBuffer->m_texture, 0, &back[separate]), gpu::kOk);
        }
        ASSERT_EQ(quarter[0].size(), quarter[1].size());
        EXPECT_EQ(std::memcmp(quarter[0].data(), quarter[1].data(), quarter[0].size() * 4), 0);
        EXPECT_EQ(std::memcmp(bloom[0].data(), bloom[1].data(), bloom[0].size() * 4), 0);
        EXPECT_EQ(back[0], back[1]);
        // The bloom is not trivially equal: something passed the threshold.
        EXPECT_TRUE(std::any_of(bloom[0].begin(), bloom[0].end(), [](float v) { return v > 0.01f; }));
    }
    m_hdr->SeparateBrightPass = false;
}

// A resize that fails at any of its creations leaves the previous targets whole (and the frame
// after it draws as before) and passes the failure on; nothing of the half-built set is left.
TEST_F(HDRRendererTest, AResizeFailingAtAnyCreationKeepsTheOldTargets)
{
    const float color[4] = {0.5f, 1.0f, 2.0f, 1.0f};
    const float luminance = 0.2126f * 0.5f + 0.7152f * 1.0f + 0.0722f * 2.0f;
    m_hdr->Exposure = 0.8f;
    int creations = 0;
    gpu::Device::SetFailureHook([&](const char*) { return ++creations, false; });
    m_hdr->Resize(40, 32);
    gpu::Device::SetFailureHook(nullptr);
    ASSERT_EQ(creations, 39); // thirteen targets, each a texture and two views
    m_hdr->Resize(64, 48);
    Frame(color, 100.0f);
    const uint32_t liveObjects = Device()->LiveObjectCount();

    for (int failing = 1; failing <= creations; ++failing)
    {
        SCOPED_TRACE(testing::Message() << "creation " << failing << " fails");
        int seen = 0;
        gpu::Device::SetFailureHook([&](const char*) { return ++seen == failing; });
        EXPECT_THROW(m_hdr->Resize(40, 32), CoreExc);
        gpu::Device::SetFailureHook(nullptr);
        EXPECT_EQ(Device()->LiveObjectCount(), liveObjects);
        EXPECT_EQ(m_hdr->m_width, 64u);
        EXPECT_EQ(m_hdr->m_quarterWidth, 16u);
        ASSERT_NE(m_hdr->m_scene, nullptr);
        EXPECT_EQ(m_hdr->m_sceneTexture->m_width, 64u);
        ASSERT_EQ(m_hdr->m_downscalePairs.size(), 1u);
        EXPECT_EQ(m_hdr->m_downscaleSizes.size(), 2u);
        ASSERT_EQ(m_hdr->m_luminancePairs.size(), 4u);
        for (const TextureViewPair* pair :
             {m_hdr->m_quarter, m_hdr->m_bloomA, m_hdr->m_bloomB, m_hdr->m_downscalePairs[0],
              m_hdr->m_luminancePairs[3], m_hdr->m_luminance1x1[0], m_hdr->m_luminance1x1[2]})
        {
            ASSERT_NE(pair, nullptr);
            EXPECT_NE(pair->m_shaderResourceView, nullptr);
            EXPECT_NE(pair->m_renderTargetView, nullptr);
        }
        const std::vector<uint8_t> back = Frame(color, 100.0f);
        EXPECT_NEAR(back[0], Expected(color[0], luminance, 0.8f, 0.25f), 1);
        EXPECT_NEAR(back[(47 * 64 + 63) * 4 + 2], Expected(color[2], luminance, 0.8f, 0.25f), 1);
    }
    // The next resize that can succeed does.
    m_hdr->Resize(40, 32);
    EXPECT_EQ(m_hdr->m_sceneTexture->m_width, 40u);
    EXPECT_EQ(Device()->LiveObjectCount(), liveObjects);
}
} // namespace
