// Round trips of the content image writers through their readers, and the wrap of the noise.
#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace
{

// Files go straight into the system temporary folder under a fixed prefix, so two cases with the
// same name share one file; the round-trip and header tests remove theirs when done.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("vesk_content_io_" + name)).string();
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Image Pattern(int w, int h, int channels)
{
    Image image(w, h, channels);
    // Byte i is i*37 + i/5 cut to 8 bits, so neighbouring channels differ. For example, bytes 0, 1
    // and 2 are 0, 37 and 74, and byte 7 is (259 + 1) mod 256 = 4, so a swapped or shifted channel
    // shows up.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i * 37 + i / 5);
    return image;
}

struct FormatCase
{
    const char* name;
    int channels;
    int expectedChannels; // grey goes out as RGB where the format has no grey
    std::function<bool(const std::string&, const Image&)> write;
    std::function<bool(const std::string&, Image&)> read;
};

} // namespace

TEST(ImageIO, RoundTripsEveryFormatAndChannelCount)
{
    const FormatCase cases[] = {
        {"grey.png", 1, 1, ImageIO::WritePng, ImageIO::ReadPng},
        {"greyalpha.png", 2, 2, ImageIO::WritePng, ImageIO::ReadPng},
        {"rgb.png", 3, 3, ImageIO::WritePng, ImageIO::ReadPng},
        {"rgba.png", 4, 4, ImageIO::WritePng, ImageIO::ReadPng},
        {"rgb.tga", 3, 3, ImageIO::WriteTga, ImageIO::ReadTga},
        {"rgba.tga", 4, 4, ImageIO::WriteTga, ImageIO::ReadTga},
        {"grey.tga", 1, 3, ImageIO::WriteTga, ImageIO::ReadTga},
        {"rgb.bmp", 3, 3, ImageIO::WriteBmp, ImageIO::ReadBmp},
        {"grey.bmp", 1, 3, ImageIO::WriteBmp, ImageIO::ReadBmp},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Image source = Pattern(5, 3, c.channels); // odd width: BMP rows need padding
        const std::string path = TempPath(c.name);
        ASSERT_TRUE(c.write(path, source));
        Image back;
        ASSERT_TRUE(c.read(path, back));
        ASSERT_EQ(back.width, 5);
        ASSERT_EQ(back.height, 3);
        ASSERT_EQ(back.channels, c.expectedChannels);
        // For a one-channel source, every channel read back is compared with the single grey
        // value, since TGA and BMP give grey back as three equal channels.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int ch = 0; ch < c.expectedChannels; ++ch)
                    ASSERT_EQ(back.At(x, y)[ch], source.At(x, y)[c.channels == 1 ? 0 : ch])
                        << x << "," << y << "," << ch;
        std::remove(path.c_str());
    }
}

TEST(ImageIO, HeadersMatchWhatTheEngineReadersExpect)
{
    const std::string bmp = TempPath("header.bmp");
    ASSERT_TRUE(ImageIO::WriteBmp(bmp, Pattern(5, 2, 3)));
    std::vector<uint8_t> b = FileBytes(bmp);
    ASSERT_EQ(b.size(), 54u + 2 * 16); // 5 * 3 = 15 bytes padded to 16
    // The first two bytes are the BMP signature read little-endian: 'B' is 66 and 'M' is 77, and
    // 66 + 77*256 = 19778.
    EXPECT_EQ(b[0] | b[1] << 8, 19778);
    // Offset 28 holds the bits per pixel and offset 30 the compression method, where 0 means
    // uncompressed.
    EXPECT_EQ(b[28], 24);
    EXPECT_EQ(b[30], 0);
    // Bottom-up: the first stored pixel is the bottom-left one, as B, G, R.
    const Image src = Pattern(5, 2, 3);
    // Row y = 1 is the bottom row of this two-row image. Byte 54 must be its blue and byte 56 its
    // red, so a top-down writer or one that stores RGB order fails here.
    EXPECT_EQ(b[54], src.At(0, 1)[2]);
    EXPECT_EQ(b[56], src.At(0, 1)[0]);

    const std::string tga = TempPath("header.tga");
    ASSERT_TRUE(ImageIO::WriteTga(tga, Pattern(4, 2, 4)));
    std::vector<uint8_t> t = FileBytes(tga);
    // An 18-byte header with no image ID and no colour map, then 4*2 pixels of 4 bytes each, with
    // no row padding.
    ASSERT_EQ(t.size(), 18u + 4 * 2 * 4);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 0);
    // Type 2 is uncompressed true colour, bytes 12-13 hold the width little-endian, and byte 16
    // holds the bits per pixel.
    EXPECT_EQ(t[2], 2);
    EXPECT_EQ(t[12] | t[13] << 8, 4);
    EXPECT_EQ(t[16], 32);
    EXPECT_EQ(t[17] & 0x20, 0); // bottom-left origin
    std::remove(bmp.c_str());
    std::remove(tga.c_str());
}

TEST(ImageIO, RefusesWhatTheFormatCannotHold)
{
    // BMP gets four channels, TGA gets grey with alpha, PNG gets an empty image and then a folder
    // that does not exist; reading a missing file comes last. Each call must return false.
    EXPECT_FALSE(ImageIO::WriteBmp(TempPath("a.bmp"), Pattern(2, 2, 4)));
    EXPECT_FALSE(ImageIO::WriteTga(TempPath("a.tga"), Pattern(2, 2, 2)));
    EXPECT_FALSE(ImageIO::WritePng(TempPath("a.png"), Image()));
    EXPECT_FALSE(ImageIO::WritePng("/nonexistent-dir/a.png", Pattern(2, 2, 3)));
    Image image;
    EXPECT_FALSE(ImageIO::ReadPng(TempPath("missing.png"), image));
}

TEST(Noise, PeriodicNoiseWraps)
{
    for (float y : {0.3f, 2.7f, 5.1f})
    {
        for (float x : {0.25f, 1.5f, 3.75f})
        {
            // Both calls shift the point by whole multiples of the 4 and 6 passed in the calls
            // (Worley by +8 and -6), and the values must agree within 1e-5.
            EXPECT_NEAR(Noise::Fbm(x, y, 0.5f, 4, 0.5f, 7, 4, 6, 0),
                        Noise::Fbm(x + 4.0f, y + 6.0f, 0.5f, 4, 0.5f, 7, 4, 6, 0), 1e-5f);
            EXPECT_NEAR(Noise::Worley(x, y, 3, 4, 6).f1, Noise::Worley(x + 8.0f, y - 6.0f, 3, 4, 6).f1, 1e-5f);
        }
    }
    // Only the last argument differs, so it must change the Perlin value at the same point.
    EXPECT_NE(Noise::Perlin(0.3f, 0.4f, 0.5f, 1), Noise::Perlin(0.3f, 0.4f, 0.5f, 2));
}
