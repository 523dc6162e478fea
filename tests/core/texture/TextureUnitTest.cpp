/*
 * Checks the texture helpers that need no device: bytes per texel for each format, mip counts, the
 * storage format a typeless format resolves to, and how texture names and data paths are
 * rewritten.
 */
#include "core/files/DataPath.h"
#include "core/texture/Texture.h"
#include "platform/gpu/FormatInfo.h"

#include <gtest/gtest.h>

namespace
{
// Row pitches of initial data come from this table: a wrong entry reads past the caller's data.
TEST(TextureFormats, BytesPerTexelAndMipChains)
{
    const struct
    {
        gpu::Format format;
        uint32_t bytes;
    } formats[] = {
        {gpu::Format::R32G32B32A32_FLOAT, 16},
        {gpu::Format::R16G16B16A16_UNORM, 8},
        {gpu::Format::R16G16B16A16_FLOAT, 8},
        {gpu::Format::R32G32_FLOAT, 8},
        {gpu::Format::R8G8B8A8_UNORM, 4},
        {gpu::Format::R8G8B8A8_UNORM_SRGB, 4},
        {gpu::Format::R32_FLOAT, 4},
        {gpu::Format::R16_FLOAT, 2},
        {gpu::Format::R8_UNORM, 1},
        {gpu::Format::UNKNOWN, 0},
        {static_cast<gpu::Format>(100), 0},
    };
    // An unknown format and a value outside the enum both report 0 bytes.
    for (const auto& f : formats)
        EXPECT_EQ(gpu::BytesPerTexel(f.format), f.bytes) << static_cast<int>(f.format);
    // The counts follow the longer side halving down to 1: 300 gives 300, 150, 75, 37, 18, 9, 4,
    // 2, 1, nine levels, and 4096 gives 13.
    EXPECT_EQ(gpu::FullMipCount(300, 200), 9u);
    EXPECT_EQ(gpu::FullMipCount(1, 1), 1u);
    EXPECT_EQ(gpu::FullMipCount(4096, 1), 13u);
    // The same typeless format becomes a depth format when bound for depth-stencil and a readable
    // float format when bound as a shader resource.
    EXPECT_EQ(gpu::ResolveStorageFormat(gpu::Format::R32_TYPELESS, gpu::Bind::DepthStencil), gpu::Format::D32_FLOAT);
    EXPECT_EQ(gpu::ResolveStorageFormat(gpu::Format::R32_TYPELESS, gpu::Bind::ShaderResource), gpu::Format::R32_FLOAT);
}

TEST(TexturePaths, StripDirectoryAndNativePaths)
{
    const struct
    {
        const char* in;
        const char* out;
    } names[] = {
        {"C:\\art\\maps\\wood.png", "wood.png"},
        {"maps/wood.png", "wood.png"},
        {"wood.png", "wood.png"},
        {"a\\b/c.png", "c.png"},
        {"a/b\\c.png", "c.png"},
        {"dir\\", ""},
    };
    // Either separator ends the directory, whichever comes last, and a name that ends in a
    // separator strips to an empty string.
    for (const auto& n : names)
        EXPECT_EQ(Texture::StripDirectory(n.in), n.out) << n.in;
    EXPECT_EQ(DataPath::Native("..\\textures\\waveanim\\hm_1.tga"), "../textures/waveanim/hm_1.tga");
    EXPECT_EQ(DataPath::Native(Texture::TextureFolder), "../textures/");
}
} // namespace
