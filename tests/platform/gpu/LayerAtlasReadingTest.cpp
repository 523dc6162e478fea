// The reading variant of a layered pass's pixel shader: which volume samplers it turns into atlas
// reads (only those every use of which is a texelFetch at level 0) and what it leaves alone.
#include "platform/gpu/LayerAtlas.h"

#include <gtest/gtest.h>

namespace
{
using gpu::detail::LayerAtlas;

// Builds a whole GLSL 450 pixel shader: the version line, the case's declarations, one vec4 output
// at location 0, then main around the body. Each body ends in its own newline because the closing
// brace follows it directly.
std::string Shader(const std::string& declarations, const std::string& body)
{
    return "#version 450\n" + declarations + "layout(location = 0) out vec4 o;\nvoid main()\n{\n" + body + "}\n";
}

// units is a mask with bit n set for each sampler on unit n that should be turned. For example,
// binding 3 gives 1u << 3, which is 8.
struct Case
{
    const char* name;
    std::string declarations, body;
    uint32_t units;       // turned, by unit
    // When units is zero this text is empty and is never searched for.
    const char* expected; // a text the variant holds (with units != 0)
};

TEST(LayerAtlasReading, TurnsOnlyVolumesReadByTexelFetchAtLevelZero)
{
    // The number after fxu in each sampler name matches its binding, and the check over turned
    // units below relies on that.
    const std::string a = "layout(binding = 0) uniform sampler3D fxu0_A;\n";
    const std::string b = "layout(binding = 3) uniform sampler3D fxu3_B;\n";
    const Case cases[] = {
        {"one fetch", a, "o = texelFetch(fxu0_A, ivec3(1, 2, 3), 0);\n", 1u,
         "vesk_AtlasFetch(fxu0_A, ivec3(1, 2, 3), vesk_AtlasVolume[0])"},
        {"a coordinate with nested brackets and commas", a,
         "ivec3 c = ivec3(0); o = texelFetch(fxu0_A, ivec4(clamp(c, ivec3(0), ivec3(7)), 0).xyz, 0).xxxx;\n", 1u,
         "vesk_AtlasFetch(fxu0_A, ivec4(clamp(c, ivec3(0), ivec3(7)), 0).xyz, vesk_AtlasVolume[0]).xxxx"},
        {"two volumes, one also filtered", a + b,
         "o = texelFetch(fxu0_A, ivec3(0), 0) + textureLod(fxu3_B, vec3(0.5), 0.0) + texelFetch(fxu3_B, ivec3(0), "
         "0);\n",
         1u, "uniform sampler3D fxu3_B"},
        {"the second of two volumes", a + b,
         "o = textureLod(fxu0_A, vec3(0.5), 0.0) + texelFetch(fxu3_B, ivec3(0), 0);\n", 1u << 3,
         "layout(binding = 3) uniform sampler2D fxu3_B"},
        {"a fetch at another level", a, "o = texelFetch(fxu0_A, ivec3(0), 1);\n", 0u, ""},
        {"a size query", a, "o = vec4(textureSize(fxu0_A, 0), 1.0);\n", 0u, ""},
        {"a unit past the variant's table", "layout(binding = 16) uniform sampler3D fxu16_C;\n",
         "o = texelFetch(fxu16_C, ivec3(0), 0);\n", 0u, ""},
        {"integer volumes and 2D textures",
         "layout(binding = 0) uniform isampler3D fxu0_I;\n"
         "layout(binding = 1) uniform sampler2D fxu1_T;\n",
         "o = vec4(texelFetch(fxu0_I, ivec3(0), 0)) + texelFetch(fxu1_T, ivec2(0), 0);\n", 0u, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string pixel = Shader(c.declarations, c.body);
        // The string starts as "untouched", so a case that turns nothing can prove the call left
        // it as it was.
        std::string reading = "untouched";
        uint32_t units = 0;
        // The call returns true only when some unit is turned. ASSERT ends the case on a mismatch,
        // so no later check reads a variant that was never written.
        ASSERT_EQ(LayerAtlas::MakeReadingPixel(pixel, &reading, &units), c.units != 0);
        EXPECT_EQ(units, c.units);
        if (!c.units)
        {
            EXPECT_EQ(reading, "untouched");
            continue;
        }
        EXPECT_NE(reading.find(c.expected), std::string::npos) << reading;
        // rfind at position 0 tests a prefix: the variant must still open with the version line.
        EXPECT_EQ(reading.rfind("#version 450\n", 0), 0u) << "the variant's declarations go after #version";
        // Bits 0 to 31 cover the whole mask. No texelFetch may remain on any turned unit's
        // sampler.
        for (uint32_t unit = 0; unit < 32; ++unit)
            if (units & (1u << unit))
                EXPECT_EQ(reading.find("texelFetch(fxu" + std::to_string(unit) + "_"), std::string::npos) << reading;
    }
}
} // namespace
