// Writers (and small readers, for checks) of the image files the engine's texture readers take:
// 8-bit PNG of any channel count, uncompressed true-colour TGA (24/32 bit, bottom-left origin)
// and uncompressed 24-bit BMP (54-byte header, bottom-up rows padded to 4 bytes).
#pragma once

#include "tools/content/Image.h"

#include <string>

class ImageIO
{
public:
    // Each writer returns false when the file cannot be written or the image has a channel
    // count the format does not take.
    static bool WritePng(const std::string& path, const Image& image); // 1, 2, 3 or 4 channels
    static bool WriteTga(const std::string& path, const Image& image); // 1 (as grey RGB), 3 or 4
    static bool WriteBmp(const std::string& path, const Image& image); // 1 (as grey) or 3

    // Readers return the pixels top row first. PNG: 8-bit files, channels as stored (palette
    // and sub-byte grey are expanded). TGA: type 2, 24/32 bit. BMP: 24/32 bit, uncompressed.
    static bool ReadPng(const std::string& path, Image& image);
    static bool ReadTga(const std::string& path, Image& image);
    static bool ReadBmp(const std::string& path, Image& image);
};
