#include "CoreFixture.h"

#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/CoreTexture3D.h"
#include "tests/core/files/ImageFixtures.h"

#include <png.h>

#include <algorithm>
#include <sstream>

namespace
{
using fixtures::Bytes;

// A 24-bit BMP whose top row is red and the rest a grey level (stored bottom row first).
std::string TopRedBmp(uint32_t width, uint32_t height, uint8_t grey)
{
    fixtures::BmpSpec spec;
    spec.width = static_cast<int32_t>(width);
    spec.height = static_cast<int32_t>(height);
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    spec.pixels.assign(size_t(rowBytes) * height, grey);
    for (uint32_t x = 0; x < width; ++x)
    {
        uint8_t* p = &spec.pixels[size_t(rowBytes) * (height - 1) + x * 3];
        p[0] = 0, p[1] = 0, p[2] = 255;
    }
    return fixtures::MakeBmp(spec);
}

std::string RgbPng(uint32_t width, uint32_t height, int bitDepth)
{
    fixtures::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = PNG_COLOR_TYPE_RGB;
    spec.bitDepth = bitDepth;
    spec.samples.assign(size_t(width) * height * 3 * (bitDepth / 8), 0x80);
    return fixtures::MakePng(spec);
}

using TextureGpuTest = CoreFixture;

// An image stream gives a full mip chain with the image in the top mip, in the colour space
// asked for; 16-bit images keep their depth.
TEST_F(TextureGpuTest, StreamGivesAFullChainInTheRequestedFormat)
{
    std::istringstream bmp(TopRedBmp(300, 200, 40));
    CoreTexture2D* texture = nullptr;
    ASSERT_EQ(Core::CreateTexture2DFromStream(bmp, true, &texture), 0) << m_log;
    EXPECT_EQ(texture->m_mipLevels, 9u);
    EXPECT_EQ(texture->m_texture->Desc().mipLevels, 9u);
    EXPECT_EQ(texture->m_arraySize, 1u);
    EXPECT_EQ(texture->m_format, gpu::Format::R8G8B8A8_UNORM_SRGB);
    const auto top = Read<uint8_t>(texture->m_texture, 0);
    ASSERT_EQ(top.size(), 300u * 200u * 4u);
    EXPECT_EQ(top[0], 255) << "top row first";
    EXPECT_EQ(top[4 * 300], 40);
    EXPECT_EQ(top[3], 255);
    texture->Release();

    const struct
    {
        std::string file;
        bool srgb;
        gpu::Format format;
    } cases[] = {
        {RgbPng(4, 4, 8), false, gpu::Format::R8G8B8A8_UNORM},
        {RgbPng(4, 4, 8), true, gpu::Format::R8G8B8A8_UNORM_SRGB},
        {RgbPng(4, 4, 16), true, gpu::Format::R16G16B16A16_UNORM},
    };
    for (const auto& c : cases)
    {
        std::istringstream in(c.file);
        ASSERT_EQ(Core::CreateTexture2DFromStream(in, c.srgb, &texture), 0) << m_log;
        EXPECT_EQ(texture->m_format, c.format);
        EXPECT_EQ(texture->m_mipLevels, 3u);
        texture->Release();
    }
}

TEST_F(TextureGpuTest, StreamsThatDoNotLoadFail)
{
    std::istringstream junk("not an image at all");
    CoreTexture2D* texture = nullptr;
    EXPECT_EQ(Core::CreateTexture2DFromStream(junk, false, &texture), 8);
    EXPECT_NE(m_log.find("Couldn't load your image (supported types are: *.jpg *.png *.bmp *.tga)"), std::string::npos);
    std::istringstream spent("");
    spent.get();
    EXPECT_EQ(Core::CreateTexture2DFromStream(spent, false, &texture), 8);
    EXPECT_NE(m_log.find("in[0] is not good, skipping!"), std::string::npos);
    EXPECT_EQ(texture, nullptr);

    // Before a device exists the factory fails instead of handing out an empty texture.
    Core* const saved = Core::Instance;
    Core::Instance = nullptr;
    std::istringstream bmp(TopRedBmp(4, 4, 0));
    EXPECT_EQ(Core::CreateTexture2DFromStream(bmp, false, &texture), 5);
    EXPECT_EQ(texture, nullptr);
    Core::Instance = saved;
}

// One slice per stream; a stream that is not good leaves its slice empty, and an image of
// another texel size than the first is refused rather than read at the wrong pitch.
TEST_F(TextureGpuTest, ArraysSkipBadSlicesAndMixedFormats)
{
    std::istringstream red(TopRedBmp(4, 2, 255));
    std::istringstream bad("");
    bad.get();
    std::istringstream deep(RgbPng(4, 2, 16));
    std::istringstream grey(TopRedBmp(4, 2, 99));
    CoreTexture2D* array = nullptr;
    ASSERT_EQ(Core::Instance->CreateTexture2DArray({&red, &bad, &deep, &grey}, &array), 0) << m_log;
    EXPECT_EQ(array->m_arraySize, 4u);
    EXPECT_EQ(array->m_mipLevels, 1u);
    EXPECT_EQ(array->m_format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_NE(m_log.find("in[1] is not good, skipping!"), std::string::npos);
    EXPECT_NE(m_log.find("Format of Image does not match the format of the first image, skipping"), std::string::npos);
    EXPECT_EQ(Read<uint8_t>(array->m_texture, 0)[4 * 4], 255);
    EXPECT_EQ(Read<uint8_t>(array->m_texture, 1)[4 * 4], 0) << "empty slice";
    EXPECT_EQ(Read<uint8_t>(array->m_texture, 2)[4 * 4], 0) << "refused slice";
    EXPECT_EQ(Read<uint8_t>(array->m_texture, 3)[4 * 4], 99);
    array->Release();

    std::istringstream none1("x"), none2("y");
    EXPECT_EQ(Core::Instance->CreateTexture2DArray({&none1, &none2}, &array), 8);
    EXPECT_EQ(array, nullptr);
}

// A damaged slice is used as decoded, and its line names the frame's file.
TEST_F(TextureGpuTest, ADamagedArraySliceIsUsedAndNamed)
{
    std::istringstream whole(fixtures::MakeJpeg(256, 256, 3, fixtures::SolidRgb(256, 256, 90, 120, 150), true));
    std::istringstream damaged(fixtures::DamagedJpeg());
    const std::vector<std::string> names = {"(flame1.jpg)", "(flame2.jpg)"};
    CoreTexture2D* array = nullptr;
    ASSERT_EQ(Core::Instance->CreateTexture2DArray({&whole, &damaged}, &array, &names), 0) << m_log;
    const std::string line = "Core Information: Image is damaged, used as decoded: Corrupt JPEG data: bad Huffman code";
    EXPECT_EQ(m_log.compare(0, line.size(), line), 0) << m_log;
    EXPECT_NE(m_log.find(" more warnings) (flame2.jpg)\n"), std::string::npos) << m_log;
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), '\n'), 1) << m_log;
    EXPECT_EQ(Read<uint8_t>(array->m_texture, 1)[3], 255) << "the slice holds the image as decoded";
    array->Release();
}

// Initial data is read at the format's own texel size, and refused for formats without one.
TEST_F(TextureGpuTest, InitialDataUsesTheFormatsTexelSize)
{
    const float values[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    const void* slices[1] = {values};
    CoreTexture2D* texture = nullptr;
    ASSERT_EQ(Core::Instance->CreateTexture2D(slices, 4, 2, 1, 1, gpu::Format::R32_FLOAT, 0, 0, gpu::Usage::Default,
                                              gpu::Bind::ShaderResource, 1, 0, &texture),
              0);
    EXPECT_EQ(Read<float>(texture->m_texture, 0), std::vector<float>(values, values + 8));
    texture->Release();
    EXPECT_EQ(Core::Instance->CreateTexture2D(slices, 4, 2, 1, 1, static_cast<gpu::Format>(100), 0, 0,
                                              gpu::Usage::Default, gpu::Bind::ShaderResource, 1, 0, &texture),
              5);
    EXPECT_EQ(texture, nullptr);

    // A 1D lookup table of 158 float4 texels.
    std::vector<float> table(158 * 4);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = float(i);
    const void* data[1] = {table.data()};
    CoreTexture1D* lut = nullptr;
    ASSERT_EQ(Core::Instance->CreateTexture1D(data, 158, gpu::Format::R32G32B32A32_FLOAT, &lut), 0);
    EXPECT_EQ(Read<float>(lut->m_texture, 0), table);
    lut->Release();
}

// A ".dat" volume lands centred in its cube, one float per sample.
TEST_F(TextureGpuTest, VolumeFileBecomesACubeTexture)
{
    std::vector<uint16_t> samples(2 * 4 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>((i + 1) * 100);
    std::istringstream in(fixtures::MakeDat(2, 4, 3, samples));
    CoreTexture3D* volume = new CoreTexture3D();
    volume->m_core = Core::Instance;
    volume->m_mipLevels = 1;
    volume->m_bindFlags = gpu::Bind::ShaderResource;
    std::unique_ptr<float[]> cube;
    ASSERT_EQ(volume->LoadDat(in, cube), 0);
    EXPECT_EQ(volume->m_cubeSide, 4u);
    ASSERT_EQ(volume->CreateResource(cube.get()), 0) << m_log;
    const auto texels = Read<float>(volume->m_texture, 0);
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_EQ(texels[1], 100.0f / 4096.0f); // x = 1, y = 0, z = 0: the first sample
    EXPECT_EQ(texels[2], 200.0f / 4096.0f); // the second sample
    EXPECT_EQ(texels[0], 0.0f);             // column x = 0 lies outside the data
    volume->Release();

    // With more mip levels the data fill the top one and the others start empty.
    in.clear();
    in.seekg(0);
    volume = new CoreTexture3D();
    volume->m_core = Core::Instance;
    volume->m_mipLevels = 3;
    volume->m_bindFlags = gpu::Bind::ShaderResource;
    ASSERT_EQ(volume->LoadDat(in, cube), 0);
    ASSERT_EQ(volume->CreateResource(cube.get()), 0) << m_log;
    EXPECT_EQ(Read<float>(volume->m_texture, 0)[1], 100.0f / 4096.0f);
    EXPECT_EQ(Read<float>(volume->m_texture, 2), std::vector<float>{0.0f});
    volume->Release();

    CoreTexture3D* target = nullptr;
    ASSERT_EQ(Core::Instance->CreateTexture3D(8, 8, 4, gpu::Format::R16G16B16A16_FLOAT, &target), 0);
    EXPECT_EQ(target->m_texture->Desc().bindFlags, gpu::Bind::ShaderResource | gpu::Bind::RenderTarget);
    target->Release();
}
} // namespace
