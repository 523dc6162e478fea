// The effect syntax scanner: technique and pass records, every state block kind, blanking with
// lines kept, and syntax errors with file and line.
#include "platform/gpu/fx/Scanner.h"
#include "platform/gpu/fx/Lexer.h"
#include "platform/gpu/fx/Preprocessor.h"
#include "platform/gpu/fx/StateDescs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace gpu::fx;

namespace
{
// Include callback that serves files from an in-memory map, looked up by the exact name the
// directive gives. An unknown name makes Open fail, which the preprocessor reports as "cannot open
// include file". The returned pointers point into the map's strings, so `files` must not change
// while a scan runs. Close does nothing because the map keeps owning the text.
class Includes : public IncludeCallback
{
public:
    // Include name to file text. The text stays owned here for as long as the callback lives.
    std::map<std::string, std::string> files;
    bool Open(IncludeType, const std::string& name, const void** data, std::size_t* bytes) override
    {
        // This is an exact string match with no path handling, so "States.fxh" and "./States.fxh"
        // are different files.
        auto it = files.find(name);
        if (it == files.end())
            return false;
        *data = it->second.data();
        *bytes = it->second.size();
        return true;
    }
    void Close(const void*) override {}
};

// Runs the two stages that every test here needs: the preprocessor expands the text as
// "effect.fx", which is why expected messages begin "effect.fx:N". Then the scanner reads the
// expansion. `&&` stops at a failed expansion, so `messages` then holds only the preprocessor's
// error. A null `includes` suits sources without an #include.
bool Scan(const std::string& source, EffectDesc* desc, std::string* hlsl, std::string* messages,
          Includes* includes = nullptr)
{
    // Only the scanner's input. What the tests inspect is `hlsl`, the scanner's blanked output.
    std::string expanded;
    return Preprocessor::Expand(source, "effect.fx", includes, &expanded, messages) &&
           Scanner::Scan(expanded, desc, hlsl, messages);
}

// One block of each state kind in declaration order. It includes a lower-case name (addressu),
// indexed assignments, a float4 value with spaces, a sampler with no block and a comparison
// sampler. The tests below expect the blocks in `desc.states` in this order.
const char* const kStates = R"(SamplerState Linear
{
    Filter = MIN_MAG_MIP_LINEAR;
    addressu = Clamp;
    AddressV = WRAP;
    BorderColor = float4(0, 0.5f, 0, 1);
};
SamplerComparisonState ShadowCompare { Filter = COMPARISON_MIN_MAG_LINEAR_MIP_POINT; ComparisonFunc = LESS_EQUAL; };
SamplerState Plain;
BlendState Additive
{
    AlphaToCoverageEnable = FALSE;
    BlendEnable[0] = TRUE;
    BlendEnable[1] = FALSE;
    SrcBlend = SRC_ALPHA;
    DestBlend = ONE;
    RenderTargetWriteMask[0] = 0x0F;
};
DepthStencilState StencilCount
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
    StencilEnable = TRUE;
    FrontFaceStencilPass = INCR;
    BackFaceStencilPass = DECR;
    StencilWriteMask = 0xFF;
};
RasterizerState NoCullScissor { CullMode = NONE; ScissorEnable = TRUE; DepthBias = -2; SlopeScaledDepthBias = 1.5f; };
)";

// The shaders and two technique10 blocks that name the states of kStates. It only scans when it
// follows kStates, because a pass that names an undeclared state is an error.
const char* const kTechniques = R"(
float4 VS(float4 p : POSITION) : SV_Position { return p; }
float4 PS() : SV_Target { return 1; }
float4 PS2() : SV_Target { return 0.5; }
technique10 Blur
{
    pass Horizontal
    {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PS()));
        SetBlendState(Additive, float4(0.25f, 0.5, -1, 0), 0xFFFFFFFF);
        SetDepthStencilState(StencilCount, 3);
        SetRasterizerState(NoCullScissor);
    }
    pass Vertical
    {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetPixelShader(CompileShader(ps_4_1, PS2()));
        SetBlendState(NULL, float4(0, 0, 0, 0), 0x1);
    }
}
technique10 Other { pass P0 { SetPixelShader( CompileShader( ps_4_0, PS() ) ); SetDepthStencilState(NULL, 0); } }
)";
} // namespace

TEST(FxScanner, StateBlocksOfEveryKind)
{
    EffectDesc desc;
    std::string hlsl, messages;
    // ASSERT ends the test here and streams the scanner's messages. Otherwise the table checks
    // would index an empty `desc.states`.
    ASSERT_TRUE(Scan(kStates, &desc, &hlsl, &messages)) << messages;

    struct Expected
    {
        const char* name;
        StateKind kind;
        bool comparison;
        std::vector<StateAssignment> assignments; // name, index, value
    };
    // Rows follow declaration order. Assignment names come back in canonical case ("addressu"
    // becomes "AddressU") while values keep theirs ("Clamp"). The float4 value loses its spaces:
    // "float4(0, 0.5f, 0, 1)" becomes "float4(0,0.5f,0,1)". An unindexed assignment has index 0,
    // and "SamplerState Plain;" gives a block with no assignments.
    const std::vector<Expected> table = {
        {"Linear",
         StateKind::Sampler,
         false,
         {{"Filter", 0, "MIN_MAG_MIP_LINEAR"},
          {"AddressU", 0, "Clamp"},
          {"AddressV", 0, "WRAP"},
          {"BorderColor", 0, "float4(0,0.5f,0,1)"}}},
        {"ShadowCompare",
         StateKind::Sampler,
         true,
         {{"Filter", 0, "COMPARISON_MIN_MAG_LINEAR_MIP_POINT"}, {"ComparisonFunc", 0, "LESS_EQUAL"}}},
        {"Plain", StateKind::Sampler, false, {}},
        {"Additive",
         StateKind::Blend,
         false,
         {{"AlphaToCoverageEnable", 0, "FALSE"},
          {"BlendEnable", 0, "TRUE"},
          {"BlendEnable", 1, "FALSE"},
          {"SrcBlend", 0, "SRC_ALPHA"},
          {"DestBlend", 0, "ONE"},
          {"RenderTargetWriteMask", 0, "0x0F"}}},
        {"StencilCount",
         StateKind::DepthStencil,
         false,
         {{"DepthEnable", 0, "FALSE"},
          {"DepthWriteMask", 0, "ZERO"},
          {"StencilEnable", 0, "TRUE"},
          {"FrontFaceStencilPass", 0, "INCR"},
          {"BackFaceStencilPass", 0, "DECR"},
          {"StencilWriteMask", 0, "0xFF"}}},
        {"NoCullScissor",
         StateKind::Rasterizer,
         false,
         {{"CullMode", 0, "NONE"},
          {"ScissorEnable", 0, "TRUE"},
          {"DepthBias", 0, "-2"},
          {"SlopeScaledDepthBias", 0, "1.5f"}}},
    };
    // The counts must match exactly before the loop indexes both vectors by the same i.
    ASSERT_EQ(desc.states.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        const StateBlock& block = desc.states[i];
        // Labels every failure inside this iteration with the block's name.
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(block.name, table[i].name);
        EXPECT_EQ(block.kind, table[i].kind);
        EXPECT_EQ(block.comparison, table[i].comparison);
        // ASSERT so that the inner loop never indexes past the shorter list.
        ASSERT_EQ(block.assignments.size(), table[i].assignments.size());
        for (size_t k = 0; k < block.assignments.size(); ++k)
        {
            EXPECT_EQ(block.assignments[k].name, table[i].assignments[k].name);
            EXPECT_EQ(block.assignments[k].index, table[i].assignments[k].index);
            EXPECT_EQ(block.assignments[k].value, table[i].assignments[k].value);
        }
        // Each state object is also a global variable that points back at its block.
        ASSERT_GE(block.variable, 0);
        // `block.variable` indexes desc.variables. That variable's `state` must give back the
        // block's own position i, so the two indices form a round trip.
        EXPECT_EQ(desc.variables[block.variable].name, block.name);
        EXPECT_EQ(desc.variables[block.variable].state, static_cast<int>(i));
    }
    EXPECT_EQ(desc.states[0].assignments[1].line, 4);
}

// The descriptors read values as effect files write them: booleans and enumerated values in any
// case, signed numbers; fields left out keep Direct3D's defaults.
TEST(FxScanner, StateDescriptorsReadValuesInAnyCase)
{
    EffectDesc desc;
    std::string hlsl, messages;
    // Values in mixed case (True, tRUE, src_alpha, none, less_equal) and a leading plus sign on
    // +1.5f must all read as their plain forms.
    ASSERT_TRUE(Scan("BlendState B { BlendEnable[0] = True; BlendEnable[1] = tRUE; SrcBlend = src_alpha; };\n"
                     "RasterizerState R { FrontCounterClockwise = False; CullMode = none; DepthBias = -2; "
                     "SlopeScaledDepthBias = +1.5f; ScissorEnable = true; };\n"
                     "DepthStencilState D { DepthEnable = False; DepthFunc = less_equal; StencilEnable = True; };\n",
                     &desc, &hlsl, &messages))
        << messages;
    // One block per declaration, in order: blend, rasterizer, depth-stencil.
    ASSERT_EQ(desc.states.size(), 3u);
    std::string error;
    gpu::BlendDesc blend;
    ASSERT_TRUE(MakeBlendDesc(desc.states[0], &blend, &error)) << error;
    // Only indices 0 and 1 are assigned, so blendEnable[2] must stay false.
    EXPECT_TRUE(blend.blendEnable[0] && blend.blendEnable[1] && !blend.blendEnable[2]);
    EXPECT_EQ(blend.srcBlend, gpu::Blend::SrcAlpha);
    gpu::RasterizerDesc raster;
    // Preset to true so that the later false can only come from "FrontCounterClockwise = False"
    // being read, not from a default.
    raster.frontCounterClockwise = true;
    ASSERT_TRUE(MakeRasterizerDesc(desc.states[1], &raster, &error)) << error;
    EXPECT_FALSE(raster.frontCounterClockwise);
    EXPECT_EQ(raster.cullMode, gpu::CullMode::None);
    EXPECT_EQ(raster.depthBias, -2);
    EXPECT_FLOAT_EQ(raster.slopeScaledDepthBias, 1.5f);
    // depthClipEnable is never assigned in R, so its true value can only come from the
    // descriptor's default.
    EXPECT_TRUE(raster.scissorEnable && raster.depthClipEnable);
    gpu::DepthStencilDesc depth;
    ASSERT_TRUE(MakeDepthStencilDesc(desc.states[2], &depth, &error)) << error;
    EXPECT_FALSE(depth.depthEnable);
    EXPECT_TRUE(depth.stencilEnable);
    EXPECT_EQ(depth.depthFunc, gpu::Comparison::LessEqual);
}

TEST(FxScanner, SamplerAnisotropyTakesOneToSixteen)
{
    // The two ends of the accepted range, plus a float literal that must convert to a whole count.
    for (const char* value : {"1", "16", "4.0f"})
    {
        EffectDesc desc;
        std::string hlsl, messages, error;
        ASSERT_TRUE(Scan(std::string("SamplerState S { Filter = ANISOTROPIC; MaxAnisotropy = ") + value + "; };\n",
                         &desc, &hlsl, &messages))
            << messages;
        gpu::SamplerDesc sampler;
        ASSERT_TRUE(MakeSamplerDesc(desc.states[0], &sampler, &error)) << error;
        // std::stod reads "4.0f" up to the 'f', giving 4, so each case expects the value's whole
        // number: 1, 16 and 4.
        EXPECT_EQ(sampler.maxAnisotropy, uint32_t(std::stod(value))) << value;
    }
}

TEST(FxScanner, TechniquesAndPasses)
{
    EffectDesc desc;
    std::string hlsl, messages;
    // Both texts are scanned together, because the passes refer to blocks declared in kStates.
    ASSERT_TRUE(Scan(std::string(kStates) + kTechniques, &desc, &hlsl, &messages)) << messages;
    ASSERT_EQ(desc.techniques.size(), 2u);

    const TechniqueDesc& blur = desc.techniques[0];
    EXPECT_EQ(blur.name, "Blur");
    ASSERT_EQ(blur.passes.size(), 2u);
    const PassDesc& h = blur.passes[0];
    EXPECT_EQ(h.name, "Horizontal");
    // The tests read `shaders` as slot 0 vertex, 1 geometry and 2 pixel.
    EXPECT_TRUE(h.shaders[0].set);
    EXPECT_EQ(h.shaders[0].profile, "vs_4_0");
    EXPECT_EQ(h.shaders[0].entry, "VS");
    EXPECT_TRUE(h.shaders[1].set); // SetGeometryShader(NULL): set, no entry
    EXPECT_TRUE(h.shaders[1].entry.empty());
    EXPECT_EQ(h.shaders[2].entry, "PS");
    EXPECT_TRUE(h.blendSet);
    EXPECT_EQ(h.blendState, "Additive");
    // The pass keeps the state's name and also its index into desc.states. This checks that the
    // index resolves back to the same name.
    EXPECT_EQ(desc.states[h.blendStateIndex].name, "Additive");
    // "float4(0.25f, 0.5, -1, 0)" is read element by element, with or without a suffix: the
    // integer -1 becomes -1.0f.
    EXPECT_EQ(h.blendFactor[0], 0.25f);
    EXPECT_EQ(h.blendFactor[1], 0.5f);
    EXPECT_EQ(h.blendFactor[2], -1.0f);
    // The full 32-bit mask 0xFFFFFFFF fits. A 33-bit mask is refused in
    // SyntaxErrorsNameFileAndLine.
    EXPECT_EQ(h.sampleMask, 0xFFFFFFFFu);
    EXPECT_EQ(desc.states[h.depthStencilStateIndex].name, "StencilCount");
    // The stencil reference is the second argument of SetDepthStencilState(StencilCount, 3).
    EXPECT_EQ(h.stencilRef, 3u);
    EXPECT_EQ(desc.states[h.rasterizerStateIndex].name, "NoCullScissor");

    const PassDesc& v = blur.passes[1];
    EXPECT_EQ(v.name, "Vertical");
    EXPECT_FALSE(v.shaders[1].set); // a pass that names no geometry shader leaves it alone
    EXPECT_EQ(v.shaders[2].profile, "ps_4_1");
    EXPECT_EQ(v.shaders[2].entry, "PS2");
    EXPECT_TRUE(v.blendSet);
    EXPECT_EQ(v.blendStateIndex, -1); // NULL: the default blend state
    // The mask "0x1" reads as 1.
    EXPECT_EQ(v.sampleMask, 1u);
    // Vertical never calls SetDepthStencilState or SetRasterizerState, so both flags stay false.
    // This differs from a NULL argument, which sets the flag with index -1, as pass P0 of Other
    // shows.
    EXPECT_FALSE(v.depthStencilSet);
    EXPECT_FALSE(v.rasterizerSet);

    const TechniqueDesc& other = desc.techniques[1];
    EXPECT_EQ(other.name, "Other");
    ASSERT_EQ(other.passes.size(), 1u);
    // Other sets only a pixel shader, so the vertex slot stays unset. The spaces inside
    // "CompileShader( ps_4_0, PS() )" must not matter.
    EXPECT_FALSE(other.passes[0].shaders[0].set);
    EXPECT_EQ(other.passes[0].shaders[2].entry, "PS");
    EXPECT_TRUE(other.passes[0].depthStencilSet);
    // An explicit NULL state counts as set and resolves to no block.
    EXPECT_EQ(other.passes[0].depthStencilStateIndex, -1);
}

TEST(FxScanner, BlankedTextIsPlainHlslOnTheSameLines)
{
    const std::string source = std::string(kStates) + kTechniques;
    EffectDesc desc;
    std::string hlsl, messages;
    ASSERT_TRUE(Scan(source, &desc, &hlsl, &messages)) << messages;

    // Every line of the file is still there, on its own line, after the "#line" directive.
    const size_t firstLine = hlsl.find('\n') + 1;
    // The first line of `hlsl` holds the #line directive, so the newlines after it are counted.
    // Equal counts mean blanking replaced text with spaces but never added or removed a line
    // break. That keeps the HLSL compiler's line numbers equal to the effect file's.
    EXPECT_EQ(std::count(hlsl.begin() + firstLine, hlsl.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
    // Effect-only syntax must be gone. "BlendState" also catches "SetBlendState", and "Filter" and
    // "0x0F" show that the bodies of state blocks are blanked too.
    for (const char* gone : {"technique10", "pass", "SetBlendState", "BlendState", "DepthStencilState",
                             "RasterizerState", "Filter", "MIN_MAG_MIP_LINEAR", "0x0F"})
        EXPECT_EQ(hlsl.find(gone), std::string::npos) << gone;
    // Samplers stay declared for the HLSL compiler, without their initialisers.
    for (const char* kept : {"SamplerState Linear", "SamplerComparisonState ShadowCompare", "SamplerState Plain;"})
        EXPECT_NE(hlsl.find(kept), std::string::npos) << kept;
    // Counts the newlines before the first match, giving a line number that counts from 0 in both
    // texts.
    const auto lineOf = [](const std::string& text, const std::string& what) {
        return std::count(text.begin(), text.begin() + text.find(what), '\n');
    };
    // PS2 comes after the blanked multi-line state blocks, so a matching line shows that each
    // blanked block kept its height.
    EXPECT_EQ(lineOf(hlsl.substr(firstLine), "float4 PS2()"), lineOf(source, "float4 PS2()"));
    // ShadowCompare follows the blanked body of Linear, which spans several lines.
    EXPECT_EQ(lineOf(hlsl.substr(firstLine), "ShadowCompare"), lineOf(source, "ShadowCompare"));
}

// Techniques, passes, states and array lengths written with macros scan as their expansion; the
// invocations are blanked as a whole and the definitions stay for the HLSL compiler.
TEST(FxScanner, MacrosExpandIntoEffectSyntax)
{
    const std::string source = "#define TAPS 11\n"
                               "#define OPAQUE_STATE BlendEnable[0] = FALSE\n"
                               "#define SIMPLE(name, vs, ps) \\\n"
                               "    technique10 name \\\n"
                               "    { \\\n"
                               "        pass P0 \\\n"
                               "        { \\\n"
                               "            SetVertexShader(CompileShader(vs_4_0, vs())); \\\n"
                               "            SetPixelShader(CompileShader(ps_4_0, ps())); \\\n"
                               "            SetBlendState(Opaque, float4(0, 0, 0, 0), 0xFFFFFFFF); \\\n"
                               "        } \\\n"
                               "    }\n"
                               "#define IDENTITY(x) x\n"
                               "float Weights[TAPS];\n"
                               "BlendState Opaque { OPAQUE_STATE; };\n"
                               "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                               "float4 PS() : SV_Target { return 1; }\n"
                               "SIMPLE(First, VS, PS)\n"
                               "IDENTITY(SIMPLE(Second, VS, IDENTITY(PS)))\n"
                               "#undef IDENTITY\n"
                               "#define PASTED(name) technique10 name##Pasted { pass P0 { } }\n"
                               "float Last;\n";
    EffectDesc desc;
    std::string hlsl, messages;
    ASSERT_TRUE(Scan(source, &desc, &hlsl, &messages)) << messages;
    // Only the two invocations give techniques. The PASTED definition alone gives none.
    ASSERT_EQ(desc.techniques.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const TechniqueDesc& technique = desc.techniques[i];
        EXPECT_EQ(technique.name, i == 0 ? "First" : "Second");
        // A technique reports the line of its invocation (18, then 19), not a line inside the
        // macro's definition.
        EXPECT_EQ(technique.line, 18 + static_cast<int>(i)); // the invocation's line
        ASSERT_EQ(technique.passes.size(), 1u);
        EXPECT_EQ(technique.passes[0].shaders[0].entry, "VS");
        EXPECT_EQ(technique.passes[0].shaders[2].entry, "PS");
        // SetBlendState(Opaque, ...) in the expansion resolves to the block declared before the
        // invocations.
        EXPECT_EQ(desc.states[technique.passes[0].blendStateIndex].name, "Opaque");
    }
    ASSERT_EQ(desc.states.size(), 1u);
    ASSERT_EQ(desc.states[0].assignments.size(), 1u);
    // OPAQUE_STATE expands to "BlendEnable[0] = FALSE", so the block holds exactly that one
    // assignment.
    EXPECT_EQ(desc.states[0].assignments[0].value, "FALSE");
    // The three variables are Weights, the Opaque state object (state objects are variables too)
    // and Last. The shader functions are not variables.
    ASSERT_EQ(desc.variables.size(), 3u);
    // The length of Weights[TAPS] is the expansion of TAPS, 11.
    EXPECT_EQ(desc.variables[0].elements, 11u);
    EXPECT_EQ(desc.variables[2].name, "Last");

    const size_t firstLine = hlsl.find('\n') + 1;
    // Macro invocations spanning lines must also keep every line break.
    EXPECT_EQ(std::count(hlsl.begin() + firstLine, hlsl.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
    // Both invocations, including the nested one, are blanked whole, along with the state block
    // written through a macro.
    for (const char* gone : {"SIMPLE(First", "IDENTITY(SIMPLE", "BlendState Opaque", "OPAQUE_STATE;"})
        EXPECT_EQ(hlsl.find(gone), std::string::npos) << gone;
    // The definitions, the #undef and "float Weights[TAPS];" stay in the HLSL unexpanded, so the
    // HLSL compiler expands them itself.
    for (const char* kept : {"#define SIMPLE(name, vs, ps)", "float Weights[TAPS];", "#undef IDENTITY", "float Last;"})
        EXPECT_NE(hlsl.find(kept), std::string::npos) << kept;
}

TEST(FxScanner, MacrosThatCannotExpandAreRefusedWithTheirPlace)
{
    struct Case
    {
        std::string source;
        std::string message;
    };
    std::string doubling = "#define D0(x) x x\n";
    for (int i = 1; i <= 24; ++i)
        doubling += "#define D" + std::to_string(i) + "(x) D" + std::to_string(i - 1) + "(x) D" +
                    std::to_string(i - 1) + "(x)\n";
    std::string nested = "#define F(x) x\nfloat A = ";
    for (int i = 0; i < 100; ++i)
        nested += "F(";
    nested += "1" + std::string(100, ')') + ";\n";
    const std::vector<Case> cases = {
        {"#define T(a, b) technique10 a { }\n\nT(One)\n", "effect.fx:3: error: macro T takes 2 arguments, not 1"},
        {"#define T() technique10 X { }\nT(1)\n", "effect.fx:2: error: macro T takes 0 arguments, not 1"},
        {"#define T(a) a\nfloat T(A;\n", "effect.fx:2: error: the arguments of macro T are never closed"},
        {doubling + "float A = D24(1);\n", "effect.fx:26: error: macro expansions grow beyond 262144 tokens"},
        {nested, "effect.fx:2: error: macro expansions nested more than 64 deep"},
    };
    for (const Case& c : cases)
    {
        EffectDesc desc;
        std::string hlsl, messages;
        EXPECT_FALSE(Scan(c.source, &desc, &hlsl, &messages)) << c.source;
        // Exact equality: one failing scan writes exactly one message ending in a newline, and
        // nothing else.
        EXPECT_EQ(messages, c.message + "\n") << c.source;
    }
    // A macro that names itself stays as it is inside its own expansion.
    EffectDesc desc;
    std::string hlsl, messages;
    // "Weights" expands to itself and expansion stops there instead of recursing, so the
    // declaration keeps its name.
    EXPECT_TRUE(Scan("#define Weights Weights\nfloat Weights;\n", &desc, &hlsl, &messages)) << messages;
    ASSERT_EQ(desc.variables.size(), 1u);
    EXPECT_EQ(desc.variables[0].name, "Weights");
}

TEST(FxScanner, OddDirectivesAreHarmless)
{
    // A lone "#" is an empty directive; a "#line" with an absurd number is not followed.
    for (const char* source : {"#\nfloat4 A;\n", "  # \t\nfloat4 A;\n", "#line -2147483648\nfloat4 A;\n",
                               "#line 99999999999 \"x.fx\"\nfloat4 A;\n"})
    {
        EffectDesc desc;
        std::string hlsl, messages;
        // These only need to scan without error. Their output is not inspected.
        EXPECT_TRUE(Scan(source, &desc, &hlsl, &messages)) << source << messages;
    }
}

TEST(FxScanner, WindowsLineEndingsScanAlike)
{
    std::string crlf;
    // Turns every "\n" of the effect texts into "\r\n" and leaves every other byte as it is.
    for (char c : std::string(kStates) + kTechniques)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EffectDesc desc;
    std::string hlsl, messages;
    ASSERT_TRUE(Scan(crlf, &desc, &hlsl, &messages)) << messages;
    ASSERT_EQ(desc.techniques.size(), 2u);
    EXPECT_EQ(desc.techniques[0].passes[1].shaders[2].entry, "PS2");
    EXPECT_EQ(desc.states[0].assignments[1].value, "Clamp");
    EXPECT_EQ(desc.states[0].assignments[1].line, 4);
    // Blanking keeps carriage returns as well as newlines, so the HLSL has as many "\r" as the
    // input.
    EXPECT_EQ(std::count(hlsl.begin(), hlsl.end(), '\r'), std::count(crlf.begin(), crlf.end(), '\r'));
}

TEST(FxScanner, SyntaxErrorsNameFileAndLine)
{
    const std::string shaders = "float4 PS() : SV_Target { return 1; }\n";
    struct Case
    {
        std::string source;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"BlendState B\n{\n    SrcBlend = ONE;\n    Foo = 1;\n};\n", "effect.fx:4: error: 'Foo' is not a blend state"},
        {"RasterizerState R { CullMode[0] = NONE; };\n", "effect.fx:1: error: CullMode takes no index"},
        {"BlendState B { BlendEnable[8] = TRUE; };\n",
         "effect.fx:1: error: BlendEnable: the index must be a number from 0 to 7"},
        {"DepthStencilState D { DepthEnable = ; };\n", "effect.fx:1: error: expected a value for DepthEnable"},
        {"BlendState B\n{\n    SrcBlend = ONE;\n    BlendEnable[1] = Yes;\n};\n",
         "effect.fx:4: error: state B: unknown value BlendEnable = Yes"},
        {"SamplerState S\n{\n    Filter = LINEAR;\n};\n", "effect.fx:3: error: state S: unknown value Filter = LINEAR"},
        {shaders + "technique11 T { pass P { SetPixelShader(CompileShader(ps_4_0, PS())); } }\n",
         "effect.fx:2: error: technique11 blocks are Direct3D 11 effects; this compiler takes technique10"},
        {shaders + "technique10 T { pass P { SetFoo(1); } }\n", "effect.fx:2: error: unknown pass state call 'SetFoo'"},
        {shaders + "technique10 T\n{\n pass P\n {\n  SetBlendState(Missing, float4(0, 0, 0, 0), 0xFFFFFFFF);\n }\n}\n",
         "effect.fx:6: error: unknown blend state 'Missing'"},
        {shaders + "RasterizerState R;\ntechnique10 T { pass P { SetDepthStencilState(R, 0); } }\n",
         "effect.fx:3: error: unknown depth-stencil state 'R'"},
        {shaders + "technique10 T { pass P { SetPixelShader(CompileShader(vs_4_0, PS())); } }\n",
         "effect.fx:2: error: SetPixelShader cannot take a shader compiled for vs_4_0"},
        {shaders + "technique10 T { pass P { SetPixelShader(CompileShader(ps_4_0, PS(true))); } }\n",
         "effect.fx:2: error: shader entry points with arguments are not supported (PS)"},
        {shaders + "technique10 T { pass P { SetBlendState(NULL, 1, 0xFFFFFFFF); } }\n",
         "effect.fx:2: error: SetBlendState expects the blend factor as float4(r, g, b, a)"},
        {shaders + "technique10 T\n{\n pass P { SetPixelShader(NULL); }\n",
         "effect.fx:5: error: expected 'pass' in technique T before 'end of file'"},
        {"float4 A;\nflaot4 B;\n", "effect.fx:2: error: unknown type 'flaot4'"},
        {"float Weights[N];\n", "effect.fx:1: error: the array length of Weights must be a number from 1 to 65536"},
        {"\n#include \"States.fxh\"\nfloat4 A;\n", "States.fxh:2: error: 'Bad' is not a rasterizer state"},
        {"\n\n#include \"Missing.fxh\"\n", "effect.fx:3: error: cannot open include file \"Missing.fxh\""},
        // Values that read as numbers but cannot be held or used.
        {"float4 A;\nstatic const float K = 1e999999;\n",
         "effect.fx:2: error: the number 1e999999 is out of range: effect values are 32-bit"},
        {"float2 P = { 1, -1e39 };\n", "effect.fx:1: error: the number 1e39 is out of range: effect values are 32-bit"},
        {"BlendState B\n{\n    RenderTargetWriteMask[0] = 0x1FFFFFFFFFFFFFFFFF;\n};\n",
         "effect.fx:3: error: the number 0x1FFFFFFFFFFFFFFFFF is out of range: effect values are 32-bit"},
        {"DepthStencilState D { StencilWriteMask = 0x100000000; };\n",
         "effect.fx:1: error: the number 0x100000000 is out of range: effect values are 32-bit"},
        {"SamplerState S\n{\n    MaxAnisotropy = 64;\n};\n",
         "effect.fx:3: error: state S: unknown value MaxAnisotropy = 64 (a number from 1 to 16)"},
        {"SamplerState S { MaxAnisotropy = 0; };\n",
         "effect.fx:1: error: state S: unknown value MaxAnisotropy = 0 (a number from 1 to 16)"},
        {"RasterizerState R { DepthBias = 4294967296; };\n",
         "effect.fx:1: error: state R: unknown value DepthBias = 4294967296"},
        {"DepthStencilState D { StencilReadMask = -1; };\n",
         "effect.fx:1: error: state D: unknown value StencilReadMask = -1"},
        {shaders + "technique10 T { pass P { SetBlendState(NULL, float4(0, 0, 0, 0), 0x1FFFFFFFF); } }\n",
         "effect.fx:2: error: the number 0x1FFFFFFFF is out of range: effect values are 32-bit"},
    };
    // One callback serves every case. Only the #include case reads States.fxh, and an unknown name
    // fails as Missing.fxh must.
    Includes includes;
    // The bad assignment is on the file's second line, after the comment line.
    includes.files["States.fxh"] = "// states\nRasterizerState R { Bad = 1; };\n";
    for (const Case& c : cases)
    {
        EffectDesc desc;
        std::string hlsl, messages;
        EXPECT_FALSE(Scan(c.source, &desc, &hlsl, &messages, &includes)) << c.source;
        EXPECT_EQ(messages, c.message + "\n") << c.source;
        // On failure, no techniques or variables are left in the description.
        EXPECT_TRUE(desc.techniques.empty() && desc.variables.empty());
    }
}

TEST(FxScanner, EveryTruncatedFileScansOrFailsWithAMessage)
{
    // Cut anywhere (inside comments, strings, blocks, calls, macro definitions and invocations),
    // the text never makes the scanner read past its end, and a failure always says why.
    const std::string source = std::string("/* c */ string S = \"x\";\n") + kStates + kTechniques +
                               "#define ONE_PASS(name, ps) technique10 name \\\n { pass P0 { \\\n"
                               "SetPixelShader(CompileShader(ps_4_0, ps())); } }\nONE_PASS(Third, PS)\n";
    // Every prefix from the empty text to the whole source, so each cut point is tried once.
    for (size_t length = 0; length <= source.size(); ++length)
    {
        EffectDesc desc;
        std::string hlsl, messages;
        // A prefix may scan successfully when it ends between whole declarations. Only failures
        // are checked.
        if (!Scan(source.substr(0, length), &desc, &hlsl, &messages))
        {
            // ASSERT stops at the first prefix that fails without an error message, and reports
            // that prefix's length.
            ASSERT_NE(messages.find(": error: "), std::string::npos) << length;
        }
    }
}

TEST(FxScanner, NumbersAsEffectFilesWriteThem)
{
    // Forms accepted: the f and u suffixes, exponents with a sign, hex, a leading dot, and
    // booleans in any case reading as 1 and 0.
    const std::vector<std::pair<std::string, double>> good = {
        {"1", 1},      {"0.5f", 0.5}, {"1e-3", 1e-3}, {"2.5E+2f", 250}, {"0xFFFFFFFF", 4294967295.0},
        {"0x0F", 15},  {"TRUE", 1},   {"false", 0},   {"True", 1},      {"fALSE", 0},
        {".25", 0.25}, {"3u", 3}};
    for (const auto& [text, value] : good)
    {
        double parsed = -1;
        EXPECT_TRUE(Lexer::ParseNumber(text, &parsed)) << text;
        EXPECT_DOUBLE_EQ(parsed, value) << text;
    }
    // Text that is not a number at all is neither parsed nor called out of range, so
    // NumberOutOfRange is true only for text that reads as a number.
    for (const char* bad : {"", "NONE", "1.0.0", "0xZZ", "f"})
    {
        double parsed;
        EXPECT_FALSE(Lexer::ParseNumber(bad, &parsed)) << bad;
        EXPECT_FALSE(Lexer::NumberOutOfRange(bad)) << bad;
    }
    // Numbers, but beyond the 32-bit values an effect holds.
    for (const char* huge : {"1e999999", "1e39", "3.5e38f", "0x100000000", "0x1FFFFFFFFFFFFFFFFF"})
    {
        double parsed;
        EXPECT_FALSE(Lexer::ParseNumber(huge, &parsed)) << huge;
        // Each of these reads as a number, so ParseNumber refuses it and NumberOutOfRange is what
        // tells the caller why.
        EXPECT_TRUE(Lexer::NumberOutOfRange(huge)) << huge;
    }
    // 3.4e38 is still below the largest float (about 3.40282e38) while 3.5e38f is not. 1e-999 only
    // underflows toward zero. 0xFFFFFFFF is the largest 32-bit value.
    for (const char* fits : {"3.4e38", "1e-999", "0xFFFFFFFF"})
        EXPECT_FALSE(Lexer::NumberOutOfRange(fits)) << fits;
}
