/*
 * Builds small image and volume files as byte strings in memory. BMP, TGA and ".dat" files are
 * laid out field by field with the little-endian Put16/Put32 helpers, while PNG and JPEG are
 * encoded by libpng and libjpeg straight into memory. Each builder returns a whole file from its
 * spec or arguments, and no state is kept between calls. DamagedJpeg builds a valid JPEG with
 * MakeJpeg and SolidRgb, then overwrites part of its compressed data.
 */
#include "ImageFixtures.h"

#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace fixtures
{
std::string MakeBmp(const BmpSpec& spec)
{
    std::string out = "BM";
    // The file size counts the header and gap up to pixelOffset plus the pixels; the defaults with
    // 24 pixel bytes give 54 + 24 = 78.
    Put32(out, static_cast<uint32_t>(spec.pixelOffset + spec.pixels.size())); // file size
    Put32(out, 0);
    Put32(out, spec.pixelOffset);
    // 40 is the size of the info header, which, with the 14-byte file header, makes the classic 54
    // bytes.
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(spec.width));
    Put32(out, static_cast<uint32_t>(spec.height));
    Put16(out, 1);
    Put16(out, spec.bitsPerPixel);
    Put32(out, spec.compression);
    Put32(out, static_cast<uint32_t>(spec.pixels.size()));
    // Resolution of 2835 pixels per metre in each direction.
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // Zero-fills from the end of the header up to pixelOffset, so an offset of 70 leaves a 16-byte
    // gap before the pixels.
    out.resize(spec.pixelOffset, '\0');
    out.append(spec.pixels.begin(), spec.pixels.end());
    return out;
}

std::string MakeTga(const TgaSpec& spec)
{
    std::string out;
    out.push_back(static_cast<char>(spec.idLength));
    out.push_back(0); // no colour map
    out.push_back(static_cast<char>(spec.imageType));
    // Five bytes of colour-map spec and four of x/y origin, all zero.
    out.append(9, '\0');
    Put16(out, spec.width);
    Put16(out, spec.height);
    out.push_back(static_cast<char>(spec.bitsPerPixel));
    out.push_back(static_cast<char>(spec.descriptor));
    // The image ID field, which readers must skip before the pixels.
    out.append(spec.idLength, 'I');
    out.append(spec.pixels.begin(), spec.pixels.end());
    return out;
}

namespace
{
void AppendPng(png_structp png, png_bytep data, size_t length)
{
    // libpng's write callback: appends each chunk to the string registered as the io pointer in
    // MakePng.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void FlushNothing(png_structp) {}
} // namespace

std::string MakePng(const PngSpec& spec)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps back here on any error; the structs are freed before the exception leaves.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png fixture");
    }
    png_set_write_fn(png, &out, AppendPng, FlushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Only whole RGB triples become entries, so 6 bytes give two entries and a trailing 1 or 2
    // bytes are dropped.
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!spec.trns.empty())
        png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    png_write_info(png, info);
    // Row size follows from the header, so 4 pixels of 1-bit grey take 1 byte; `samples` must hold
    // height × rowBytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(spec.height);
    for (uint32_t i = 0; i < spec.height; ++i)
        rows[i] = const_cast<png_bytep>(spec.samples.data() + rowBytes * i);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string MakeJpeg(uint32_t width, uint32_t height, int components, const Bytes& samples, bool fittedTables)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `buffer` itself; it is copied out and freed below.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Must come after in_color_space is set, since the defaults are chosen from it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.optimize_coding = fittedTables ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height)
    {
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

std::string DamagedJpeg()
{
    std::string jpeg = MakeJpeg(256, 256, 3, SolidRgb(256, 256, 90, 120, 150), true);
    const size_t scan = jpeg.find("\xFF\xDA");
    // Stops two bytes short of the end, so the trailing end-of-image marker survives; n % 255
    // never gives 0xFF.
    for (size_t i = scan + 200, n = 0; i + 2 < jpeg.size(); ++i, ++n)
        jpeg[i] = static_cast<char>(n % 255);
    return jpeg;
}

std::string MakeDat(uint16_t x, uint16_t y, uint16_t z, const std::vector<uint16_t>& samples)
{
    std::string out;
    Put16(out, x);
    Put16(out, y);
    Put16(out, z);
    // Samples are written as given, whether or not their count is x × y × z.
    for (uint16_t v : samples)
        Put16(out, v);
    return out;
}

Bytes SolidRgb(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes out;
    for (uint32_t i = 0; i < width * height; ++i)
        out.insert(out.end(), {r, g, b});
    return out;
}
} // namespace fixtures
