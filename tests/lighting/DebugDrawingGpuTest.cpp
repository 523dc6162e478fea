// Debug drawing on llvmpipe: the sphere lands where "World" puts it in its colour, a second
// Init changes nothing, and the lighting tables' debug effect loads once and goes at teardown.
#include "tests/core/effect/EffectFixture.h"

#include "core/CoreExc.h"
#include "lighting/DebugModels.h"
#include "lighting/SHLighting.h"

namespace
{
class DebugDrawingTest : public EffectFixture
{
protected:
    // Shaders come from the source tree here, not from the fixture's folder.
    void SetUp() override
    {
        EffectFixture::SetUp();
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
    }
    void TearDown() override
    {
        // Restores the fixture's own shader folder before its teardown, so later tests see it
        // unchanged.
        Effect::ShaderFolder = s_folder.string() + "/";
        EffectFixture::TearDown();
    }

    // The texel at column x, row y of a 64 × 48 float target.
    static const float* Texel(const std::vector<float>& texels, int x, int y) { return &texels[(y * 64 + x) * 4]; }
};

TEST_F(DebugDrawingTest, SpheresDrawWhereWorldPutsThem)
{
    DebugModels::Init(Core::Instance);
    Effect* effect = DebugModels::GetEffect();
    ASSERT_NE(effect, nullptr) << m_log;
    // A second Init must keep the same effect and register nothing new, so the registry still
    // holds one.
    DebugModels::Init(Core::Instance);
    EXPECT_EQ(DebugModels::GetEffect(), effect);
    EXPECT_EQ(Effect::Registry.size(), 1u);

    Target target;
    MakeTarget(&target, 64, 48);
    Bind(target, 64, 48);
    // With identity matrices, world x and y are clip coordinates. x = -0.5, y = 0 lands at column
    // (−0.5 + 1) / 2 × 64 = 16, row 24, so that texel must be red.
    Effect::SetViewProjection(Matrix::Identity(), Matrix::Identity());
    DebugModels::DrawSphere(Vec3(-0.5f, 0.0f, 0.5f), 0.3f, Vec4(1, 0, 0, 1));
    DebugModels::DrawSphere(Vec3(0.5f, 0.5f, 0.5f), 0.0f, Vec4(0, 1, 0, 1)); // collapses to its centre
    const std::vector<float> texels = ReadFloats(target.texture);
    const float* inside = Texel(texels, 16, 24);
    EXPECT_EQ(inside[0], 1.0f);
    EXPECT_EQ(inside[1], 0.0f);
    // These texels lie outside the red sphere's 0.3 radius. Column 48 is where x = 0.5 lands, so
    // the zero-radius green sphere must leave those checked texels black too.
    for (auto [x, y] : {std::pair<int, int>(48, 24), {2, 2}, {48, 12}})
        EXPECT_EQ(Texel(texels, x, y)[0] + Texel(texels, x, y)[1], 0.0f) << x << " " << y;

    // The radius scales the diagonal and the centre sits in row 3, the translation row.
    const Matrix world = DebugModels::SphereWorld(Vec3(1, 2, 3), 0.5f);
    EXPECT_EQ(world.m[0][0], 0.5f);
    EXPECT_EQ(world.m[2][2], 0.5f);
    EXPECT_EQ(world.m[3][1], 2.0f);
    EXPECT_EQ(world.m[3][3], 1.0f);
    // After Release the effect pointer must be null, so a later Init loads it afresh.
    DebugModels::Release();
    EXPECT_EQ(DebugModels::GetEffect(), nullptr);
}

TEST_F(DebugDrawingTest, LightingDebugEffectLoadsOnce)
{
    SHLighting* lighting = SHLighting::Create(Core::Instance);
    lighting->InitDebugEffect();
    lighting->InitDebugEffect();
    // Two effects stay registered, the debug models' and the lighting tables', even after the
    // second call.
    EXPECT_EQ(Effect::Registry.size(), 2u);
    EXPECT_NE(DebugModels::GetEffect(), nullptr);
    // Destroy must also release the debug models' effect, leaving the registry empty.
    lighting->Destroy();
    EXPECT_TRUE(Effect::Registry.empty());
    EXPECT_EQ(DebugModels::GetEffect(), nullptr);
}

TEST_F(DebugDrawingTest, LightingDebugEffectWithoutItsTechniqueFails)
{
    // Switches to the fixture's folder so the shaders written below are the ones loaded.
    Effect::ShaderFolder = s_folder.string() + "/";
    WriteShader("DebugModels.fx",
                "float4 Color; float4x4 World;\n"
                "float4 VS(float3 p : POSITION) : SV_POSITION { return mul(float4(p, 1), World); }\n"
                "float4 PS() : SV_Target { return Color; }\n"
                "technique10 RenderDebugSphere { pass P0 { SetVertexShader(CompileShader(vs_4_0, VS()));"
                " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
    // This debug effect has no RenderDebugFunction technique, which InitDebugEffect requires.
    WriteShader("SHLightingDebug.fx", "float4 shCoeffs[4];\n"
                                      "float4 VS(float3 p : POSITION) : SV_POSITION { return float4(p, 1); }\n"
                                      "float4 PS() : SV_Target { return shCoeffs[0]; }\n"
                                      "technique10 Other { pass P0 { SetVertexShader(CompileShader(vs_4_0, VS()));"
                                      " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
    SHLighting* lighting = SHLighting::Create(Core::Instance);
    try
    {
        lighting->InitDebugEffect();
        // Reached only if InitDebugEffect returned without throwing.
        ADD_FAILURE();
    }
    catch (CoreExc& e)
    {
        EXPECT_STREQ(e.what(), "SHLightingDebug.fx has no technique RenderDebugFunction!");
    }
    lighting->Destroy();
    // Even after the failed init, Destroy must leave no effect registered.
    EXPECT_TRUE(Effect::Registry.empty());
}
} // namespace
