// "Shader.fx" offers every technique the materials look up, each reading only what the vertex
// layouts it must draw carry, and every variable with the type its setter writes.
#include "scene/Material.h"
#include "scene/VertexLayouts.h"
#include "tests/platform/gpu/fx/FolderIncludes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <strings.h>

namespace
{
// Fixture that compiles the effect once for the whole suite. s_desc is shared by every test, so it
// must be filled before Technique or Accepts run.
class ShaderContractTest : public ::testing::Test
{
protected:
    // Includes are resolved from the source tree's shader folder. A failed compile aborts setup
    // with the compiler's messages attached, so no test runs against a half-filled description.
    static void SetUpTestSuite()
    {
        s_desc = new gpu::fx::EffectDesc;
        std::string messages;
        ASSERT_TRUE(fixtures::FolderIncludes(VESK_SOURCE_DIR "/shader/").Compile("Shader.fx", s_desc, &messages))
            << messages;
    }
    // Resetting to null keeps a later suite from reaching the freed description.
    static void TearDownTestSuite()
    {
        delete s_desc;
        s_desc = nullptr;
    }

    // Linear search by exact name that returns the first match. A null result means the effect
    // lacks that technique, which the tests report with the name.
    static const gpu::fx::TechniqueDesc* Technique(const std::string& name)
    {
        for (const auto& t : s_desc->techniques)
            if (t.name == name)
                return &t;
        return nullptr;
    }

    // Whether every input of the technique's pass 0 is fed by the layout, as input-layout
    // creation demands.
    static bool Accepts(const gpu::fx::TechniqueDesc& technique, VertexLayout layout)
    {
        unsigned count = 0;
        const InputElementDesc* elements = VertexLayouts::Elements(layout, &count);
        // Only pass 0's signature is checked. An input is fed when some element has the same
        // semantic name, ignoring case, and the same index. For example, an input TEXCOORD with
        // index 1 needs an element named TexCoord or texcoord with index 1.
        for (const auto& input : technique.passes[0].inputSignature)
        {
            bool fed = false;
            for (unsigned e = 0; e < count; ++e)
                fed |= strcasecmp(elements[e].SemanticName, input.semanticName.c_str()) == 0 &&
                       elements[e].SemanticIndex == input.semanticIndex;
            // One unfed input rejects the layout. A signature with no inputs accepts every layout.
            if (!fed)
                return false;
        }
        return true;
    }

    static gpu::fx::EffectDesc* s_desc;
};
gpu::fx::EffectDesc* ShaderContractTest::s_desc = nullptr;

// Walks every surface, lighting model, skinning flag and pass, 2 × LightingModelCount × 2 ×
// MaterialPassCount names in all. Each name is tested against all six layouts.
TEST_F(ShaderContractTest, EveryMaterialTechniqueReadsWhatItsLayoutsCarry)
{
    using S = Material::Surface;
    const VertexLayout all[] = {VertexLayout::Untextured,      VertexLayout::Textured,
                                VertexLayout::LightMapped,     VertexLayout::SkinnedUntextured,
                                VertexLayout::SkinnedTextured, VertexLayout::SkinnedLightMapped};
    for (S surface : {S::Color, S::Texture})
        for (int model = 0; model < LightingModelCount; ++model)
            for (bool skinned : {false, true})
                for (int pass = 0; pass < MaterialPassCount; ++pass)
                {
                    const char* name = Material::ShaderTechniqueName(surface, static_cast<LightingModel>(model),
                                                                     skinned, static_cast<MaterialPass>(pass));
                    ASSERT_NE(name, nullptr);
                    const gpu::fx::TechniqueDesc* technique = Technique(name);
                    ASSERT_NE(technique, nullptr) << name;
                    ASSERT_FALSE(technique->passes.empty()) << name;
                    for (VertexLayout layout : all)
                    {
                        // Depth draws every layout; skinning needs the blend data, texturing the
                        // texture coordinates (the untextured layouts are meant to fail there).
                        const bool depth = pass == static_cast<int>(MaterialPass::Depth);
                        const bool layoutSkinned = VertexLayouts::IsSkinned(layout);
                        const bool hasUV =
                            layout != VertexLayout::Untextured && layout != VertexLayout::SkinnedUntextured;
                        // Worked cases: a skinned textured main-pass technique expects only
                        // SkinnedTextured and SkinnedLightMapped. An unskinned colour technique
                        // accepts all six layouts, and every depth technique does too.
                        const bool expected = depth || ((layoutSkinned || !skinned) && (surface == S::Color || hasUV));
                        // The stride is printed to tell the failing layout apart in the message.
                        EXPECT_EQ(Accepts(*technique, layout), expected)
                            << name << " with stride " << VertexLayouts::Stride(layout);
                    }
                }
    // The lighting model value 3 must give a null name rather than a technique string.
    EXPECT_EQ(Material::ShaderTechniqueName(S::Color, static_cast<LightingModel>(3), false, MaterialPass::Main),
              nullptr);
}

// Looks each variable up by exact name, keeping the last match. It then compares the reflected
// type name as text and the array length as a lower bound.
TEST_F(ShaderContractTest, VariablesHaveTheTypesTheirSettersWrite)
{
    struct Expected
    {
        const char* name;
        const char* type;
        // Least array length required. 0 sets no bound, so plain non-array variables pass.
        uint32_t minElements;
    };
    const Expected expected[] = {
        {"AmbientColor", "float4", 0},
        {"DiffuseColor", "float4", 0},
        {"SpecularColor", "float4", 0},
        {"EmissiveColor", "float4", 0},
        {"Shininess", "float", 0},
        {"Opacity", "float", 0},
        {"Texture", "Texture2D", 0},
        {"NormalMap", "Texture2D", 0},
        {"bParallaxMapping", "bool", 0},
        {"BoneMatrices", "float4x4", 64},
        {"World", "float4x4", 0},
        {"WorldViewProjection", "float4x4", 0},
        {"CameraPos", "float3", 0},
        {"LightDir", "float4", 3},
        {"LightColor", "float4", 3},
        {"NumLights", "int", 0},
        {"SHLight", "float3", 0},
        {"NumSpheres", "int", 0},
        {"Spheres", "float4", 32},
        {"ClipPlaneNormal", "float3", 0},
        {"ClipPlaneDistance", "float", 0},
        {"ShadowTex", "Texture2DArray", 0},
        {"Splits", "float4", 0},
        {"SplitMatrices", "float4x4", 4},
        {"LightLinNearFar", "float2", 0},
        {"LightPosition", "float3", 0},
        {"bSingleSplit", "bool", 0},
        {"ZHBlockerLookupTable", "Texture1D", 0},
        {"ZHLightLookupTable", "Texture1D", 0},
        {"ExpCoefficientsLookupTable", "Texture1D", 0},
    };
    for (const Expected& e : expected)
    {
        const gpu::fx::VariableDesc* found = nullptr;
        for (const auto& v : s_desc->variables)
            if (v.name == e.name)
                found = &v;
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->typeName, e.type) << e.name;
        EXPECT_GE(found->elements, e.minElements) << e.name;
    }
}
} // namespace
