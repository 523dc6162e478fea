// The debug effect files offer the names the debug drawing and the lighting tables look up.
#include "tests/platform/gpu/fx/FolderIncludes.h"

#include <gtest/gtest.h>

namespace
{
// The requirements for one effect file: the technique that must exist and the name and HLSL type
// pairs that must appear among the effect's variables.
struct Contract
{
    const char* file;
    const char* technique;
    std::vector<std::pair<const char*, const char*>> variables; // name, HLSL type
};

TEST(LightingEffectFilesTest, CompileAndOfferTheirNames)
{
    // Both contracts need World, View and Projection; they differ in the technique and the first
    // variable, a float4 Color for the sphere and a float4 shCoeffs for the function display.
    const Contract contracts[] = {
        {"DebugModels.fx",
         "RenderDebugSphere",
         {{"Color", "float4"}, {"World", "float4x4"}, {"View", "float4x4"}, {"Projection", "float4x4"}}},
        {"SHLightingDebug.fx",
         "RenderDebugFunction",
         {{"shCoeffs", "float4"}, {"World", "float4x4"}, {"View", "float4x4"}, {"Projection", "float4x4"}}},
    };
    for (const Contract& contract : contracts)
    {
        gpu::fx::EffectDesc desc;
        std::string messages;
        // Includes are resolved inside the source tree's shader folder; on failure the compiler's
        // messages are printed with the assertion.
        ASSERT_TRUE(fixtures::FolderIncludes(VESK_SOURCE_DIR "/shader/").Compile(contract.file, &desc, &messages))
            << messages;
        const gpu::fx::TechniqueDesc* technique = nullptr;
        // When several techniques share the name, the last one listed is kept.
        for (const auto& t : desc.techniques)
            if (t.name == contract.technique)
                technique = &t;
        ASSERT_NE(technique, nullptr) << contract.file;
        ASSERT_FALSE(technique->passes.empty());
        // Only the first pass is checked, and its input layout must be exactly one POSITION
        // element with index 0.
        const auto& inputs = technique->passes[0].inputSignature;
        ASSERT_EQ(inputs.size(), 1u) << contract.file;
        EXPECT_EQ(inputs[0].semanticName, "POSITION");
        EXPECT_EQ(inputs[0].semanticIndex, 0u);
        for (const auto& [name, type] : contract.variables)
        {
            bool found = false;
            for (const auto& v : desc.variables)
                found |= v.name == name && v.typeName == type;
            EXPECT_TRUE(found) << contract.file << " " << name;
        }
    }
}
} // namespace
