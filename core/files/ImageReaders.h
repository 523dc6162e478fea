// Image file readers: JPEG and PNG through libjpeg and libpng, BMP and TGA read directly. Each
// turns an image stream into top-down RGBA pixels for a 2D texture, and leaves the stream where
// it found it (state cleared) whenever it does not take the image, so the next reader can try.
#pragma once

#include "core/CoreResult.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

// Pixel formats a reader can produce.
enum class ImagePixelFormat
{
    R8G8B8A8_UNORM,
    R8G8B8A8_UNORM_SRGB,
    R16G16B16A16_UNORM, // 16-bit PNG: native-endian 16-bit samples
};

// The texture fields a reader reads and writes. A width or height of 0 is taken from the image;
// a nonzero one (fixed by the first image of an array) must match it. The readers change the
// slot only when they take the image: width, height, format and damage are written on success
// alone.
struct ImageSlot
{
    uint32_t width = 0;
    uint32_t height = 0;
    bool srgb = false; // picks R8G8B8A8_UNORM_SRGB over R8G8B8A8_UNORM for 8-bit images
    ImagePixelFormat format = ImagePixelFormat::R8G8B8A8_UNORM;
    // What the decoder found wrong in an image it decoded all the same, in its words (a JPEG's
    // first warning, "Corrupt JPEG data: bad Huffman code", and how many more it gave); empty
    // for an image without fault. The pixels of damaged data are what the decoder made of it.
    std::string damage;
};

// Largest width or height any reader accepts (the largest 2D texture the device must support).
constexpr uint32_t kMaxImageDimension = 8192;

// Each reader returns 0 and hands out width × height × 4 samples (rows top first, R, G, B, A;
// 8 bits each, 16 bits for a 16-bit PNG), or a nonzero code with `pixels` left empty:
// 6 not this format, a size mismatch, a size out of range or (BMP, TGA) a file that ends early;
// 7 out of memory; 8 a decoder error (JPEG, PNG, including a file that ends early) or an
// unsupported BMP compression; 9 an unsupported BMP bit depth.
CoreResult ReadJpeg(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels);
CoreResult ReadPng(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels);
CoreResult ReadBmp(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels);
CoreResult ReadTga(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels);

// Why no reader takes an image file, in words for the message that names it: what the file is
// not, judged by the format its name promises (.jpg/.jpeg, .png, .bmp, .tga; else the one whose
// signature it starts with), with the words of that format's reader: "not a PNG file: its
// signature is wrong", "a PNG file whose data is broken: Read Error". Leaves the stream where it
// was (state cleared).
std::string ImageFailureReason(const std::string& fileName, std::istream& in);

// Bytes per pixel of a reader's output format.
constexpr uint32_t ImageBytesPerPixel(ImagePixelFormat format)
{
    return format == ImagePixelFormat::R16G16B16A16_UNORM ? 8u : 4u;
}
