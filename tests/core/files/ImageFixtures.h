// Small image and volume files made in memory for the reader tests and the fuzzers' seeds:
// PNG and JPEG written through libpng and libjpeg, BMP, TGA and ".dat" written byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures
{
using Bytes = std::vector<uint8_t>;

inline void Put16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A BMP with the classic 54-byte header. `rows` are the stored rows in file order, already in
// B, G, R(, A) order and padded as the test wants them.
struct BmpSpec
{
    int32_t width = 0;
    int32_t height = 0; // negative: top row first
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t pixelOffset = 54;
    Bytes pixels; // everything after the pixel offset
};
std::string MakeBmp(const BmpSpec& spec);

// An uncompressed TGA; `pixels` follow the header (and the image ID when idLength > 0).
struct TgaSpec
{
    uint8_t imageType = 2;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bitsPerPixel = 24;
    uint8_t descriptor = 0; // 0x20: top-left origin
    uint8_t idLength = 0;
    Bytes pixels;
};
std::string MakeTga(const TgaSpec& spec);

// A PNG of any colour type and depth. `samples` hold the rows as the format packs them
// (16-bit samples big-endian). `palette` is RGB triples; `trns` the transparency chunk.
struct PngSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 2; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes samples;
    Bytes palette;
    Bytes trns;
};
std::string MakePng(const PngSpec& spec);

// A baseline JPEG of 1 (grey) or 3 (RGB) components at quality 100; with fittedTables, its
// Huffman tables are fitted to the image rather than the standard ones.
std::string MakeJpeg(uint32_t width, uint32_t height, int components, const Bytes& samples, bool fittedTables = false);

// A 256 x 256 plain RGB JPEG whose headers are whole and whose compressed data, from 200 bytes
// after the start-of-scan marker up to the end-of-image marker, is the bytes 0, 1, ..., 254 over
// and over (never 0xFF, so no marker in it). Its Huffman tables, fitted to a plain image, hold
// few short codes, so the garbage holds bit runs that are no code: data the decoder warns of
// ("Corrupt JPEG data: bad Huffman code") and decodes past.
std::string DamagedJpeg();

// A ".dat" volume: the three sizes, then the samples as given (which may be fewer or more).
std::string MakeDat(uint16_t x, uint16_t y, uint16_t z, const std::vector<uint16_t>& samples);

// A solid-colour RGB image, the sample bytes for MakeJpeg or an 8-bit RGB PNG.
Bytes SolidRgb(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);
} // namespace fixtures
