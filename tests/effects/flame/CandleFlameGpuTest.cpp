// Candle flames on llvmpipe: a flame is a camera-facing sprite of the same size from any side, it
// draws in the main passes only, and a renderer whose set-up fails at any step reports that step
// and leaves nothing behind.
#include "tests/effects/outdoor/OutdoorFixture.h"

#include "core/CoreExc.h"
#include "core/math/CoreMath.h"
#include "effects/flame/CandleFlameModel.h"
#include "effects/flame/CandleFlameRenderer.h"

#include <algorithm>
#include <functional>

namespace
{
class CandleFlameGpuTest : public OutdoorFixture
{
protected:
    static void SetUpTestSuite()
    {
        OutdoorFixture::SetUpTestSuite();
        // Opaque white frames: every covered pixel shows 1^2.2 times the flame's intensity, 3.
        for (int n = 1; n <= CandleFlameRenderer::FrameCount; ++n)
            WriteImage(s_root / "textures" / "flame" / ("flame" + std::to_string(n) + ".png"), 4, 8,
                       {255, 255, 255, 255});
    }

    static void ExpectNear(const Texel& got, const Texel& want)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], 1e-4f) << "channel " << c;
    }

    // The lit pixels' bounding box: x0, y0, x1, y1 (inclusive); all -1 when none is lit.
    std::array<int, 4> LitBox()
    {
        const std::vector<float> pixels = Pixels();
        std::array<int, 4> box{-1, -1, -1, -1};
        for (uint32_t y = 0; y < Size; ++y)
            for (uint32_t x = 0; x < Size; ++x)
                if (At(pixels, x, y)[0] > 0.5f)
                {
                    if (box[0] < 0)
                        box = {int(x), int(y), int(x), int(y)};
                    box = {std::min(box[0], int(x)), std::min(box[1], int(y)), std::max(box[2], int(x)),
                           std::max(box[3], int(y))};
                }
        return box;
    }
};

TEST_F(CandleFlameGpuTest, FacesTheCameraFromEverySideAndDrawsInTheMainPassesOnly)
{
    CandleFlameRenderer* renderer = nullptr;
    try
    {
        renderer = CandleFlameRenderer::Create(Core::Instance);
    }
    catch (const CoreExc& e)
    {
        FAIL() << e.what() << "\n" << m_log;
    }
    const float box[6] = {-1.5f, -1.5f, -1.5f, 1.5f, 1.5f, 1.5f};
    Matrix world = Matrix::Identity();
    world.m[3][0] = 10.0f;
    world.m[3][1] = 20.0f;
    world.m[3][2] = 30.0f;
    CandleFlameModel flame("flame01", Core::Instance, renderer, box, world);
    // Any parent matrix: the flame burns where its own transform puts it.
    Matrix parent = Matrix::Identity();
    parent.m[3][1] = 500.0f;

    const Vec3 position(10, 20, 30);
    std::array<int, 4> front{};
    for (const Vec3& offset : {Vec3(0, 0, -100), Vec3(100, 0, 0), Vec3(-70.7107f, 0, 70.7107f)})
    {
        SCOPED_TRACE(testing::Message() << "camera offset " << offset.x << ", " << offset.z);
        LookFrom(position + offset, position, 1.0471976f);
        BeginFrame();
        flame.Render(&parent, 0.0f, 1.0f, nullptr, RenderPass::Main, nullptr);
        const std::array<int, 4> lit = LitBox();
        ASSERT_GE(lit[0], 0) << "no flame drawn";
        // Centred on the screen, twice as tall as wide, and the same from every side.
        EXPECT_NEAR((lit[0] + lit[2]) * 0.5, Size / 2.0 - 0.5, 1.0);
        EXPECT_NEAR((lit[1] + lit[3]) * 0.5, Size / 2.0 - 0.5, 1.0);
        const int width = lit[2] - lit[0] + 1, height = lit[3] - lit[1] + 1;
        EXPECT_NEAR(height, 2.0 * width, 2.0);
        if (offset.z == -100)
            front = lit;
        else
            EXPECT_EQ(lit, front);
        EXPECT_NEAR(At(Pixels(), Size / 2, Size / 2)[0], 3.0f, 0.05f);
    }

    struct PassCase
    {
        RenderPass pass;
        bool draws;
    };
    for (const PassCase& c : {PassCase{RenderPass::Main, true}, PassCase{RenderPass::MainShadowMap, true},
                              PassCase{RenderPass::Reflection, false}, PassCase{RenderPass::Refraction, false},
                              PassCase{RenderPass::Depth, false}})
    {
        SCOPED_TRACE(static_cast<int>(c.pass));
        BeginFrame();
        flame.Render(&parent, 0.0f, 1.0f, nullptr, c.pass, nullptr);
        EXPECT_EQ(LitBox()[0] >= 0, c.draws);
    }

    // A model drawn after a flame by an effect that sets no states is opaque and writes depth.
    BeginFrame({0, 0, 1, 1});
    flame.Render(&parent, 0.0f, 1.0f, nullptr, RenderPass::Main, nullptr);
    DrawQuad({{-1, -1, -0.5f, -0.5f}, {1, 0, 0, 0.5f}, 0.5f});
    ExpectNear(At(Pixels(), 2, Size - 3), {1, 0, 0, 0.5f});
    EXPECT_EQ(Read<float>(m_depthTexture, 0)[(Size - 3) * Size + 2], 0.5f);
    renderer->Destroy();
}

TEST_F(CandleFlameGpuTest, AFailedSetUpNamesItsStepAndReleasesWhatItBuilt)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* failingCall; // device call the hook fails, or null
        std::string message;
    };
    // A working folder whose "..\textures" does not exist.
    const std::filesystem::path elsewhere = s_root / "work" / "deeper";
    std::filesystem::create_directories(elsewhere);
    const Case cases[] = {
        {"effect missing", [this] { Effect::ShaderFolder = s_folder.string() + "/none/"; }, nullptr,
         "Failed compiling the CandleFlameRenderer Shader! Could not open shader file: " + s_folder.string() +
             "/none/CandleFlameRenderer.fx (no such file)"},
        {"input layout", [] {}, "CreateInputLayout", "D3D Buffer layout creation failed!"},
        {"quad buffer", [] {}, "CreateBuffer", "D3D Buffer creation failed!"},
        {"frames missing", [&] { std::filesystem::current_path(elsewhere); }, nullptr,
         "Failed loading candle animation textures! (frames ../textures/flame/flame1.png to "
         "../textures/flame/flame20.png)"},
        {"frame view", [] {}, "CreateShaderResourceView",
         "Failed creating resource view for candle animation textures!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // With a device call failing, the effect is held already, so that its own set-up does not
        // meet the failure first.
        Effect* held = c.failingCall ? Effect::Get("CandleFlameRenderer.fx") : nullptr;
        const uint32_t liveBefore = Device()->LiveObjectCount();
        c.arrange();
        const std::string failing = c.failingCall ? c.failingCall : "";
        gpu::Device::SetFailureHook([&](const char* call) { return failing == call; });
        std::string message = "no exception";
        try
        {
            CandleFlameRenderer::Create(Core::Instance)->Destroy();
        }
        catch (const CoreExc& e)
        {
            message = e.what();
        }
        gpu::Device::SetFailureHook(nullptr);
        std::filesystem::current_path(s_root / "work");
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(Device()->LiveObjectCount(), liveBefore);
        if (held)
            Effect::Release(held);
        EXPECT_TRUE(Effect::Registry.empty());
    }
    EXPECT_NE(m_log.find("Could not create Shader Resource View, HRESULT = "), std::string::npos);
}
} // namespace
