// The effect compiler on real effects: reflected class and type codes, HLSL packing of uniform
// blocks as the generated GLSL reads them, texture units, input signatures, includes, messages,
// and GLSL that glslang's GLSL front end accepts.
#include "platform/gpu/fx/EffectCompiler.h"

#include <shaderc/shaderc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

using namespace gpu::fx;

namespace
{
// Serves includes from memory by exact name. Open fails for any name not in files and leaves data
// and bytes unset. Only successful opens raise opened, and closed counts each Close given non-null
// data, so a test can check that every include handed out was closed again.
class Includes : public IncludeCallback
{
public:
    // Keys are the names exactly as written in the #include directive. The cycle tests also add
    // the main file's own name, so that file can include itself.
    std::map<std::string, std::string> files;
    int opened = 0;
    int closed = 0;
    bool Open(IncludeType, const std::string& name, const void** data, std::size_t* bytes) override
    {
        auto it = files.find(name);
        if (it == files.end())
            return false;
        // Incremented only after the lookup succeeds, so a missing include leaves opened
        // unchanged.
        ++opened;
        *data = it->second.data();
        *bytes = it->second.size();
        return true;
    }
    // The bool comparison adds 1 or 0, so a Close with null data is not counted.
    void Close(const void* data) override { closed += data != nullptr; }
};

// kEffect includes this as Common.fxh. Because CommonColor comes in through the include on
// kEffect's first line, it is the first reflected variable and sits at offset 0 of $Global.
const char* const kCommon = "float4 CommonColor;\nfloat4 Tint(float4 c) { return c * CommonColor; }\n";

// An effect with one global of each kind the engine's effects declare.
const char* const kEffect = R"(#include "Common.fxh"
float4x4 World : WORLD;
float3 LightPos = float3(1, 2, 3);
int Count = 4;
float Weights[11];
bool Flag;
row_major float4x3 Bones;
uint Mask;
float4 LightDir[3];
#define MAX_SPHERES 4
static const int NumSplits = 2;
float4 Spheres[MAX_SPHERES];
float4x4 SplitMatrices[NumSplits];
Texture2DArray ShadowTex;
Texture2D Tex;
Texture2D<uint> StencilTex;
TextureCube Environment;
Texture3D Volume;
Buffer<float4> Positions;
string Title = "fixture";
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; BorderColor = float4(0, 0, 0, 1); };
SamplerState Point { Filter = MIN_MAG_MIP_POINT; };
cbuffer Packed { float a; float2 b; float3 c; float d; }
BlendState Additive { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
DepthStencilState NoDepth { DepthEnable = FALSE; };
RasterizerState NoCull { CullMode = NONE; };
cbuffer NeverRead { float4 Unread; }
struct VSIn { float3 pos : Position; float2 uv : TEXCOORD0; float2 uv2 : TEXCOORD1; float3 n : NORMAL; uint id : SV_VertexID; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 n : TEXCOORD1; };
struct PSIn { float4 pos : SV_Position; float3 n : TEXCOORD1; float2 uv : TEXCOORD0; };
VSOut VS(VSIn i)
{
    VSOut o;
    o.pos = mul(float4(i.pos, 1), World) + float4(LightPos, Count) + b.xyxy + float4(c, d) + a + Weights[Count] +
            float4(mul(float4(i.pos, 1), Bones), Mask) + LightDir[i.id % 3] + Positions.Load(i.id) +
            mul(Spheres[i.id % 4], SplitMatrices[1]);
    o.uv = i.uv + i.uv2;
    o.n = i.n;
    return o;
}
float4 PS(PSIn i) : SV_Target
{
    float4 color = Tex.Sample(Linear, i.uv) + Tex.Sample(Point, i.uv * 2) + ShadowTex.Sample(Linear, float3(i.uv, 1));
    color += Environment.Sample(Linear, i.n) + Volume.Sample(Point, i.n) + StencilTex.Load(int3(0, 0, 0)).x;
    return Tint(color + (Flag ? 1 : 0));
}
float4 PSPlain(PSIn i) : SV_Target { return Tex.Sample(Point, i.uv); }
technique10 Main
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PS()));
        SetBlendState(Additive, float4(0.0f, 0.0f, 0.0f, 0.0f), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
    pass P1
    {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetPixelShader(CompileShader(ps_4_0, PSPlain()));
    }
}
)";

// Slices quads into the layers of a 3D target: a geometry shader writing the layer index.
const char* const kLayered = R"(float4x4 WorldViewProjection;
Texture2D<uint> StencilAtlas;
struct VSOut { float4 pos : POSITION; float3 tc : TEXCOORD0; };
struct GSOut { float4 pos : SV_Position; float3 tc : TEXCOORD0; uint slice : SV_RenderTargetArrayIndex; };
VSOut VS(float4 pos : Position, float3 tc : Texcoord) { VSOut o; o.pos = mul(pos, WorldViewProjection); o.tc = tc; return o; }
[maxvertexcount(3)]
void GS(triangle VSOut input[3], inout TriangleStream<GSOut> stream)
{
    for (int v = 0; v < 3; ++v)
    {
        GSOut o;
        o.pos = input[v].pos;
        o.tc = input[v].tc;
        o.slice = (uint)input[v].tc.z;
        stream.Append(o);
    }
    stream.RestartStrip();
}
float4 PS(GSOut i) : SV_Target { return StencilAtlas.Load(int3(i.tc.xy, 0)).r & 1; }
technique10 WriteBack
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetGeometryShader(CompileShader(gs_4_0, GS()));
        SetPixelShader(CompileShader(ps_4_0, PS()));
    }
}
)";

// desc and ok hold only the most recent compile. Each Compiled call overwrites them, so references
// taken from desc belong to the compile that produced them.
class FxCompile : public ::testing::Test
{
protected:
    // Registered before every test, so any source that includes Common.fxh resolves it through the
    // callback.
    void SetUp() override { includes.files["Common.fxh"] = kCommon; }

    // Always compiles under the name effect.fx, which is the file name the expected messages use.
    // A failed compile is reported non-fatally with the compiler's messages attached, and the
    // fixture's desc is returned either way.
    const EffectDesc& Compiled(const char* source)
    {
        std::string messages;
        // ok keeps the result for tests that need to look at it after the non-fatal check.
        ok = EffectCompiler::Compile(source, "effect.fx", &includes, &desc, &messages);
        EXPECT_TRUE(ok) << messages;
        return desc;
    }

    // Linear search that returns the first variable with the name. The reference points into
    // desc.variables, so subtracting desc.variables.data() from its address gives the variable's
    // index.
    const VariableDesc& Var(const std::string& name)
    {
        for (const VariableDesc& v : desc.variables)
            if (v.name == name)
                return v;
        ADD_FAILURE() << "no variable " << name;
        // When the name is missing, a failure is recorded and a default-constructed static is
        // returned, so the caller reads fields of a real object and the test goes on.
        static VariableDesc none;
        return none;
    }

    Includes includes;
    EffectDesc desc;
    bool ok = false;
};

// Compiles GLSL with glslang's GLSL front end for OpenGL 4.5; returns the messages, empty when fine.
std::string GlslErrors(const std::string& glsl, Stage stage)
{
    // Indexed by static_cast<int>(stage): 0 vertex, 1 geometry, 2 fragment. This is the same order
    // in which the tests read glsl[0], glsl[1] and glsl[2].
    const shaderc_shader_kind kinds[] = {shaderc_vertex_shader, shaderc_geometry_shader, shaderc_fragment_shader};
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_source_language(options, shaderc_source_language_glsl);
    // The target is OpenGL rather than Vulkan, so the generated source is checked against the
    // OpenGL flavour of GLSL.
    shaderc_compile_options_set_target_env(options, shaderc_target_env_opengl, shaderc_env_version_opengl_4_5);
    // Compiling to SPIR-V runs the GLSL front end, and the binary is thrown away. Only the status
    // and the error text are used.
    shaderc_compilation_result_t result = shaderc_compile_into_spv(
        compiler, glsl.data(), glsl.size(), kinds[static_cast<int>(stage)], "generated.glsl", "main", options);
    std::string errors;
    // Text is captured only when compilation fails, so warnings from a successful compile never
    // make the returned string non-empty.
    if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success)
        errors = shaderc_result_get_error_message(result);
    // The result is released only after its message has been copied into errors, then the options
    // and the compiler.
    shaderc_result_release(result);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    return errors;
}

// The location of the single `in`/`out` declaration of the given GLSL type in a stage.
int Location(const std::string& glsl, const std::string& direction, const std::string& type)
{
    std::smatch match;
    // The direction and type are put into the pattern unescaped, and the trailing space makes the
    // type end there. For example, "layout(location = 2) out vec3 " yields 2. The first match wins
    // and -1 means none, so callers depend on the type being declared only once per direction.
    const std::regex pattern("layout\\(location = (\\d+)\\) " + direction + " " + type + " ");
    return std::regex_search(glsl, match, pattern) ? std::stoi(match[1]) : -1;
}
} // namespace

// Included globals come first, then the file's globals in order, with cbuffer members placed where
// their cbuffer is declared. Neither the #define nor the static const NumSplits appears, and the
// struct fields are not globals. Elements 0 marks a non-array variable.
TEST_F(FxCompile, ReflectsEveryGlobalInDeclarationOrderWithItsClassAndType)
{
    Compiled(kEffect);
    struct Expected
    {
        const char* name;
        VarClass varClass;
        VarType type;
        uint32_t rows, columns, elements;
    };
    // World is column-major by default, while row_major Bones reports MatrixRows with 4 rows and 3
    // columns. Texture2D<uint> is still type Texture2D, and its uint shows up only in
    // componentType.
    const Expected table[] = {
        {"CommonColor", VarClass::Vector, VarType::Float, 1, 4, 0},
        {"World", VarClass::MatrixColumns, VarType::Float, 4, 4, 0},
        {"LightPos", VarClass::Vector, VarType::Float, 1, 3, 0},
        {"Count", VarClass::Scalar, VarType::Int, 1, 1, 0},
        {"Weights", VarClass::Scalar, VarType::Float, 1, 1, 11},
        {"Flag", VarClass::Scalar, VarType::Bool, 1, 1, 0},
        {"Bones", VarClass::MatrixRows, VarType::Float, 4, 3, 0},
        {"Mask", VarClass::Scalar, VarType::UInt, 1, 1, 0},
        {"LightDir", VarClass::Vector, VarType::Float, 1, 4, 3},
        {"Spheres", VarClass::Vector, VarType::Float, 1, 4, 4},
        {"SplitMatrices", VarClass::MatrixColumns, VarType::Float, 4, 4, 2},
        {"ShadowTex", VarClass::Object, VarType::Texture2DArray, 1, 1, 0},
        {"Tex", VarClass::Object, VarType::Texture2D, 1, 1, 0},
        {"StencilTex", VarClass::Object, VarType::Texture2D, 1, 1, 0},
        {"Environment", VarClass::Object, VarType::TextureCube, 1, 1, 0},
        {"Volume", VarClass::Object, VarType::Texture3D, 1, 1, 0},
        {"Positions", VarClass::Object, VarType::Buffer, 1, 1, 0},
        {"Title", VarClass::Object, VarType::String, 1, 1, 0},
        {"Linear", VarClass::Object, VarType::Sampler, 1, 1, 0},
        {"Point", VarClass::Object, VarType::Sampler, 1, 1, 0},
        {"a", VarClass::Scalar, VarType::Float, 1, 1, 0},
        {"b", VarClass::Vector, VarType::Float, 1, 2, 0},
        {"c", VarClass::Vector, VarType::Float, 1, 3, 0},
        {"d", VarClass::Scalar, VarType::Float, 1, 1, 0},
        {"Additive", VarClass::Object, VarType::Blend, 1, 1, 0},
        {"NoDepth", VarClass::Object, VarType::DepthStencil, 1, 1, 0},
        {"NoCull", VarClass::Object, VarType::Rasterizer, 1, 1, 0},
        {"Unread", VarClass::Vector, VarType::Float, 1, 4, 0},
    };
    // Fatal, so the index loop below never reads past the end of desc.variables when the counts
    // differ.
    ASSERT_EQ(desc.variables.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i)
    {
        const VariableDesc& v = desc.variables[i];
        // Names the row being checked, so a failing field can be traced to its variable.
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(v.name, table[i].name);
        EXPECT_EQ(v.varClass, table[i].varClass);
        EXPECT_EQ(v.type, table[i].type);
        EXPECT_EQ(v.rows, table[i].rows);
        EXPECT_EQ(v.columns, table[i].columns);
        EXPECT_EQ(v.elements, table[i].elements);
    }
    EXPECT_EQ(Var("StencilTex").componentType, ComponentType::UInt);
    EXPECT_EQ(Var("Tex").componentType, ComponentType::Float);
    EXPECT_EQ(Var("World").semantic, "WORLD");
    EXPECT_EQ(Var("Title").stringValue, "fixture");
    // Initial values come back as doubles, one per component. The int Count = 4 gives {4}.
    EXPECT_EQ(Var("LightPos").initialValues, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Var("Count").initialValues, (std::vector<double>{4}));
    // A sampler's state field is an index into desc.states, and the state found there carries the
    // sampler's own name.
    EXPECT_EQ(desc.states[Var("Point").state].name, "Point");
}

// The implicit $Global block comes first with binding 0, then the declared cbuffers in source
// order: Packed at binding 1 and NeverRead at index 2.
TEST_F(FxCompile, UniformBlocksKeepHlslPackingAndTheGlslReadsThoseOffsets)
{
    Compiled(kEffect);
    ASSERT_EQ(desc.cbuffers.size(), 3u);
    const CBufferDesc& global = desc.cbuffers[0];
    const CBufferDesc& packed = desc.cbuffers[1];
    EXPECT_EQ(global.name, "$Global");
    EXPECT_EQ(packed.name, "Packed");
    EXPECT_EQ(global.binding, 0u);
    EXPECT_EQ(packed.binding, 1u);
    EXPECT_TRUE(global.used && packed.used);

    // float a; float2 b; float3 c; float d: std140 would put b at 8 and c at 16, d at 28 only by luck.
    struct Expected
    {
        const char* name;
        int cbuffer;
        uint32_t offset, size, arrayStride, matrixStride;
    };
    // HLSL packs into 16-byte registers and a member may not cross one. Member a takes 0..4 and b
    // fits in 4..12. c would cross 16, so it moves to 16..28, and d fills 28..32. Arrays give each
    // element its own register, but the last element takes only its own size: Weights is 10*16+4 =
    // 164 bytes from 96, ending at 260. The next member then goes to the register at 272.
    const Expected table[] = {
        {"a", 1, 0, 4, 0, 0},
        {"b", 1, 4, 8, 0, 0},
        {"c", 1, 16, 12, 0, 0},
        {"d", 1, 28, 4, 0, 0},
        {"CommonColor", 0, 0, 16, 0, 0},
        {"World", 0, 16, 64, 0, 16},
        {"LightPos", 0, 80, 12, 0, 0},
        {"Count", 0, 92, 4, 0, 0}, // packed into the register LightPos leaves
        {"Weights", 0, 96, 10 * 16 + 4, 16, 0},
        {"Flag", 0, 272, 4, 0, 0},             // after an array: the next register
        {"Bones", 0, 288, 3 * 16 + 12, 0, 16}, // row_major 4x3: four rows of three floats
        {"SplitMatrices", 0, 480, 64 + 64, 64, 16},
    };
    for (const Expected& e : table)
    {
        const VariableDesc& v = Var(e.name);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(v.cbuffer, e.cbuffer);
        EXPECT_EQ(v.offset, e.offset);
        EXPECT_EQ(v.size, e.size);
        EXPECT_EQ(v.arrayStride, e.arrayStride);
        EXPECT_EQ(v.matrixStride, e.matrixStride);
    }
    // Two registers: d ends at 28+4 = 32 bytes.
    EXPECT_EQ(packed.size, 32u);
    // The block lists its members by their index in desc.variables, which is where a..d sit in the
    // reflection table.
    EXPECT_EQ(packed.variables, (std::vector<int>{20, 21, 22, 23}));
    // A block no pass reads has no buffer: its variables have no offset to write to.
    EXPECT_EQ(desc.cbuffers[2].name, "NeverRead");
    EXPECT_FALSE(desc.cbuffers[2].used);
    // kNoOffset marks a variable that has no place in any buffer.
    EXPECT_EQ(Var("Unread").offset, kNoOffset);

    // The shader reads each member at those byte offsets: b = register 0 .yz, c = register 1 .xyz,
    // d = register 1 .w, and the int Count as the bits of register 5 .w.
    const std::string& vs = desc.techniques[0].passes[0].glsl[0];
    // The block is declared as an array of vec4, one per HLSL register. The std140 stride for vec4
    // arrays is 16, so element i covers bytes 16i..16i+16 whatever std140 would do with the
    // members themselves. A 32-byte block gives fxcb1[2].
    EXPECT_NE(vs.find("layout(binding = 1, std140) uniform fxcb1_block\n{\n    vec4 fxcb1[2];\n}"), std::string::npos)
        << vs;
    EXPECT_NE(vs.find("fxcb1[0].yz"), std::string::npos) << vs;
    EXPECT_NE(vs.find("fxcb1[1].xyz, fxcb1[1].w"), std::string::npos) << vs;
    // Count at byte 92 is register 5 (92/16) at component w (92-80 = 12, the fourth float). The
    // int is reinterpreted from the stored bits, not converted.
    EXPECT_NE(vs.find("floatBitsToInt(fxcb0[5].w)"), std::string::npos) << vs;
}

// A binding pairs one texture with one sampler, or with none when the texture is read without a
// sampler.
TEST_F(FxCompile, OneTexturePerSamplerPairGetsItsOwnUnit)
{
    Compiled(kEffect);
    // Var returns a reference into desc.variables, so this pointer difference is the variable's
    // index, the value that TextureBinding.texture holds.
    const int tex = static_cast<int>(&Var("Tex") - desc.variables.data());
    const int linear = static_cast<int>(&Var("Linear") - desc.variables.data());
    const int point = static_cast<int>(&Var("Point") - desc.variables.data());
    const int stencil = static_cast<int>(&Var("StencilTex") - desc.variables.data());
    const int positions = static_cast<int>(&Var("Positions") - desc.variables.data());

    const PassDesc& p0 = desc.techniques[0].passes[0];
    // Returns the unit bound for this exact texture and sampler pair, or -1 when the pass has no
    // such binding. Sampler -1 stands for reads without a sampler.
    auto unitOf = [&](int texture, int sampler) {
        for (const TextureBinding& b : p0.textures)
            if (b.texture == texture && b.sampler == sampler)
                return static_cast<int>(b.unit);
        return -1;
    };
    const int texLinear = unitOf(tex, linear);
    const int texPoint = unitOf(tex, point);
    ASSERT_GE(texLinear, 0);
    ASSERT_GE(texPoint, 0);
    // The same texture sampled with two different samplers gets two units, one per pair.
    EXPECT_NE(texLinear, texPoint);
    EXPECT_GE(unitOf(stencil, -1), 0);   // Load: no sampler
    EXPECT_GE(unitOf(positions, -1), 0); // Buffer read in the vertex shader
    // Units are numbered 0..n-1 within the pass, vertex shader's first.
    for (size_t i = 0; i < p0.textures.size(); ++i)
        EXPECT_EQ(p0.textures[i].unit, i);
    // Positions is the only texture the vertex shader reads, and vertex bindings are numbered
    // first.
    EXPECT_EQ(p0.textures[0].texture, positions);

    // glsl[2] holds the pixel stage.
    const std::string& ps = p0.glsl[2];
    // Sampler names have the form fxu<unit>_<texture name>, so each pair's declaration can be
    // predicted from its unit.
    const std::string linearDecl = "layout(binding = " + std::to_string(texLinear) + ") uniform sampler2D fxu" +
                                   std::to_string(texLinear) + "_Tex;";
    const std::string pointDecl =
        "layout(binding = " + std::to_string(texPoint) + ") uniform sampler2D fxu" + std::to_string(texPoint) + "_Tex;";
    EXPECT_NE(ps.find(linearDecl), std::string::npos) << ps;
    EXPECT_NE(ps.find(pointDecl), std::string::npos) << ps;
    // The uint component type of StencilTex is declared as an unsigned sampler.
    EXPECT_NE(ps.find("usampler2D"), std::string::npos) << ps;

    // The second pass numbers only what it reads.
    const PassDesc& p1 = desc.techniques[0].passes[1];
    // PSPlain samples only Tex with Point. Together with the vertex shader's Positions, that makes
    // two bindings, and Positions comes first.
    ASSERT_EQ(p1.textures.size(), 2u);
    EXPECT_EQ(p1.textures[1].texture, tex);
    EXPECT_EQ(p1.textures[1].sampler, point);
}

// Only inputs fed from vertex buffers form the input signature. Locations between stages are
// matched by semantic, not by declaration order.
TEST_F(FxCompile, InputSignatureAndStageInterfaceFollowSemantics)
{
    Compiled(kEffect);
    const PassDesc& pass = desc.techniques[0].passes[0];
    struct Expected
    {
        const char* name;
        uint32_t index, components;
    };
    // SV_VertexID is generated by the pipeline, not read from a buffer. glslang reports
    // semantics in upper case ("Position" -> "POSITION"); HLSL semantics ignore case.
    const Expected table[] = {{"POSITION", 0, 3}, {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}, {"NORMAL", 0, 3}};
    // Fatal, because the loop below indexes pass.inputSignature by the table's positions.
    ASSERT_EQ(pass.inputSignature.size(), std::size(table));
    // Collects the locations, so the size check after the loop proves that no two elements share
    // one.
    std::set<uint32_t> locations;
    for (size_t i = 0; i < std::size(table); ++i)
    {
        const InputElement& e = pass.inputSignature[i];
        EXPECT_EQ(e.semanticName, table[i].name);
        EXPECT_EQ(e.semanticIndex, table[i].index);
        EXPECT_EQ(e.components, table[i].components);
        EXPECT_EQ(e.componentType, ComponentType::Float);
        locations.insert(e.location);
        // Each element must be declared in the vertex GLSL at its reported location, with a vector
        // width equal to its component count.
        const std::string declaration =
            "layout(location = " + std::to_string(e.location) + ") in vec" + std::to_string(e.components) + " ";
        EXPECT_NE(pass.glsl[0].find(declaration), std::string::npos) << declaration;
    }
    EXPECT_EQ(locations.size(), std::size(table));

    // The pixel shader declares TEXCOORD1 and TEXCOORD0 in the other order: each still reads
    // the location the vertex shader writes.
    EXPECT_EQ(Location(pass.glsl[0], "out", "vec2"), Location(pass.glsl[2], "in", "vec2"));
    // n is TEXCOORD1 in both stages, even though PSIn declares it before uv.
    EXPECT_EQ(Location(pass.glsl[0], "out", "vec3"), Location(pass.glsl[2], "in", "vec3"));
    // Guards against both lookups returning the same value, including -1 from both.
    EXPECT_NE(Location(pass.glsl[0], "out", "vec2"), Location(pass.glsl[0], "out", "vec3"));

    // A semantic without an index is the one with index 0, in any case.
    Compiled(R"(
struct VSOut { float4 pos : SV_Position; float4 color : COLOR; float2 uv : TEXCOORD0; };
VSOut VS(uint id : SV_VertexID) { VSOut o; o.pos = id; o.color = id; o.uv = id; return o; }
float4 PS(float4 pos : SV_Position, float2 uv : texcoord, float4 color : color0) : SV_Target { return color + uv.x; }
technique10 T { pass P0 { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
)");
    // desc now holds the second compile. Here texcoord matches TEXCOORD0 and color0 matches COLOR.
    const PassDesc& plain = desc.techniques[0].passes[0];
    EXPECT_EQ(Location(plain.glsl[0], "out", "vec4"), Location(plain.glsl[2], "in", "vec4"));
    EXPECT_EQ(Location(plain.glsl[0], "out", "vec2"), Location(plain.glsl[2], "in", "vec2"));
}

// Runs for kEffect and kLayered. Stages a pass does not set are left empty and skipped.
TEST_F(FxCompile, GeneratedGlslCompilesForOpenGl45)
{
    for (const char* source : {kEffect, kLayered})
    {
        Compiled(source);
        for (const TechniqueDesc& technique : desc.techniques)
            for (const PassDesc& pass : technique.passes)
                for (int s = 0; s < kStageCount; ++s)
                    if (!pass.glsl[s].empty())
                    {
                        // GlslErrors returns an empty string on success, so any error text fails
                        // the check and the offending source is printed.
                        EXPECT_EQ(GlslErrors(pass.glsl[s], static_cast<Stage>(s)), "") << pass.glsl[s];
                    }
    }
    // The geometry shader routes each primitive to the slice it names.
    const PassDesc& pass = desc.techniques[0].passes[0];
    // After the loop desc holds kLayered, the last source. Its SV_RenderTargetArrayIndex output
    // must become a write to gl_Layer.
    EXPECT_NE(pass.glsl[1].find("gl_Layer ="), std::string::npos);
    // The vertex shader's float3 tc output and the geometry shader's input must share a location.
    EXPECT_EQ(Location(pass.glsl[0], "out", "vec3"), Location(pass.glsl[1], "in", "vec3"));
}

// Messages have the form file:line: error: text, naming the file and line where the failure arose.
TEST_F(FxCompile, IncludesResolveThroughTheCallbackAndFailuresNameTheFile)
{
    Compiled(kEffect);
    // kEffect includes Common.fxh once, so it is opened once and closed once.
    EXPECT_EQ(includes.opened, 1);
    EXPECT_EQ(includes.closed, 1);

    std::string messages;
    const std::string missing = "float4 A;\n\n#include \"Missing.fxh\"\n" + std::string(kEffect);
    EXPECT_FALSE(EffectCompiler::Compile(missing, "effect.fx", &includes, &desc, &messages));
    // The whole message must match exactly, so this one error is the only text reported.
    EXPECT_EQ(messages, "effect.fx:3: error: cannot open include file \"Missing.fxh\"\n");
    // desc still held kEffect's result from above. A failed compile must leave it with no
    // techniques or variables.
    EXPECT_TRUE(desc.techniques.empty() && desc.variables.empty());

    // Without a callback every include fails the same way.
    EXPECT_FALSE(EffectCompiler::Compile(kEffect, "effect.fx", nullptr, &desc, &messages));
    EXPECT_EQ(messages, "effect.fx:1: error: cannot open include file \"Common.fxh\"\n");

    // A file that includes itself is stopped, at the include that closes the cycle: not at an
    // earlier include of the same file (where a depth limit would stop), and not one line off.
    const struct
    {
        // Files added on top of the fixture's Common.fxh for this case.
        std::map<std::string, std::string> files;
        std::string source;
        std::string message;
    } cycles[] = {
        {{{"Loop.fxh", "#include \"Loop.fxh\"\n"}},
         "#include \"Loop.fxh\"\n",
         "Loop.fxh:1: error: #include \"Loop.fxh\": the file includes itself (Loop.fxh -> Loop.fxh)\n"},
        {{{"States.fxh", "float4 S;\n"}},
         "// 1\n// 2\n// 3\n// 4\n#include \"States.fxh\"\n#include \"effect.fx\"\nfloat4 A;\n",
         "effect.fx:6: error: #include \"effect.fx\": the file includes itself (effect.fx -> effect.fx)\n"},
        {{{"A.fxh", "// a\n#include \"B.fxh\"\n"}, {"B.fxh", "#include \"Common.fxh\"\n\n#include \"A.fxh\"\n"}},
         "#include \"A.fxh\"\n",
         "B.fxh:3: error: #include \"A.fxh\": the file includes itself (A.fxh -> B.fxh -> A.fxh)\n"},
    };
    for (const auto& cycle : cycles)
    {
        // Works on a copy, so Common.fxh, which B.fxh includes, is available and the added files
        // stay out of the fixture's callback.
        Includes looping = includes;
        for (const auto& file : cycle.files)
            looping.files[file.first] = file.second;
        // The main file is registered under its own name, so an include of effect.fx resolves to
        // it.
        looping.files["effect.fx"] = cycle.source;
        EXPECT_FALSE(EffectCompiler::Compile(cycle.source, "effect.fx", &looping, &desc, &messages));
        EXPECT_EQ(messages, cycle.message);
    }

    // Files that each include the next twice stay within the depth limit but would expand to
    // 2^30 copies: the expanded size is bounded.
    for (int i = 0; i < 30; ++i)
    {
        // Each TwiceN declares its own 64-element array and includes Twice(N+1) twice, so nesting
        // stays 30 deep while the copies double at each level.
        const std::string next = "Twice" + std::to_string(i + 1) + ".fxh";
        includes.files["Twice" + std::to_string(i) + ".fxh"] =
            "float4 Filler" + std::to_string(i) + "[64];\n#include \"" + next + "\"\n#include \"" + next + "\"\n";
    }
    // Ends the chain: Twice30 exists, so no include fails for being missing.
    includes.files["Twice30.fxh"] = "\n";
    // Cleared, so the searches below can only match text from this compile.
    messages.clear();
    EXPECT_FALSE(EffectCompiler::Compile("#include \"Twice0.fxh\"\n", "effect.fx", &includes, &desc, &messages));
    EXPECT_NE(messages.find("error: #include \"Twice"), std::string::npos) << messages;
    // The failure reports the size limit, not depth or a missing file.
    EXPECT_NE(messages.find("the source exceeds 4 MiB with its includes expanded"), std::string::npos) << messages;
}

// Line numbers are mapped back through includes to the file that holds the faulty line.
TEST_F(FxCompile, HlslErrorsNameTheFileAndLineTheyCameFrom)
{
    includes.files["Broken.fxh"] = "// helpers\nfloat4 Broken() { return Undeclared; }\n";
    const std::string source =
        "#include \"Broken.fxh\"\nfloat4 PS() : SV_Target\n{\n    return Broken() + Missing;\n}\n"
        "technique10 T { pass P { SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";
    std::string messages;
    EXPECT_FALSE(EffectCompiler::Compile(source, "effect.fx", &includes, &desc, &messages));
    EXPECT_NE(messages.find("Broken.fxh:2: error: 'Undeclared' : unknown variable"), std::string::npos) << messages;
    EXPECT_NE(messages.find("effect.fx:4: error: 'Missing' : unknown variable"), std::string::npos) << messages;
    // Any HLSL error leaves no techniques.
    EXPECT_TRUE(desc.techniques.empty());

    // An entry point that does not exist: named with the place of the pass that asks for it,
    // also when that pass is in an included file.
    const std::string noEntry = "technique10 T { pass P { SetPixelShader(CompileShader(ps_4_0, Nowhere())); } }\n";
    // messages is reused from above, so the checks below only search it and do not compare it
    // whole.
    EXPECT_FALSE(EffectCompiler::Compile(noEntry, "effect.fx", &includes, &desc, &messages));
    EXPECT_NE(messages.find("Nowhere"), std::string::npos) << messages;
    EXPECT_NE(messages.find(
                  "effect.fx:1: error: cannot compile entry point Nowhere (ps_4_0): there is no function Nowhere\n"),
              std::string::npos)
        << messages;
    includes.files["Technique.fxh"] =
        "\n\ntechnique10 T\n{\n    pass P { SetPixelShader(CompileShader(ps_4_0, SkyPixel())); }\n}\n";
    // SkyPS exists but the pass asks for SkyPixel. The error must name the include's line, not the
    // line of the #include.
    const std::string included = "float4 SkyPS() : SV_Target { return 1; }\n#include \"Technique.fxh\"\n";
    EXPECT_FALSE(EffectCompiler::Compile(included, "Skybox.fx", &includes, &desc, &messages));
    EXPECT_NE(
        messages.find(
            "Technique.fxh:5: error: cannot compile entry point SkyPixel (ps_4_0): there is no function SkyPixel\n"),
        std::string::npos)
        << messages;
}

// A source with only a comment still compiles successfully, and every list is empty.
TEST_F(FxCompile, EmptyEffectHasNothing)
{
    Compiled("// nothing here\n");
    EXPECT_TRUE(desc.techniques.empty() && desc.variables.empty() && desc.cbuffers.empty() && desc.states.empty());
}

// A pass lists the bools it reads, whether declared in a cbuffer or loose, each with the GLSL text
// that reads it.
TEST_F(FxCompile, PassesListTheBoolsTheyReadUpToTheFoldableCount)
{
    Compiled(R"(cbuffer Switches { bool A; bool B; float Scale; bool C; }
bool Loose;
float4 PSNone() : SV_Target { return Scale; }
float4 PSOne() : SV_Target { return A ? Scale : 0; }
float4 PSTwo() : SV_Target { return (A ? 1 : 2) * (Loose ? Scale : 3); }
float4 PSThree() : SV_Target { return (A ? 1 : 2) * (B ? 3 : 4) * (C ? 5 : 6); }
technique10 None { pass P { SetPixelShader(CompileShader(ps_4_0, PSNone())); } }
technique10 One { pass P { SetPixelShader(CompileShader(ps_4_0, PSOne())); } }
technique10 Two { pass P { SetPixelShader(CompileShader(ps_4_0, PSTwo())); } }
technique10 Three { pass P { SetPixelShader(CompileShader(ps_4_0, PSThree())); } }
)");
    ASSERT_EQ(desc.techniques.size(), 4u);
    // None reads no bool, One reads A, Two reads A and the loose Loose. Three reads three bools,
    // A, B and C, and lists none, whereas a pass reading two bools lists both.
    const std::vector<std::vector<std::string>> expected = {{}, {"A"}, {"A", "Loose"}, {}};
    for (size_t t = 0; t < expected.size(); ++t)
    {
        const PassDesc& pass = desc.techniques[t].passes[0];
        SCOPED_TRACE(desc.techniques[t].name);
        std::vector<std::string> names;
        for (const FoldableBool& foldable : pass.foldable)
        {
            // foldable.variable is an index into desc.variables.
            names.push_back(desc.variables[foldable.variable].name);
            // Each listed read must appear as text in the pixel shader.
            EXPECT_NE(pass.glsl[2].find(foldable.read), std::string::npos) << foldable.read << "\n" << pass.glsl[2];
        }
        // Sorted because only the set of names is checked, not the order in which they are listed.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected[t]);
    }
}
