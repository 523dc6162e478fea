// The effect registry: one shared effect per file name with a count of holders, failed loads
// that leave nothing behind, the broadcasts of shared values (light packing, counts clipped to
// the effect's arrays, what each broadcast leaves alone), SetWorld, and the include handler.
#include "EffectFixture.h"
#include "tests/core/math/MathTestUtil.h"

#include "core/CoreExc.h"
#include "core/effect/IncludeHandler.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"

#include <array>
#include <functional>

namespace
{
// Fixture for the registry tests: each test starts from the same static view, projection and
// camera, since these live on Effect across tests and the broadcasts below overwrite them.
class EffectRegistry : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        // Identity view and projection make a freshly set WorldViewProjection equal the world
        // matrix alone, which the broadcast test checks before its first broadcast.
        Effect::CurrentView = Matrix::Identity();
        Effect::CurrentProjection = Matrix::Identity();
        // A broadcast stores a pointer to a stack camera, so it is cleared before it can outlive
        // that camera.
        Effect::CurrentCamera = nullptr;
    }
};

// One technique T with one pass P0, appended to kFullScreenHlsl for VSFull and FullScreenVertex;
// enough for Require and Get to load a file.
const char* const kPlain = R"(
float4 Color;
float4 PS(FullScreenVertex i) : SV_Target { return Color; }
technique10 T { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
)";

// Every shared name, with arrays shorter than what the scene hands over.
const char* const kShared = R"(
float4x4 Projection; float4x4 InvProjection; float4x4 View; float4x4 InvView; float4x4 WorldViewProjection;
float4 LightDir[2]; float4 SHLight; float4 LightColor[2]; int NumLights; float4x4 World; float4 CameraPos;
float4 ClipPlaneNormal; float ClipPlaneDistance;
Texture2D ZHBlockerLookupTable; Texture2D ZHLightLookupTable; Texture2D ExpCoefficientsLookupTable;
TextureCube ZHRotationLookupTable1; TextureCube ZHRotationLookupTable2; TextureCube ZHRotationLookupTable3; TextureCube ZHRotationLookupTable4;
int NumSpheres; float4 Spheres[4]; Texture2DArray ShadowTex; float4 Splits; float4x4 SplitMatrices[4];
float4 LightLinNearFar; float4 LightPosition;
SamplerState S;
float4 PS(FullScreenVertex i) : SV_Target
{
    float4 sum = mul(i.pos, Projection) + mul(i.pos, InvProjection) + mul(i.pos, View) + mul(i.pos, InvView) +
                 mul(i.pos, WorldViewProjection) + mul(i.pos, World) + mul(i.pos, SplitMatrices[NumLights]);
    sum += LightDir[NumSpheres] + SHLight + LightColor[NumSpheres] + CameraPos + ClipPlaneNormal + ClipPlaneDistance;
    sum += Spheres[NumLights] + Splits + LightLinNearFar + LightPosition;
    sum += ZHBlockerLookupTable.Sample(S, i.uv) + ZHLightLookupTable.Sample(S, i.uv) + ExpCoefficientsLookupTable.Sample(S, i.uv);
    sum += ZHRotationLookupTable1.Sample(S, i.pos.xyz) + ZHRotationLookupTable2.Sample(S, i.pos.xyz);
    sum += ZHRotationLookupTable3.Sample(S, i.pos.xyz) + ZHRotationLookupTable4.Sample(S, i.pos.xyz);
    return sum + ShadowTex.Sample(S, float3(i.uv, 0));
}
technique10 T { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
)";

// Declares World, WorldViewProjection and View but no Projection, so broadcasts must skip the
// variables this effect lacks.
const char* const kWorldOnly = R"(
float4x4 World; float4x4 WorldViewProjection; float4x4 View;
float4 PS(FullScreenVertex i) : SV_Target { return mul(i.pos, World) + mul(i.pos, WorldViewProjection); }
technique10 T { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
)";

// Reads a matrix variable back from the effect; a failed read is recorded by EXPECT and leaves
// zeros.
std::array<float, 16> MatrixOf(CoreEffectMatrixVariable* variable)
{
    std::array<float, 16> m{};
    EXPECT_EQ(variable->m_matrix->GetMatrix(m.data()), gpu::kOk);
    return m;
}

// Copies the 16 floats of the matrix in Data() order, so a comparison with MatrixOf is exact,
// element by element.
std::array<float, 16> Values(const Matrix& m)
{
    std::array<float, 16> out{};
    std::memcpy(out.data(), m.Data(), 64);
    return out;
}

// Reads a single element of a vector array, so light or sphere number 'element' can be checked on
// its own.
std::array<float, 4> VectorOf(CoreEffectVectorVariable* variable, uint32_t element = 0)
{
    std::array<float, 4> v{};
    EXPECT_EQ(variable->m_vector->GetFloatVectorArray(v.data(), element, 1), gpu::kOk);
    return v;
}

// Starts at -1 so a failed read shows as an impossible count rather than a plausible one.
int IntOf(CoreEffectScalarVariable* variable)
{
    int v = -1;
    EXPECT_EQ(variable->m_scalar->GetInt(&v), gpu::kOk);
    return v;
}

// A user that cannot do without an effect or a technique gets its own message followed by the
// file's path and what is wrong: missing, or loaded without the technique it needs.
TEST_F(EffectRegistry, RequiredEffectsAndTechniquesNameTheFileAndWhatIsMissing)
{
    // A file holding only a newline loads but has no technique, which gives the 'no technique at
    // all' wording below.
    WriteShader("empty.fx", "\n");
    WriteShader("plain.fx", std::string(kFullScreenHlsl) + kPlain);
    const std::string folder = s_folder.string();
    // Returns the CoreExc message, or a fixed text when nothing is thrown, so a missing throw
    // fails the comparison instead of passing.
    const auto thrown = [](const std::function<void()>& call) {
        try
        {
            call();
        }
        catch (const CoreExc& e)
        {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // gone.fx is never written: the user's message comes first, then the full path and the reason.
    EXPECT_EQ(thrown([] { Effect::Require("gone.fx", "Failed compiling the Gone Shader!"); }),
              "Failed compiling the Gone Shader! Could not open shader file: " + folder + "/gone.fx (no such file)");
    // Require succeeds for a file that loads even without techniques; the technique is checked
    // only by RequireTechnique.
    Effect* empty = Effect::Require("empty.fx", "unused");
    Effect* plain = Effect::Require("plain.fx", "unused");
    EXPECT_EQ(thrown([&] { empty->RequireTechnique("Render", "Failed compiling the Empty Shader!"); }),
              "Failed compiling the Empty Shader! " + folder +
                  "/empty.fx has no technique 'Render' with a pass (it has no technique at all: is it empty or cut "
                  "short?)");
    EXPECT_EQ(thrown([&] { plain->RequireTechnique("Other", "D3D Buffer layout creation failed!"); }),
              "D3D Buffer layout creation failed! " + folder +
                  "/plain.fx has no technique 'Other' with a pass (is it cut short or edited?)");
    // The third argument is the pass count; T has the single pass P0, so asking for 2 fails while
    // the default succeeds.
    EXPECT_EQ(thrown([&] { plain->RequireTechnique("T", "Failed!", 2); }),
              "Failed! " + folder + "/plain.fx has no technique 'T' with 2 passes (is it cut short or edited?)");
    EXPECT_NE(plain->RequireTechnique("T", "unused"), nullptr);
    // Each Require added a holder; releasing both empties the registry, which TearDown also
    // expects.
    Effect::Release(empty);
    Effect::Release(plain);
    EXPECT_TRUE(Effect::Registry.empty());
}

TEST_F(EffectRegistry, OneEntryPerNameUntilTheLastHolderReleases)
{
    // The two names differ only in case and still give two entries.
    WriteShader("a.fx", std::string(kFullScreenHlsl) + kPlain);
    WriteShader("A.fx", std::string(kFullScreenHlsl) + kPlain);
    Effect* first = Effect::Get("a.fx");
    ASSERT_NE(first, nullptr) << m_log;
    // A second Get of the same name returns the same effect and adds a holder, which is why first
    // is released twice below.
    EXPECT_EQ(Effect::Get("a.fx"), first);
    EXPECT_EQ(Effect::Find("a.fx"), first);
    Effect* other = Effect::Get("A.fx");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(Effect::Registry.size(), 2u);

    // A file that does not load leaves the registry as it was, and is tried again later.
    EXPECT_EQ(Effect::Get("late.fx"), nullptr);
    // The load failure is logged with the path under the shader folder.
    EXPECT_NE(m_log.find("Could not open shader file: " + s_folder.string() + "/late.fx"), std::string::npos) << m_log;
    // The registry's own entry, the text the user who needed the effect gets: path and reason.
    EXPECT_NE(m_log.find("Could not open shader file: " + s_folder.string() + "/late.fx (no such file)\n"),
              std::string::npos)
        << m_log;
    // The failed load added nothing, so a later Get reads the file again instead of repeating the
    // failure.
    EXPECT_EQ(Effect::Registry.size(), 2u);
    WriteShader("late.fx", std::string(kFullScreenHlsl) + kPlain);
    Effect* late = Effect::Get("late.fx");
    ASSERT_NE(late, nullptr);

    // Two holders: after the first release the entry remains, after the second it is gone.
    Effect::Release(first);
    EXPECT_EQ(Effect::Find("a.fx"), first) << "the second holder still has it";
    Effect::Release(first);
    EXPECT_EQ(Effect::Find("a.fx"), nullptr);
    Effect::Release(first); // no longer registered: nothing happens
    Effect::Release(other);
    Effect::Release(late);
    EXPECT_TRUE(Effect::Registry.empty());
}

TEST_F(EffectRegistry, BroadcastsReachWhatEachEffectDeclares)
{
    WriteShader("Shared.fx", std::string(kFullScreenHlsl) + kShared);
    WriteShader("WorldOnly.fx", std::string(kFullScreenHlsl) + kWorldOnly);
    Effect* shared = Effect::Get("Shared.fx");
    Effect* worldOnly = Effect::Get("WorldOnly.fx");
    ASSERT_NE(shared, nullptr) << m_log;
    ASSERT_NE(worldOnly, nullptr) << m_log;
    // WorldOnly.fx declares no Projection, so that handle stays null.
    EXPECT_EQ(worldOnly->m_projection, nullptr);

    // Before any broadcast, view and projection are the identity.
    const Matrix world = Translation(1, 2, 3);
    worldOnly->SetWorld(world);
    // With identity view and projection from SetUp, world times identity times identity is the
    // world itself.
    EXPECT_EQ(MatrixOf(worldOnly->m_worldViewProjection), Values(world));

    CoreCamera camera;
    camera.SetPerspective(1.0f, 1.5f, 0.5f, 100.0f);
    camera.LookAt(Vec3(1, 2, -5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    const Vec3 directions[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    const Vec3 colors[3] = {Vec3(0.5f, 0.25f, 1), Vec3(2, 3, 4), Vec3(5, 6, 7)};
    std::vector<Vec4> spheres(6);
    for (int i = 0; i < 6; ++i)
        spheres[i] = Vec4(float(i), 0, 0, 1);
    // Three lights and six spheres go to arrays of two and four, so both counts are clipped.
    Effect::SetSharedVariables(&camera, nullptr, directions, colors, 3, spheres.data(), 6, Vec3(7, 8, 9));

    EXPECT_EQ(Effect::CurrentCamera, &camera);
    EXPECT_EQ(MatrixOf(shared->m_view), Values(camera.View));
    Matrix inverse;
    EXPECT_EQ(MatrixOf(shared->m_invView), Values(*MatrixInverse(&inverse, &camera.View)));
    // Lights arrive as four-component vectors, as many as the effect's arrays hold.
    EXPECT_EQ(IntOf(shared->m_numLights), 2);
    // Light 1's direction (0, 1, 0) arrives padded with w = 0.
    EXPECT_EQ(VectorOf(shared->m_lightDir, 1), (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ(VectorOf(shared->m_lightColor, 0), (std::array<float, 4>{0.5f, 0.25f, 1, 0}));
    EXPECT_EQ(VectorOf(shared->m_lightColor, 1), (std::array<float, 4>{2, 3, 4, 0}));
    // The SH light (7, 8, 9) is padded the same way.
    EXPECT_EQ(VectorOf(shared->m_shLight), (std::array<float, 4>{7, 8, 9, 0}));
    // CameraPos is the LookAt eye (1, 2, -5).
    EXPECT_EQ(VectorOf(shared->m_cameraPos), (std::array<float, 4>{1, 2, -5, 0}));
    // Six spheres given, four fit: NumSpheres is 4.
    EXPECT_EQ(IntOf(shared->m_numSpheres), 4);
    // Spheres are Vec4s and pass unchanged: sphere 3 is (3, 0, 0, 1).
    EXPECT_EQ(VectorOf(shared->m_spheres, 3), (std::array<float, 4>{3, 0, 0, 1}));
    EXPECT_NE(m_log.find("6 spheres exceed the 4 the effect holds"), std::string::npos);
    // The world-only effect kept its world; its WVP now follows the camera.
    EXPECT_EQ(MatrixOf(worldOnly->m_world), Values(world));
    // SetWorld recomputes WVP as world times the broadcast view times projection, the same order
    // as the multiplication below.
    worldOnly->SetWorld(world);
    Matrix wv, wvp;
    MatrixMultiply(&wv, &world, &camera.View);
    MatrixMultiply(&wvp, &wv, &camera.Projection);
    EXPECT_EQ(MatrixOf(worldOnly->m_worldViewProjection), Values(wvp));

    // No sphere array: sphere values stay.
    Effect::SetSharedVariables(&camera, nullptr, directions, colors, 1, nullptr, 0, Vec3(0, 0, 0));
    // With no sphere array and a count of 0, the sphere count and values stay at 4; one light
    // fits, so NumLights becomes 1.
    EXPECT_EQ(IntOf(shared->m_numSpheres), 4);
    EXPECT_EQ(IntOf(shared->m_numLights), 1);

    // View and projection alone: inverses and camera stay.
    const Matrix lightView = Translation(0, 0, 9);
    // Reaches the View of both effects, but leaves InvView at the camera's inverse and keeps the
    // current camera.
    Effect::SetViewProjection(lightView, Matrix::Identity());
    EXPECT_EQ(MatrixOf(shared->m_view), Values(lightView));
    EXPECT_EQ(MatrixOf(worldOnly->m_view), Values(lightView));
    EXPECT_EQ(MatrixOf(shared->m_invView), Values(*MatrixInverse(&inverse, &camera.View)));
    EXPECT_EQ(Effect::CurrentCamera, &camera);

    // Shadow values, then the shadow texture unbound again.
    CoreCamera light;
    light.SetPerspective(1.0f, 1.0f, 2.0f, 50.0f);
    light.LookAt(Vec3(0, 10, 0), Vec3(0, 0, 0), Vec3(0, 0, 1));
    const Matrix splits[2] = {Translation(1, 0, 0), Translation(2, 0, 0)};
    Target shadow;
    // A 2x2, two-slice array texture to bind to ShadowTex, a Texture2DArray.
    MakeTarget(&shadow, 2, 2, gpu::Format::R32G32_FLOAT, nullptr, 2);
    Effect::SetShadowVariables(splits, 2, Vec4(1, 2, 3, 4), shadow.srv, &light);
    EXPECT_EQ(shared->m_shadowTex->m_shaderResource->GetResource(), shadow.srv);
    float second[16];
    // Reads split 1 only; index 12 holds the x translation, 2 for Translation(2, 0, 0), where
    // split 0 would give 1.
    shared->m_splitMatrices->m_matrix->GetMatrixArray(second, 1, 1);
    EXPECT_EQ(second[12], 2.0f);
    // Near 2 and far 50 come from the light's SetPerspective; its position is its LookAt eye (0,
    // 10, 0).
    EXPECT_EQ(VectorOf(shared->m_lightLinNearFar), (std::array<float, 4>{2, 50, 0, 0}));
    EXPECT_EQ(VectorOf(shared->m_lightPosition), (std::array<float, 4>{0, 10, 0, 0}));
    // Shadow variables make the light the current camera, in place of the scene camera.
    EXPECT_EQ(Effect::CurrentCamera, &light);
    Effect::UnbindShadowTexture();
    EXPECT_EQ(shared->m_shadowTex->m_shaderResource->GetResource(), nullptr);

    // 100000 is exactly representable as a float, so it can be compared with ==.
    Effect::SetClipPlane(Vec3(0, 1, 0), 100000.0f);
    EXPECT_EQ(VectorOf(shared->m_clipPlaneNormal), (std::array<float, 4>{0, 1, 0, 0}));
    float distance = 0;
    shared->m_clipPlaneDistance->m_scalar->GetFloat(&distance);
    EXPECT_EQ(distance, 100000.0f);

    Effect::Release(shared);
    Effect::Release(worldOnly);
}

TEST_F(EffectRegistry, IncludesComeFromTheShaderFolderOnly)
{
    // Open returns 0 when it finds the include and 5 when it does not.
    IncludeHandler handler;
    const void* data = nullptr;
    uint32_t bytes = 0;
    WriteShader("Two.fxh", "first\r\nsecond");
    ASSERT_EQ(handler.Open(gpu::fx::IncludeType::Local, "Two.fxh", &data, &bytes), 0);
    // The CRLF inside is kept as is, and a newline is appended after the last line.
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), "first\r\nsecond\n");
    handler.Close(data);

    WriteShader("Empty.fxh", "");
    // An empty include still gets a non-null buffer with a byte count of 0, so callers cannot take
    // null data as empty.
    ASSERT_EQ(handler.Open(gpu::fx::IncludeType::System, "Empty.fxh", &data, &bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_NE(data, nullptr);
    handler.Close(data);

    // A missing file, paths that climb out of the folder, an absolute path and an empty name are
    // all refused the same way.
    for (const char* name : {"Missing.fxh", "../Two.fxh", "sub/../../Two.fxh", "/etc/hostname", ""})
    {
        // Cleared so that each refused name must produce exactly its own single log line.
        m_log.clear();
        EXPECT_EQ(handler.Open(gpu::fx::IncludeType::Local, name, &data, &bytes), 5) << name;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(m_log, std::string("Core Information: Could not open include ") + name + "\n");
    }
}
} // namespace
