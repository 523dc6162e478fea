// CoreEffect on real compiled effects drawn on llvmpipe: wrapper classes by declared type, name
// lookups, failing includes, texture and sampler units, HLSL packing, the row-vector matrix
// convention, pass states that persist, and the guards of the typed setters.
#include "EffectFixture.h"

#include "core/effect/CoreEffect.h"
#include "core/effect/IncludeHandler.h"
#include "platform/gpu/GlslProgram.h"

#include <cstring>
#include <sstream>
#include <typeinfo>

namespace
{
// Each test builds its effects through Load, or pushes them into m_effects itself, so that
// TearDown can release them; a CoreEffect created any other way is not freed by this fixture.
class CoreEffectTest : public EffectFixture
{
protected:
    void TearDown() override
    {
        // Every collected effect is released before the base fixture's own TearDown runs,
        // including effects whose Init failed.
        for (CoreEffect* effect : m_effects)
            effect->Release();
        EffectFixture::TearDown();
    }

    // Compiles source (with the full-screen vertex shader in front) as an effect of its own.
    CoreEffect* Load(const std::string& source)
    {
        // Because the full-screen HLSL is placed in front of the source, every effect can use
        // VSFull and FullScreenVertex; Load("") therefore still compiles that prefix, which gives
        // an effect with no techniques and no variables.
        std::istringstream in(kFullScreenHlsl + source);
        CoreEffect* effect = new CoreEffect;
        // The effect is recorded before Init is called, so it is released even when compilation
        // fails.
        m_effects.push_back(effect);
        std::string output;
        // A failed Init is reported together with the compiler output and the fixture log, but the
        // effect is still returned, so a caller that goes on must check m_effect itself, as
        // IntegerGlobalsOfEveryShapeReachTheShader does.
        EXPECT_EQ(effect->Init(Core::Instance, in, nullptr, &output, "test.fx"), 0) << output << m_log;
        return effect;
    }

    // These are fatal assertions inside a helper function, so a failure returns from Apply only;
    // the calling test still goes on to draw.
    static void Apply(CoreEffect* effect, const char* technique, uint32_t pass = 0)
    {
        CoreEffectTechnique* t = effect->GetTechniqueByName(technique);
        ASSERT_NE(t, nullptr) << technique;
        ASSERT_LT(pass, t->m_passCount);
        t->m_passes[pass]->m_pass->Apply(0);
    }

    // One full-screen pass of the technique into a fresh 1x1 float target; its texel.
    std::vector<float> DrawTexel(CoreEffect* effect, const char* technique)
    {
        // A fresh target is made for each draw, so results never build up across calls; the
        // pass-state tests need blending to build up, so they reuse a single target instead.
        Target t;
        MakeTarget(&t, 1, 1);
        Bind(t, 1, 1);
        Apply(effect, technique);
        // Three vertices make the one full-screen triangle that VSFull produces.
        Device()->Draw(3, 0);
        return ReadFloats(t.texture);
    }

    std::vector<CoreEffect*> m_effects;
};

// This is a printf format with a single %s, which is filled with the pixel shader's function name;
// the vertex shader is always VSFull.
const char* const kPass =
    "{ pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, %s())); } }";

std::string Technique(const std::string& name, const std::string& pixelShader)
{
    char text[512];
    std::snprintf(text, sizeof text, kPass, pixelShader.c_str());
    // For example, Technique("T", "PS") yields "technique10 T { pass P0 {...} }" followed by a
    // newline: one technique with one pass named P0.
    return "technique10 " + name + " " + text + "\n";
}

TEST_F(CoreEffectTest, WrapperClassFollowsTheDeclaredType)
{
    CoreEffect* effect = Load(R"(
float4x4 World;
float3 LightPos;
int Count;
Texture2DArray ShadowTex;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; };
Buffer<float4> Positions;
struct Pair { float a; float b; };
Pair Unwrapped;
float4 PS(FullScreenVertex i) : SV_Target
{
    return mul(float4(LightPos, Count), World) + ShadowTex.Sample(Linear, float3(i.uv, 0)) + Positions.Load(0) + Unwrapped.a;
}
)" + Technique("T", "PS"));
    // The table is checked index by index, so the test requires the variables to be stored in
    // declaration order and to count only the seven globals, not the struct type or the shader
    // function.
    const std::vector<std::pair<const char*, const std::type_info*>> table = {
        {"World", &typeid(CoreEffectMatrixVariable)},
        {"LightPos", &typeid(CoreEffectVectorVariable)},
        {"Count", &typeid(CoreEffectScalarVariable)},
        {"ShadowTex", &typeid(CoreEffectShaderResourceVariable)},
        {"Linear", &typeid(CoreEffectSamplerVariable)},
        {"Positions", &typeid(CoreEffectConstantBuffer)},
        // A type with no wrapper of its own still gets a named entry.
        {"Unwrapped", &typeid(CoreEffectVariable)},
    };
    ASSERT_EQ(effect->m_variableCount, table.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        CoreEffectVariable* variable = effect->m_variables[i];
        ASSERT_NE(variable, nullptr) << i;
        EXPECT_EQ(variable->m_name, table[i].first);
        EXPECT_EQ(typeid(*variable), *table[i].second) << table[i].first;
    }
    auto* world = effect->GetVariableByName<CoreEffectMatrixVariable>("World");
    ASSERT_NE(world, nullptr);
    // The typed pointer and the generic pointer refer to the same runtime variable.
    EXPECT_EQ(world->m_matrix, world->m_variable);
    // A typed lookup never hands out a variable of another type.
    EXPECT_EQ(effect->GetVariableByName<CoreEffectMatrixVariable>("LightPos"), nullptr);
    // A typed lookup that finds a variable of the wrong kind returns null and leaves a log line
    // naming that variable.
    EXPECT_NE(m_log.find("LightPos"), std::string::npos);
    EXPECT_EQ(effect->GetVariableByName<CoreEffectVectorVariable>("Missing"), nullptr);
    // The runtime refuses setters of the wrong kind.
    const float m[16] = {};
    // This check goes below the wrapper: the runtime variable itself rejects a matrix write to a
    // vector.
    EXPECT_EQ(effect->GetVariableByName("LightPos")->m_variable->SetMatrix(m), gpu::kInvalidArg);
}

TEST_F(CoreEffectTest, NamesMatchExactlyAndPerKind)
{
    CoreEffect* effect = Load(R"(
float4 Glow;
float4 PS(FullScreenVertex i) : SV_Target { return Glow; }
)" + Technique("Glow", "PS") + Technique("glow2", "PS"));
    EXPECT_NE(effect->GetTechniqueByName("Glow"), nullptr);
    EXPECT_NE(effect->GetVariableByName("Glow"), nullptr);
    // Techniques and variables are looked up separately: the same name finds one of each, and they
    // are distinct objects.
    EXPECT_NE(static_cast<void*>(effect->GetTechniqueByName("Glow")),
              static_cast<void*>(effect->GetVariableByName("Glow")));
    // Lookups are case-sensitive; "glow" and "GLOW" match nothing.
    EXPECT_EQ(effect->GetTechniqueByName("glow"), nullptr);
    EXPECT_EQ(effect->GetVariableByName("GLOW"), nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("glow2")->m_passes[0]->m_name, "P0");

    CoreEffect* empty = Load("");
    EXPECT_EQ(empty->m_techniqueCount, 0u);
    EXPECT_EQ(empty->m_variableCount, 0u);
    EXPECT_EQ(empty->GetTechniqueByName("Glow"), nullptr);
    EXPECT_EQ(empty->GetVariableByName("Glow"), nullptr);
}

TEST_F(CoreEffectTest, InputLayoutsMatchTheVertexInputsBySemantic)
{
    CoreEffect* effect = Load(R"(
float4 VSMesh(float3 p : Position) : SV_Position { return float4(p, 1); }
float4 PSWhite() : SV_Target { return 1; }
technique10 Mesh { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSMesh())); SetPixelShader(CompileShader(ps_4_0, PSWhite())); } }
)");
    CoreEffectPass* pass = effect->GetTechniqueByName("Mesh")->m_passes[0];
    gpu::InputLayout* layout = nullptr;
    // Semantics match without regard to case; the shared position-only layout fits.
    ASSERT_EQ(pass->CreateInputLayout(&PositionInputElement, 1, &layout), 0) << m_log;
    gpu::SafeRelease(layout);
    const gpu::InputElementDesc normal{"NORMAL", 0, gpu::Format::R32G32B32_FLOAT, 0, 0};
    // A semantic that the vertex shader does not take fails with 8, leaves the output null and
    // logs the HRESULT.
    EXPECT_EQ(pass->CreateInputLayout(&normal, 1, &layout), 8);
    EXPECT_EQ(layout, nullptr);
    EXPECT_NE(m_log.find("Error creating the InputLayout, HRESULT = 80070057"), std::string::npos) << m_log;
}

TEST_F(CoreEffectTest, StreamsAndIncludesThatFailNameTheirCause)
{
    std::ifstream missing(s_folder / "NoSuchFile.fx");
    CoreEffect* effect = new CoreEffect;
    m_effects.push_back(effect);
    gpu::fx::Effect* made = nullptr;
    // m_core is set by hand because Init, which would normally set it, is bypassed here.
    effect->m_core = Core::Instance;
    // A stream that could not be opened returns 5 before any compiling takes place.
    EXPECT_EQ(effect->CompileFromStream(missing, nullptr, nullptr, &made), 5);
    EXPECT_NE(m_log.find("in is not good, skipping!"), std::string::npos);

    WriteShader("Broken.fx", std::string("#include \"Missing.fxh\"\n") + kFullScreenHlsl);
    EXPECT_EQ(Effect::Get("Broken.fx"), nullptr);
    EXPECT_NE(m_log.find("Could not open include Missing.fxh"), std::string::npos) << m_log;
    EXPECT_NE(m_log.find("Error compiling the effect, HRESULT = 80004005"), std::string::npos) << m_log;
    EXPECT_NE(m_log.find("Broken.fx:1: error: "), std::string::npos) << m_log;
    // When find and rfind differ, the name occurs at least twice: once in the include message and
    // again in the compiler's own output.
    EXPECT_NE(m_log.find("Missing.fxh"), m_log.rfind("Missing.fxh")) << "the compiler output names the file too";
    EXPECT_NE(m_log.find("Error loading shader"), std::string::npos);
    // A failed load is not kept in the registry, so a later Get tries again from the file.
    EXPECT_TRUE(Effect::Registry.empty());
}

TEST_F(CoreEffectTest, AByteOrderMarkBeforeAFileOrAnIncludeIsSkipped)
{
    // The three-byte UTF-8 byte order mark is placed in front of both the main file and the file
    // it includes.
    const std::string mark = "\xEF\xBB\xBF";
    WriteShader("Marked.fxh", mark + kFullScreenHlsl);
    WriteShader("Marked.fx", mark + "#include \"Marked.fxh\"\nfloat4 PSWhite() : SV_Target { return 1; }\n" +
                                 Technique("T", "PSWhite"));
    std::string failure;
    Effect* effect = Effect::Get("Marked.fx", &failure);
    ASSERT_NE(effect, nullptr) << failure << m_log;
    // Drawing 1 shows that the included VSFull and the pixel shader both compiled past their
    // marks.
    EXPECT_EQ(DrawTexel(effect->m_effect, "T")[0], 1.0f);
    effect->Release();
}

TEST_F(CoreEffectTest, OneTextureReadThroughTwoSamplers)
{
    // Texels 0 and 1 side by side, read at their common edge: point sampling takes the right
    // texel, linear filtering their mean. Sharing one unit would give both the same answer.
    CoreEffect* effect = Load(R"(
Texture2D Source;
SamplerState PointSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; };
SamplerState LinearSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; };
float4 PS(FullScreenVertex i) : SV_Target
{
    return float4(Source.Sample(PointSampler, float2(0.5, 0.5)).r, Source.Sample(LinearSampler, float2(0.5, 0.5)).r, 0, 1);
}
)" + Technique("T", "PS"));
    const float texels[2] = {0.0f, 1.0f};
    Target source;
    // This is a 2x1 single-channel target that holds 0 and 1; u = 0.5 falls halfway between the
    // texel centres at 0.25 and 0.75.
    MakeTarget(&source, 2, 1, gpu::Format::R32_FLOAT, texels);
    effect->GetVariableByName<CoreEffectShaderResourceVariable>("Source")->m_shaderResource->SetResource(source.srv);
    const std::vector<float> texel = DrawTexel(effect, "T");
    EXPECT_FLOAT_EQ(texel[0], 1.0f);
    EXPECT_NEAR(texel[1], 0.5f, 1e-3f);
    // The binding is cleared before the local source target goes out of scope.
    effect->GetVariableByName("Source")->m_variable->SetResource(nullptr);
}

TEST_F(CoreEffectTest, BlockValuesSitWhereHlslPacksThem)
{
    // HLSL packs b right after a (offset 4); std140 would put it at 8.
    CoreEffect* effect = Load(R"(
cbuffer Packed { float a; float2 b; float3 c; float d; }
float4 PSFirst(FullScreenVertex i) : SV_Target { return float4(a, b, d); }
float4 PSSecond(FullScreenVertex i) : SV_Target { return float4(c, 0); }
)" + Technique("First", "PSFirst") +
                              Technique("Second", "PSSecond"));
    // a sits at 0, b at 4 to 12, c at 16 because a float3 cannot cross the 16-byte boundary at 16,
    // and d at 28, directly after c.
    const float b[4] = {2, 3, 0, 0}, c[4] = {4, 5, 6, 0};
    effect->GetVariableByName<CoreEffectScalarVariable>("a")->m_scalar->SetFloat(1);
    effect->GetVariableByName<CoreEffectVectorVariable>("b")->m_vector->SetFloatVector(b);
    effect->GetVariableByName<CoreEffectVectorVariable>("c")->m_vector->SetFloatVector(c);
    // d is declared float but is set with SetInt(7), and the expected 7.0 shows the value is
    // converted rather than copied bit for bit.
    effect->GetVariableByName<CoreEffectScalarVariable>("d")->m_scalar->SetInt(7);
    EXPECT_EQ(DrawTexel(effect, "First"), (std::vector<float>{1, 2, 3, 7}));
    // Both techniques read the same block, so values set once serve both passes.
    EXPECT_EQ(DrawTexel(effect, "Second"), (std::vector<float>{4, 5, 6, 0}));
}

TEST_F(CoreEffectTest, IntegerGlobalsOfEveryShapeReachTheShader)
{
    // Integer and bool vectors and arrays, set with float values the runtime converts.
    struct Case
    {
        const char* declaration;
        const char* value;
        uint32_t elements;
        std::vector<float> expected;
    };
    // Pick is never set, so it reads 0; the uint case therefore yields Values[2] = 3 and Values[0]
    // = 1.
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c :
         {Case{"int Values[3];", "float4(Values[0], Values[1], Values[2], 0)", 3, {1, 2, 3, 0}},
          Case{"uint Values[3]; int Pick;", "float4(Values[Pick + 2], Values[Pick], 0, 0)", 3, {3, 1, 0, 0}},
          Case{"bool Values[2];", "float4(Values[0] ? 5 : 0, Values[1] ? 6 : 0, 0, 0)", 2, {5, 6, 0, 0}},
          Case{"int2 Values;", "float4(Values.y, Values.x, 0, 0)", 1, {2, 1, 0, 0}},
          Case{"int3 Values[2];", "float4(Values[1], Values[0].z)", 2, {5, 6, 7, 3}}})
    {
        SCOPED_TRACE(c.declaration);
        CoreEffect* effect = Load(std::string(c.declaration) + "\nfloat4 PS(FullScreenVertex i) : SV_Target { return " +
                                  c.value + "; }\n" + Technique("T", "PS"));
        // When Init failed, Load has already recorded the error; the case is skipped so a null
        // m_effect is never touched.
        if (!effect->m_effect)
            continue;
        gpu::fx::EffectVariable* variable = effect->GetVariableByName("Values")->m_variable;
        // Vector-shaped variables need the vector-array setter and the others the scalar one; the
        // bool case receives 1 and 2, both nonzero, and so reads true.
        if (variable->IsVector())
            EXPECT_EQ(variable->SetFloatVectorArray(values, 0, c.elements), gpu::kOk);
        else
            EXPECT_EQ(variable->SetFloatArray(values, 0, c.elements), gpu::kOk);
        EXPECT_EQ(DrawTexel(effect, "T"), c.expected);
    }
}

TEST_F(CoreEffectTest, SetMatrixMovesAPointAsRowVectorsDo)
{
    // The translation sits in the last row: (0, 0, 0.5, 1)·World = (0.5625, 0.4375, 0.5, 1),
    // which is texel (6, 2) of an 8x8 target with row 0 at the top. Either packing of the
    // declaration must give the same point.
    for (const char* declaration : {"float4x4 World;", "row_major float4x4 World;"})
    {
        SCOPED_TRACE(declaration);
        CoreEffect* effect = Load(std::string(declaration) + R"(
float4 VSPoint(uint id : SV_VertexID) : SV_Position { return mul(float4(0, 0, 0.5, 1), World); }
float4 PSWhite() : SV_Target { return 1; }
technique10 Point { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSPoint())); SetPixelShader(CompileShader(ps_4_0, PSWhite())); } }
)");
        // The matrix is written row by row with the translation in the last row; the same array
        // must serve both the default and the row_major storage.
        float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5625f, 0.4375f, 0, 1};
        effect->GetVariableByName<CoreEffectMatrixVariable>("World")->m_matrix->SetMatrix(world);
        Target t;
        MakeTarget(&t, 8, 8);
        Bind(t, 8, 8);
        // A single point is drawn; VSPoint ignores its vertex id.
        Device()->IASetPrimitiveTopology(gpu::PrimitiveTopology::PointList);
        Apply(effect, "Point");
        Device()->Draw(1, 0);
        const std::vector<float> texels = ReadFloats(t.texture);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(texels[(y * 8 + x) * 4], x == 6 && y == 2 ? 1.0f : 0.0f) << x << "," << y;
    }
}

TEST_F(CoreEffectTest, ClipDistancesCutAsDirect3DDoes)
{
    CoreEffect* effect = Load(R"(
float4 Plane;
struct Clipped { float4 pos : SV_Position; float clip : SV_ClipDistance0; };
Clipped VSClipped(uint id : SV_VertexID)
{
    FullScreenVertex v = VSFull(id);
    Clipped o;
    o.pos = v.pos;
    o.clip = dot(v.pos, Plane);
    return o;
}
float4 PSWhite(Clipped i) : SV_Target { return 1; }
technique10 T { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSClipped())); SetPixelShader(CompileShader(ps_4_0, PSWhite())); } }
)");
    // llvmpipe clips by every distance written; other drivers only by those the pass enables.
    EXPECT_EQ(effect->GetTechniqueByName("T")->m_passes[0]->m_pass->ClipDistances(), 1u);
    // Only x >= 0 survives: the right half of the target.
    const float plane[4] = {1, 0, 0, 0};
    effect->GetVariableByName<CoreEffectVectorVariable>("Plane")->m_vector->SetFloatVector(plane);
    Target t;
    MakeTarget(&t, 8, 1);
    Bind(t, 8, 1);
    Apply(effect, "T");
    Device()->Draw(3, 0);
    const std::vector<float> texels = ReadFloats(t.texture);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(texels[x * 4], x < 4 ? 0.0f : 1.0f) << x;
}

TEST_F(CoreEffectTest, PassStatesStayUntilAnotherPassSetsThem)
{
    CoreEffect* effect = Load(R"(
BlendState Additive { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
float4 PSQuarter(FullScreenVertex i) : SV_Target { return 0.25; }
technique10 T
{
    pass Adds { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PSQuarter()));
                SetBlendState(Additive, float4(0, 0, 0, 0), 0xFFFFFFFF); }
    pass Keeps { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PSQuarter())); }
    pass Resets { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PSQuarter()));
                  SetBlendState(NULL, float4(0, 0, 0, 0), 0xFFFFFFFF); }
}
)");
    Target t;
    MakeTarget(&t, 1, 1);
    Bind(t, 1, 1);
    // The target starts at 0. Pass Adds gives 0 + 0.25; pass Keeps sets no blend state and still
    // adds, giving 0.5; pass Resets returns to no blending and overwrites with 0.25.
    const float expected[3] = {0.25f, 0.5f, 0.25f};
    for (uint32_t pass = 0; pass < 3; ++pass)
    {
        Apply(effect, "T", pass);
        Device()->Draw(3, 0);
        EXPECT_FLOAT_EQ(ReadFloats(t.texture)[0], expected[pass]) << pass;
    }
}

// Booleans in state blocks read in any case, as enumerated values do: the states create and act
// (additive blending; counter-clockwise fronts cull the clockwise full-screen triangle).
TEST_F(CoreEffectTest, StateBooleansInAnyCaseCreateAndAct)
{
    CoreEffect* effect = Load(R"(
BlendState Additive { BlendEnable[0] = True; SrcBlend = one; DestBlend = One; };
RasterizerState Clockwise { FrontCounterClockwise = False; CullMode = Back; };
RasterizerState CounterClockwise { FrontCounterClockwise = true; CullMode = back; };
float4 PSQuarter(FullScreenVertex i) : SV_Target { return 0.25; }
technique10 T
{
    pass Drawn { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PSQuarter()));
                 SetBlendState(Additive, float4(0, 0, 0, 0), 0xFFFFFFFF); SetRasterizerState(Clockwise); }
    pass Culled { SetVertexShader(CompileShader(vs_4_0, VSFull())); SetPixelShader(CompileShader(ps_4_0, PSQuarter()));
                  SetRasterizerState(CounterClockwise); }
}
)");
    Target t;
    MakeTarget(&t, 1, 1);
    Bind(t, 1, 1);
    const float expected[3] = {0.25f, 0.5f, 0.5f};
    // Pass 0 runs twice, so additive blending reaches 0.5; pass 1 treats the clockwise triangle as
    // a back face and culls it, so the texel stays at 0.5.
    const uint32_t passes[3] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i)
    {
        Apply(effect, "T", passes[i]);
        Device()->Draw(3, 0);
        EXPECT_FLOAT_EQ(ReadFloats(t.texture)[0], expected[i]) << i;
    }
}

TEST_F(CoreEffectTest, ViewsOfAnotherKindAreNotBoundAndArraysAreClipped)
{
    CoreEffect* effect = Load(R"(
Texture2DArray Layers;
float Weights[3];
SamplerState PointSampler { Filter = MIN_MAG_MIP_POINT; };
float4 PS(FullScreenVertex i) : SV_Target { return Layers.Sample(PointSampler, float3(0.5, 0.5, 0)) + Weights[0] + Weights[1] + Weights[2]; }
)" + Technique("T", "PS"));
    const float one[4] = {1, 1, 1, 1};
    Target array, flat;
    // The array target's view matches the Layers declaration, so the first draw samples 1 while
    // Weights are still 0.
    MakeTarget(&array, 1, 1, gpu::Format::R32G32B32A32_FLOAT, one, 2);
    MakeTarget(&flat, 1, 1, gpu::Format::R32G32B32A32_FLOAT, one);
    gpu::fx::EffectVariable* layers = effect->GetVariableByName("Layers")->m_variable;
    layers->SetResource(array.srv);
    EXPECT_FLOAT_EQ(DrawTexel(effect, "T")[0], 1.0f);
    // A 2D view behind a 2D-array variable binds nothing: the unit must not keep the array.
    layers->SetResource(flat.srv);
    EXPECT_FLOAT_EQ(DrawTexel(effect, "T")[0], 0.0f);
    layers->SetResource(nullptr);

    gpu::fx::EffectVariable* weights = effect->GetVariableByName("Weights")->m_variable;
    const float values[5] = {10, 20, 30, 40, 50};
    // Writing five values from offset 1 into a three-element array is clipped to Weights[1] = 10
    // and Weights[2] = 20 and still returns kOk.
    EXPECT_EQ(weights->SetFloatArray(values, 1, 5), gpu::kOk);
    // An offset past the end writes nothing and is rejected.
    EXPECT_EQ(weights->SetFloatArray(values, 3, 1), gpu::kInvalidArg);
    float read[3] = {-1, -1, -1};
    EXPECT_EQ(weights->GetFloatArray(read, 0, 3), gpu::kOk);
    EXPECT_EQ(std::vector<float>(read, read + 3), (std::vector<float>{0, 10, 20}));
    // With Layers unbound the sample gives 0, so the texel is 0 + 10 + 20 = 30.
    EXPECT_FLOAT_EQ(DrawTexel(effect, "T")[0], 30.0f);
}

TEST_F(CoreEffectTest, APassFoldingABoolDrawsTheBitsOfTheProgramReadingIt)
{
    // As parallax mapping does, the bool decides whether the coordinates are moved by a texture
    // read before everything after the branch reads through them.
    CoreEffect* effect = Load(R"(
cbuffer Surface { float Gain; bool Bend; }
Texture2D Bumps;
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = Wrap; AddressV = Wrap; };
float4 PS(FullScreenVertex i) : SV_Target
{
    float2 uv = i.uv * 3.7 + 0.11;
    float3 n = normalize(float3(sin(uv.x * 2.3), cos(uv.y * 1.9), 0.7));
    if (Bend)
    {
        uv += Bumps.Sample(LinearWrap, uv).xy * Gain;
        n = normalize(n + float3(uv.yx, 0.5) * Gain);
    }
    return float4(n * frac(uv.x * 5.3), Bumps.Sample(LinearWrap, uv * 0.7).z * exp2(-dot(uv, uv)));
}
)" + Technique("T", "PS"));
    ASSERT_NE(effect->m_effect, nullptr);
    const gpu::fx::PassDesc& desc = effect->GetTechniqueByName("T")->m_passes[0]->m_pass->Desc();
    // The pass reports exactly one foldable bool, namely Bend.
    ASSERT_EQ(desc.foldable.size(), 1u);
    std::string log;
    // A separate program is linked from the pass's GLSL texts 0 and 2; it returns 0 on failure and
    // writes the reason to log.
    const uint32_t reading = gpu::LinkGlslProgram(Device(), desc.glsl[0].c_str(), nullptr, desc.glsl[2].c_str(), &log);
    ASSERT_NE(reading, 0u) << log;

    std::vector<float> bumps(4 * 4 * 4);
    for (size_t k = 0; k < bumps.size(); ++k)
        bumps[k] = static_cast<float>((k * 37) % 23) / 23.0f - 0.3f;
    Target texture;
    MakeTarget(&texture, 4, 4, gpu::Format::R32G32B32A32_FLOAT, bumps.data());
    effect->GetVariableByName("Bumps")->m_variable->SetResource(texture.srv);
    // Gain shares the Surface block with Bend and is set only once, before the loop.
    effect->GetVariableByName<CoreEffectScalarVariable>("Gain")->m_scalar->SetFloat(0.8f);
    const uint32_t size = 16;
    // The pass as applied, or with the program that reads the bool from the block bound instead.
    const auto draw = [&](bool readsTheBool) {
        Target t;
        MakeTarget(&t, size, size);
        Bind(t, size, size);
        Apply(effect, "T");
        // This call must follow Apply, so that the reading program takes the place of the one
        // Apply bound.
        if (readsTheBool)
            Device()->UseProgram(reading);
        Device()->Draw(3, 0);
        return ReadFloats(t.texture);
    };
    // Back and forth, so that a variant kept from the previous value shows.
    std::vector<float> pictures[2];
    for (bool bend : {false, true, false, true})
    {
        SCOPED_TRACE(bend);
        effect->GetVariableByName("Bend")->m_variable->SetBool(bend);
        const std::vector<float> folded = draw(false);
        const std::vector<float> read = draw(true);
        ASSERT_EQ(folded.size(), read.size());
        // The pictures are compared byte for byte, so any difference in the bits counts, even
        // between values that compare equal as floats.
        EXPECT_EQ(std::memcmp(folded.data(), read.data(), folded.size() * sizeof(float)), 0);
        // The bool is used as the index: 0 holds the picture with Bend false and 1 the picture
        // with Bend true.
        pictures[bend] = folded;
    }
    // Without this check, two identical but unbent pictures would pass the comparison above.
    EXPECT_NE(pictures[0], pictures[1]) << "the bool changes the picture";
    effect->GetVariableByName("Bumps")->m_variable->SetResource(nullptr);
    // The texture binding is cleared and the separately linked program is deleted, because neither
    // belongs to the effect.
    gpu::DeleteGlslProgram(Device(), reading);
}
} // namespace
