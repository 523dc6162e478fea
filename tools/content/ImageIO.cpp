/*
 * Encodes Image buffers as PNG (through libpng), TGA and BMP, and decodes the same formats back.
 * TGA and BMP files are assembled as byte vectors with little-endian helpers and written in one
 * call. PNG rows stream through a libpng write struct. The TGA and BMP paths share the BGR byte
 * swap and bottom-up row order through PutBgr and ReadBgrRows. PNG keeps the Image's top-down
 * order.
 */
#include "tools/content/ImageIO.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{

// Deleter that closes the FILE when the owning pointer leaves scope, so each early return in the
// PNG paths releases it.
struct FileCloser
{
    void operator()(FILE* f) const
    {
        if (f)
            fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Writes little-endian, low byte first: 300 becomes 0x2C then 0x01. Only the low 16 bits of v are
// kept.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

uint32_t Get16(const std::vector<uint8_t>& in, size_t at)
{
    return in[at] | (uint32_t(in[at + 1]) << 8);
}
// Assembles four bytes, low first. The callers check the buffer length before reading.
uint32_t Get32(const std::vector<uint8_t>& in, size_t at)
{
    return Get16(in, at) | (Get16(in, at + 2) << 16);
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state after the write reports both open failures and write failures.
    return bool(out);
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Reads the whole file. An empty file yields an empty vector and true.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Appends one pixel as B, G, R (and A when withAlpha), expanding grey to three equal bytes.
void PutBgr(std::vector<uint8_t>& out, const uint8_t* p, int channels, bool withAlpha)
{
    // Grey and grey-alpha sources repeat their first byte into all three colour bytes. When alpha
    // is requested and the source has none, 255 is written.
    const bool grey = channels < 3;
    out.push_back(grey ? p[0] : p[2]);
    out.push_back(grey ? p[0] : p[1]);
    out.push_back(p[0]);
    if (withAlpha)
        out.push_back(channels == 4 ? p[3] : 255);
}

// Reads bottom-up B, G, R(, A) rows of the given stride into a top-down RGB or RGBA image.
void ReadBgrRows(const std::vector<uint8_t>& in, size_t offset, size_t stride, int bytesPerPixel, Image& image)
{
    // The caller must set width and height first. The image is rebuilt with bytesPerPixel
    // channels, so 32-bit files keep their fourth byte as alpha.
    image = Image(image.width, image.height, bytesPerPixel);
    for (int y = 0; y < image.height; ++y)
    {
        // The file stores the bottom row first: with height 4, output row 0 comes from stored row
        // 3.
        const uint8_t* row = in.data() + offset + stride * size_t(image.height - 1 - y);
        for (int x = 0; x < image.width; ++x)
        {
            const uint8_t* s = row + size_t(x) * bytesPerPixel;
            uint8_t* d = image.At(x, y);
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (bytesPerPixel == 4)
                d[3] = s[3];
        }
    }
}

bool ValidImage(const Image& image)
{
    // The size check keeps At inside pixels for every in-range coordinate.
    return image.width > 0 && image.height > 0 && image.channels >= 1 && image.channels <= 4 &&
           image.pixels.size() == size_t(image.width) * image.height * image.channels;
}

} // namespace

bool ImageIO::WritePng(const std::string& path, const Image& image)
{
    if (!ValidImage(image))
        return false;
    FilePtr file(fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by a longjmp back here. The structs are then freed, and the FILE is
    // closed by its owner on return.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Indexed by channels − 1, which ValidImage keeps within 1..4.
    static const int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, colourTypes[image.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = size_t(image.width) * image.channels;
    // PNG rows run top-down like Image rows, so each row is passed straight from the buffer.
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + stride * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing reports a buffered write failure before the file is closed.
    return fflush(file.get()) == 0;
}

bool ImageIO::WriteTga(const std::string& path, const Image& image)
{
    // The TGA header holds sizes in 16 bits, hence the 0xFFFF limit. Two-channel images have no
    // layout here.
    if (!ValidImage(image) || image.channels == 2 || image.width > 0xFFFF || image.height > 0xFFFF)
        return false;
    const bool alpha = image.channels == 4;
    std::vector<uint8_t> out;
    out.reserve(18 + size_t(image.width) * image.height * 4);
    out.push_back(0);            // no image ID
    out.push_back(0);            // no colour map
    out.push_back(2);            // uncompressed true colour
    // These zero bytes complete an 18-byte header together with the sizes, depth and descriptor
    // that follow.
    out.insert(out.end(), 9, 0); // colour-map spec and origin
    Put16(out, uint32_t(image.width));
    Put16(out, uint32_t(image.height));
    out.push_back(alpha ? 32 : 24);
    out.push_back(alpha ? 8 : 0); // alpha bits, bottom-left origin
    // With a bottom-left origin, the last Image row is written first.
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x)
            PutBgr(out, image.At(x, y), image.channels, alpha);
    return WriteAll(path, out);
}

bool ImageIO::WriteBmp(const std::string& path, const Image& image)
{
    if (!ValidImage(image) || image.channels == 2 || image.channels == 4)
        return false;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, padded to 16.
    const size_t stride = (size_t(image.width) * 3 + 3) / 4 * 4;
    const size_t pixelBytes = stride * image.height;
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    // The file size counts the 14-byte file header, the 40-byte info header and the pixel bytes.
    // The next field is reserved.
    Put32(out, uint32_t(54 + pixelBytes));
    Put32(out, 0);
    Put32(out, 54); // pixel offset
    Put32(out, 40); // information header size
    Put32(out, uint32_t(image.width));
    Put32(out, uint32_t(image.height)); // positive: bottom-up rows
    Put16(out, 1);                      // planes
    Put16(out, 24);
    Put32(out, 0); // no compression
    Put32(out, uint32_t(pixelBytes));
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    // Colours used and important colours are both zero, because no palette is written.
    Put32(out, 0);
    Put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y)
    {
        for (int x = 0; x < image.width; ++x)
            PutBgr(out, image.At(x, y), image.channels, false);
        out.insert(out.end(), stride - size_t(image.width) * 3, 0);
    }
    return WriteAll(path, out);
}

bool ImageIO::ReadPng(const std::string& path, Image& image)
{
    FilePtr file(fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // 16-bit files are rejected, so only 8-bit samples reach the buffer.
    if (png_get_bit_depth(png, info) == 16)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Expands palettes to RGB, grey below 8 bits to 8 bits, and a tRNS chunk to alpha.
    // png_read_update_info then reports the expanded channel count.
    png_set_expand(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    // Caps the allocation below at 16384 × 16384 × 4 bytes.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || channels < 1 || channels > 4)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image = Image(int(w), int(h), channels);
    // The row pointers aim into the Image buffer, so libpng decodes straight into it.
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = image.At(0, int(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool ImageIO::ReadTga(const std::string& path, Image& image)
{
    std::vector<uint8_t> in;
    // Byte 2 is the image type (2 means uncompressed true colour) and byte 16 the bits per pixel.
    if (!ReadAll(path, in) || in.size() < 18 || in[2] != 2 || (in[16] != 24 && in[16] != 32))
        return false;
    image.width = int(Get16(in, 12));
    image.height = int(Get16(in, 14));
    const int bpp = in[16] / 8;
    // Byte 0 gives the length of the image ID field, which sits between the header and the pixels.
    const size_t offset = 18 + size_t(in[0]);
    const size_t stride = size_t(image.width) * bpp;
    if (image.width == 0 || image.height == 0 || in.size() < offset + stride * image.height)
        return false;
    // Rows are always read as bottom-up; the descriptor byte is not consulted.
    ReadBgrRows(in, offset, stride, bpp, image);
    return true;
}

bool ImageIO::ReadBmp(const std::string& path, Image& image)
{
    std::vector<uint8_t> in;
    // Offset 30 is the compression field. Only uncompressed files (value 0) are read.
    if (!ReadAll(path, in) || in.size() < 54 || in[0] != 'B' || in[1] != 'M' || Get32(in, 30) != 0)
        return false;
    const uint32_t bits = Get16(in, 28);
    const int32_t w = int32_t(Get32(in, 18));
    const int32_t h = int32_t(Get32(in, 22));
    // A negative height, which marks a top-down BMP, fails the h > 0 test.
    if ((bits != 24 && bits != 32) || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return false;
    const int bpp = int(bits / 8);
    // Uses the same 4-byte row padding as the writer. 32-bit rows are already aligned.
    const size_t stride = (size_t(w) * bpp + 3) / 4 * 4;
    const size_t offset = Get32(in, 10);
    // Offset 10 holds the pixel offset. It must lie past the 54-byte headers and leave room for
    // every row.
    if (offset < 54 || in.size() < offset + stride * size_t(h))
        return false;
    image.width = w;
    image.height = h;
    ReadBgrRows(in, offset, stride, bpp, image);
    return true;
}
