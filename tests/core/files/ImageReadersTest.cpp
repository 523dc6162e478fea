#include "ImageFixtures.h"

#include "core/CoreLog.h"
#include "core/files/ImageReaders.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <sstream>

using namespace fixtures;

namespace
{
using Reader = CoreResult (*)(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&);

struct Rgba
{
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// One stored row of B, G, R(, A) pixels, zero-padded to `rowBytes`.
Bytes BgrRow(std::initializer_list<Rgba> pixels, int bytesPerPixel, size_t rowBytes = 0)
{
    Bytes row;
    for (const Rgba& c : pixels)
    {
        row.insert(row.end(), {c.b, c.g, c.r});
        if (bytesPerPixel == 4)
            row.push_back(c.a);
    }
    row.resize(std::max(row.size(), rowBytes), 0);
    return row;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Outcome
{
    CoreResult code = -1;
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<std::string> log; // texts of the information entries
    bool restored = false;        // stream back at the reader's start with a clean state
};

class ImageReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) {
            std::string entry(text, length);
            const std::string prefix = "Core Information: ";
            if (entry.compare(0, prefix.size(), prefix) == 0)
                entry = entry.substr(prefix.size());
            if (!entry.empty() && entry.back() == '\n')
                entry.pop_back();
            m_log.push_back(entry);
        });
    }
    void TearDown() override { CoreLog::SetSink(nullptr); }

    // Runs a reader on `file` placed after a few other bytes, so that restoring means going
    // back to where the reader began, not to the start of the stream.
    Outcome Run(Reader reader, const std::string& file, ImageSlot& slot)
    {
        std::istringstream in("xyz" + file);
        in.seekg(3);
        Outcome out;
        out.code = reader(in, slot, out.pixels);
        out.restored = in.good() && in.tellg() == std::streampos(3);
        out.log = std::move(m_log);
        m_log.clear();
        return out;
    }

    static std::vector<Rgba> AsRgba(const Outcome& out, const ImageSlot& slot)
    {
        std::vector<Rgba> pixels(size_t(slot.width) * slot.height);
        std::memcpy(pixels.data(), out.pixels.get(), pixels.size() * 4);
        return pixels;
    }

    std::vector<std::string> m_log;
};

struct LayoutCase
{
    const char* name;
    Reader reader;
    std::string file;
    uint32_t width, height;
    std::vector<Rgba> expected; // top row first
};

TEST_F(ImageReaderTest, BmpAndTgaGiveTopDownRgba)
{
    const Rgba half{10, 20, 30, 128}, clear{1, 2, 3, 0};
    BmpSpec bmp4x2; // bottom file row blue, green, blue, green; top file row red, white, red, white
    bmp4x2.width = 4;
    bmp4x2.height = 2;
    bmp4x2.pixels = Join({BgrRow({kBlue, kGreen, kBlue, kGreen}, 3), BgrRow({kRed, kWhite, kRed, kWhite}, 3)});
    BmpSpec bmpOdd; // 3 pixels of 3 bytes: rows padded to 12 bytes
    bmpOdd.width = 3;
    bmpOdd.height = 2;
    bmpOdd.pixels = Join({BgrRow({kBlue, kBlue, kGreen}, 3, 12), BgrRow({kRed, kWhite, kRed}, 3, 12)});
    BmpSpec bmpTopDown32; // negative height: top row stored first; alpha kept
    bmpTopDown32.width = 2;
    bmpTopDown32.height = -2;
    bmpTopDown32.bitsPerPixel = 32;
    bmpTopDown32.pixels = Join({BgrRow({half, kRed}, 4), BgrRow({clear, kBlue}, 4)});
    BmpSpec bmpOffset = bmp4x2; // pixels after a gap the header points past
    bmpOffset.pixelOffset = 70;

    TgaSpec tga24;
    tga24.width = 2;
    tga24.height = 2;
    tga24.pixels = Join({BgrRow({kBlue, kGreen}, 3), BgrRow({kRed, kWhite}, 3)});
    TgaSpec tga32; // top-left origin, an image ID to skip, alpha kept
    tga32.width = 2;
    tga32.height = 2;
    tga32.bitsPerPixel = 32;
    tga32.descriptor = 0x28;
    tga32.idLength = 5;
    tga32.pixels = Join({BgrRow({half, kRed}, 4), BgrRow({clear, kBlue}, 4)});

    const LayoutCase cases[] = {
        {"bmp 4x2 24-bit", ReadBmp, MakeBmp(bmp4x2), 4, 2, {kRed, kWhite, kRed, kWhite, kBlue, kGreen, kBlue, kGreen}},
        {"bmp padded rows", ReadBmp, MakeBmp(bmpOdd), 3, 2, {kRed, kWhite, kRed, kBlue, kBlue, kGreen}},
        {"bmp top-down 32-bit", ReadBmp, MakeBmp(bmpTopDown32), 2, 2, {half, kRed, clear, kBlue}},
        {"bmp pixel offset",
         ReadBmp,
         MakeBmp(bmpOffset),
         4,
         2,
         {kRed, kWhite, kRed, kWhite, kBlue, kGreen, kBlue, kGreen}},
        {"tga 24-bit", ReadTga, MakeTga(tga24), 2, 2, {kRed, kWhite, kBlue, kGreen}},
        {"tga 32-bit top-left", ReadTga, MakeTga(tga32), 2, 2, {half, kRed, clear, kBlue}},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageSlot slot;
        Outcome out = Run(c.reader, c.file, slot);
        ASSERT_EQ(out.code, 0);
        EXPECT_TRUE(out.log.empty());
        EXPECT_EQ(slot.width, c.width);
        EXPECT_EQ(slot.height, c.height);
        EXPECT_EQ(slot.format, ImagePixelFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(AsRgba(out, slot), c.expected);
    }
}

TEST_F(ImageReaderTest, PngColourTypesBecomeRgba)
{
    PngSpec palette; // two entries, the first half transparent through the tRNS chunk
    palette.width = 2;
    palette.height = 1;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {255, 0, 0, 0, 255, 0};
    palette.trns = {128};
    palette.samples = {0, 1};
    PngSpec grey;
    grey.width = 2;
    grey.height = 1;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.samples = {10, 200};
    PngSpec grey1; // 1-bit grey expands to 0 and 255
    grey1.width = 4;
    grey1.height = 1;
    grey1.colorType = PNG_COLOR_TYPE_GRAY;
    grey1.bitDepth = 1;
    grey1.samples = {0xA0};
    PngSpec interlaced; // 3 x 3, rows red / green / blue, Adam7
    interlaced.width = 3;
    interlaced.height = 3;
    interlaced.interlaced = true;
    interlaced.samples = Join({SolidRgb(3, 1, 255, 0, 0), SolidRgb(3, 1, 0, 255, 0), SolidRgb(3, 1, 0, 0, 255)});
    PngSpec rgba;
    rgba.width = 1;
    rgba.height = 2;
    rgba.colorType = PNG_COLOR_TYPE_RGBA;
    rgba.samples = {1, 2, 3, 4, 5, 6, 7, 8};

    const LayoutCase cases[] = {
        {"palette with tRNS", ReadPng, MakePng(palette), 2, 1, {{255, 0, 0, 128}, kGreen}},
        {"grey 8-bit", ReadPng, MakePng(grey), 2, 1, {{10, 10, 10, 255}, {200, 200, 200, 255}}},
        {"grey 1-bit", ReadPng, MakePng(grey1), 4, 1, {kWhite, {0, 0, 0, 255}, kWhite, {0, 0, 0, 255}}},
        {"interlaced rgb",
         ReadPng,
         MakePng(interlaced),
         3,
         3,
         {kRed, kRed, kRed, kGreen, kGreen, kGreen, kBlue, kBlue, kBlue}},
        {"rgba", ReadPng, MakePng(rgba), 1, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageSlot slot;
        slot.srgb = true;
        Outcome out = Run(c.reader, c.file, slot);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(slot.format, ImagePixelFormat::R8G8B8A8_UNORM_SRGB);
        EXPECT_EQ(AsRgba(out, slot), c.expected);
    }
}

TEST_F(ImageReaderTest, SixteenBitPngGivesHostOrderSamplesAndOpaqueAlpha)
{
    struct Case
    {
        int colorType;
        Bytes samples;                  // big-endian, as the file stores them
        std::vector<uint16_t> expected; // R, G, B, A of the one pixel
    } cases[] = {
        {PNG_COLOR_TYPE_RGB, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}, {0x1234, 0xABCD, 0x00FF, 0xFFFF}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {0x80, 0x01, 0x00, 0x02}, {0x8001, 0x8001, 0x8001, 0x0002}},
    };
    for (const Case& c : cases)
    {
        PngSpec spec;
        spec.width = 1;
        spec.height = 1;
        spec.colorType = c.colorType;
        spec.bitDepth = 16;
        spec.samples = c.samples;
        ImageSlot slot;
        slot.srgb = true; // ignored at 16 bits
        Outcome out = Run(ReadPng, MakePng(spec), slot);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(slot.format, ImagePixelFormat::R16G16B16A16_UNORM);
        std::vector<uint16_t> got(4);
        std::memcpy(got.data(), out.pixels.get(), 8);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ImageReaderTest, JpegDecodesRgbTopDownAndRefusesGrey)
{
    // 16 x 32: the top half red, the bottom half blue. Chroma is subsampled and smoothed across
    // the middle, so only rows well away from it are compared.
    const Bytes samples = Join({SolidRgb(16, 16, 255, 0, 0), SolidRgb(16, 16, 0, 0, 255)});
    ImageSlot slot;
    Outcome out = Run(ReadJpeg, MakeJpeg(16, 32, 3, samples), slot);
    ASSERT_EQ(out.code, 0);
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(slot.width, 16u);
    EXPECT_EQ(slot.height, 32u);
    const std::vector<Rgba> pixels = AsRgba(out, slot);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        ASSERT_EQ(pixels[i].a, 255) << i;
        const size_t row = i / 16;
        if (row >= 10 && row < 22)
            continue;
        const Rgba want = row < 16 ? kRed : kBlue;
        ASSERT_NEAR(pixels[i].r, want.r, 3) << i;
        ASSERT_NEAR(pixels[i].g, want.g, 3) << i;
        ASSERT_NEAR(pixels[i].b, want.b, 3) << i;
    }

    ImageSlot greySlot;
    Outcome grey = Run(ReadJpeg, MakeJpeg(8, 8, 1, Bytes(64, 90)), greySlot);
    EXPECT_EQ(grey.code, 6);
    EXPECT_EQ(grey.log, std::vector<std::string>{"Only 24-bit jpgs are supported."});
    EXPECT_TRUE(grey.restored);
    EXPECT_EQ(greySlot.width, 0u);
}

// A JPEG with damaged compressed data is decoded as far as the decoder can, as it always was,
// and the decoder's warning is kept for the loader's message rather than dropped. A whole image
// read into the same slot leaves no damage behind.
TEST_F(ImageReaderTest, DamagedJpegIsDecodedAndItsWarningKept)
{
    ImageSlot slot;
    Outcome damaged = Run(ReadJpeg, DamagedJpeg(), slot);
    ASSERT_EQ(damaged.code, 0);
    EXPECT_NE(damaged.pixels, nullptr);
    EXPECT_EQ(slot.width, 256u);
    EXPECT_EQ(slot.height, 256u);
    // The first warning in the decoder's words, and how many more it gave (one per bad code).
    const std::string first = "Corrupt JPEG data: bad Huffman code (and ";
    EXPECT_EQ(slot.damage.compare(0, first.size(), first), 0) << slot.damage;
    EXPECT_NE(slot.damage.find(" more warnings)"), std::string::npos) << slot.damage;
    EXPECT_TRUE(damaged.log.empty()) << damaged.log[0];

    PngSpec png;
    png.width = 256;
    png.height = 256;
    png.samples = SolidRgb(256, 256, 7, 8, 9);
    const std::pair<Reader, std::string> whole[] = {{ReadJpeg, MakeJpeg(256, 256, 3, png.samples, true)},
                                                    {ReadPng, MakePng(png)}};
    for (const auto& image : whole)
    {
        slot.damage = "left over";
        ASSERT_EQ(Run(image.first, image.second, slot).code, 0);
        EXPECT_EQ(slot.damage, "");
    }
}

// The texture initialisations try the readers in this order on one stream.
TEST_F(ImageReaderTest, ChainFindsTheRightReaderAndEarlierRefusalsAreSilent)
{
    PngSpec png;
    png.width = 2;
    png.height = 2;
    png.samples = SolidRgb(2, 2, 1, 2, 3);
    BmpSpec bmp;
    bmp.width = 1;
    bmp.height = 1;
    bmp.pixels = BgrRow({kRed}, 3, 4);
    TgaSpec tga;
    tga.width = 1;
    tga.height = 1;
    tga.pixels = BgrRow({kRed}, 3);
    struct Case
    {
        const char* name;
        std::string file;
        int accepted; // index into the chain, -1 for none
        std::vector<std::string> log;
    } cases[] = {
        {"jpeg", MakeJpeg(8, 8, 3, SolidRgb(8, 8, 9, 9, 9)), 0, {}},
        {"png", MakePng(png), 1, {}},
        {"bmp", MakeBmp(bmp), 2, {}},
        {"tga", MakeTga(tga), 3, {}},
        {"grey jpeg", MakeJpeg(8, 8, 1, Bytes(64, 9)), -1, {"Only 24-bit jpgs are supported."}},
    };
    const Reader chain[] = {ReadJpeg, ReadPng, ReadBmp, ReadTga};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.file);
        ImageSlot slot;
        std::unique_ptr<uint8_t[]> pixels;
        int accepted = -1;
        for (int i = 0; i < 4 && accepted < 0; ++i)
        {
            const CoreResult code = chain[i](in, slot, pixels);
            if (code == 0)
                accepted = i;
            else
                ASSERT_TRUE(in.good() && in.tellg() == std::streampos(0)) << "reader " << i;
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(pixels != nullptr, accepted >= 0);
        EXPECT_EQ(m_log, c.log);
        m_log.clear();
    }
}

TEST_F(ImageReaderTest, LaterImagesMustMatchAndOnlySuccessSetsTheSize)
{
    auto bmpOf = [](int32_t width, int32_t height) {
        BmpSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitsPerPixel = 32;
        spec.pixels = Bytes(size_t(width) * height * 4, 7);
        return MakeBmp(spec);
    };
    ImageSlot slot;
    ASSERT_EQ(Run(ReadBmp, bmpOf(4, 2), slot).code, 0);

    Outcome wider = Run(ReadBmp, bmpOf(5, 2), slot);
    EXPECT_EQ(wider.code, 6);
    EXPECT_EQ(wider.log,
              std::vector<std::string>{"Width of Image does not match the width of the first image, skipping"});
    Outcome taller = Run(ReadBmp, bmpOf(4, 3), slot);
    EXPECT_EQ(taller.code, 6);
    EXPECT_EQ(taller.log,
              std::vector<std::string>{"Height of Image does not match the height of the first image, skipping"});
    EXPECT_TRUE(wider.restored && taller.restored);
    EXPECT_EQ(slot.width, 4u);
    EXPECT_EQ(slot.height, 2u);

    // Images that pass their header checks but fail in the pixel data leave an empty slot
    // empty, so one damaged first frame does not fix the size of every later one.
    const std::string jpeg = MakeJpeg(16, 16, 3, SolidRgb(16, 16, 50, 60, 70));
    PngSpec pngSpec;
    pngSpec.width = 16;
    pngSpec.height = 16;
    pngSpec.samples = SolidRgb(16, 16, 50, 60, 70);
    const std::string png = MakePng(pngSpec);
    struct Damaged
    {
        Reader reader;
        std::string file;
        CoreResult code;
    } damaged[] = {
        {ReadJpeg, jpeg.substr(0, jpeg.size() * 2 / 3), 8},
        {ReadPng, png.substr(0, png.size() - 20), 8},
        {ReadBmp, bmpOf(4, 2).substr(0, 60), 6},
    };
    for (const Damaged& d : damaged)
    {
        ImageSlot empty;
        Outcome out = Run(d.reader, d.file, empty);
        EXPECT_EQ(out.code, d.code);
        EXPECT_EQ(out.log.size(), 1u);
        EXPECT_TRUE(out.restored);
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(empty.width, 0u);
        EXPECT_EQ(empty.height, 0u);
    }
}

// Broken, truncated, oversized and foreign files: each is refused with its code and message,
// hands out nothing, leaves the slot alone and the stream where it was. Under the sanitizer
// build this also shows that no refusal reads or writes out of bounds or leaks.
TEST_F(ImageReaderTest, BadInputIsRefusedCleanly)
{
    auto bmp = [](int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t pixelBytes) {
        BmpSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitsPerPixel = bits;
        spec.compression = compression;
        spec.pixels = Bytes(pixelBytes, 0x55);
        return MakeBmp(spec);
    };
    auto tga = [](uint8_t type, uint16_t width, uint16_t height, uint8_t bits, size_t pixelBytes) {
        TgaSpec spec;
        spec.imageType = type;
        spec.width = width;
        spec.height = height;
        spec.bitsPerPixel = bits;
        spec.pixels = Bytes(pixelBytes, 0x55);
        return MakeTga(spec);
    };
    BmpSpec farOffset;
    farOffset.width = 1;
    farOffset.height = 1;
    farOffset.pixels = Bytes(4, 1);
    std::string bmpFarOffset = MakeBmp(farOffset);
    bmpFarOffset[10] = char(0xF0); // pixel offset 240, past the end of the file

    const std::string jpeg = MakeJpeg(16, 16, 3, SolidRgb(16, 16, 1, 2, 3));
    PngSpec wide; // wider than any texture may be
    wide.width = kMaxImageDimension + 1;
    wide.height = 1;
    wide.colorType = PNG_COLOR_TYPE_GRAY;
    wide.samples = Bytes(kMaxImageDimension + 1, 0);
    PngSpec small;
    small.width = 8;
    small.height = 8;
    small.samples = SolidRgb(8, 8, 4, 5, 6);
    const std::string png = MakePng(small);

    const std::string kRange = "Image size ";
    const std::string kEnds = "Image file ends before its pixel data, skipping";
    struct Case
    {
        const char* name;
        Reader reader;
        std::string file;
        CoreResult code;
        std::string message; // expected start of the one log entry; empty: no entry
    } cases[] = {
        {"jpeg empty", ReadJpeg, "", 6, ""},
        {"jpeg one byte", ReadJpeg, "\xFF", 6, ""},
        {"jpeg ten bytes", ReadJpeg, "0123456789", 6, ""},
        {"jpeg marker only", ReadJpeg, "\xFF\xD8", 8, "Premature end of input file"},
        {"jpeg header only", ReadJpeg, jpeg.substr(0, 200), 8, "Premature end of input file"},
        {"png empty", ReadPng, "", 6, ""},
        {"png ten bytes", ReadPng, "0123456789", 6, ""},
        {"png signature only", ReadPng, png.substr(0, 8), 8, "Read Error"},
        {"png cut in IDAT", ReadPng, png.substr(0, png.size() - 30), 8, "Read Error"},
        {"png too wide", ReadPng, MakePng(wide), 8, "Invalid IHDR data"},
        {"bmp empty", ReadBmp, "", 6, ""},
        {"bmp ten bytes", ReadBmp, "BM34567890", 6, ""},
        {"bmp header cut", ReadBmp, bmp(1, 1, 24, 0, 4).substr(0, 30), 6, kEnds},
        {"bmp 0x7FFFFFFF wide", ReadBmp, bmp(0x7FFFFFFF, 2, 24, 0, 0), 6, kRange},
        {"bmp 65536 square", ReadBmp, bmp(65536, 65536, 32, 0, 0), 6, kRange},
        {"bmp negative width", ReadBmp, bmp(-4, 2, 24, 0, 0), 6, kRange},
        {"bmp lowest height", ReadBmp, bmp(4, INT32_MIN, 24, 0, 0), 6, kRange},
        {"bmp zero height", ReadBmp, bmp(4, 0, 24, 0, 0), 6, kRange},
        {"bmp compressed", ReadBmp, bmp(4, 2, 24, 1, 24), 8, "Compressed Bitmaps aren't supported!"},
        {"bmp 16-bit", ReadBmp, bmp(4, 2, 16, 0, 16), 9, "Only 32bit and 24bit Bitmaps are supported!"},
        {"bmp pixels cut", ReadBmp, bmp(4, 2, 24, 0, 20), 6, kEnds},
        {"bmp offset past end", ReadBmp, bmpFarOffset, 6, kEnds},
        {"tga empty", ReadTga, "", 6, ""},
        {"tga ten bytes", ReadTga,
         std::string("\0\0\x02"
                     "4567890",
                     10),
         6, ""},
        {"tga run-length", ReadTga, tga(10, 2, 2, 24, 12), 6, ""},
        {"tga 16-bit", ReadTga, tga(2, 2, 2, 16, 8), 6, "The Format of your TGA is unsupported"},
        {"tga 0 x 0", ReadTga, tga(2, 0, 0, 24, 0), 6, kRange},
        {"tga 65535 square", ReadTga, tga(2, 65535, 65535, 32, 16), 6, kRange},
        {"tga pixels cut", ReadTga, tga(2, 2, 2, 32, 15), 6, kEnds},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageSlot slot;
        Outcome out = Run(c.reader, c.file, slot);
        EXPECT_EQ(out.code, c.code);
        if (c.message.empty())
        {
            EXPECT_TRUE(out.log.empty()) << out.log[0];
        }
        else
        {
            ASSERT_EQ(out.log.size(), 1u);
            EXPECT_EQ(out.log[0].compare(0, c.message.size(), c.message), 0) << out.log[0];
        }
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_TRUE(out.restored);
        EXPECT_EQ(slot.width, 0u);
        EXPECT_EQ(slot.height, 0u);
    }
}
} // namespace

namespace
{
// A failure names what the file is not, by the format its name promises and its signature, in
// the words of that format's reader: never another reader's guess (a TGA reader takes any file
// whose third byte is 2 for one of its own).
TEST_F(ImageReaderTest, FailureReasonSaysWhatTheFileIsNot)
{
    PngSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.samples = SolidRgb(8, 8, 4, 5, 6);
    const std::string png = MakePng(spec);
    std::string noise(4096, '\x5A');
    noise[2] = 2;
    BmpSpec bmpSpec;
    bmpSpec.width = 1;
    bmpSpec.height = 1;
    bmpSpec.pixels = Bytes(4, 1);
    const std::string bmp = MakeBmp(bmpSpec);
    const struct
    {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"card.png", noise, "not a PNG file: its signature is wrong"},
        {"../textures/CARD.PNG", "garbage", "not a PNG file: its signature is wrong"},
        {"card.png", png.substr(0, png.size() / 2), "a PNG file whose data is broken: Read Error"},
        {"photo.jpeg", png, "not a JPEG file: its signature is wrong"},
        {"base.bmp", bmp.substr(0, 30),
         "a BMP file whose data is broken: Image file ends before its pixel data, skipping"},
        {"hm_3.tga", noise, "a TGA file whose data is broken: The Format of your TGA is unsupported"},
        // No format by name: the signature decides, and without one the file is no image here.
        {"card", png.substr(0, 40), "a PNG file whose data is broken: Read Error"},
        {"card", "garbage", "not an image of a type this program reads (JPEG, PNG, BMP or TGA)"},
        {"card.png", "", "the file is empty"},
    };
    for (const auto& c : cases)
    {
        std::istringstream in(c.bytes);
        EXPECT_EQ(ImageFailureReason(c.name, in), c.reason) << c.name;
        EXPECT_TRUE(in.good()) << c.name;
        EXPECT_EQ(in.tellg(), std::streampos(0)) << c.name << ": the stream is left where it was";
    }
}
} // namespace
