// The fire's base image: three glowing logs seen from above on black, as the fire shader
// injects heat from it (u across the hearth, v along the logs).
#pragma once

#include "tools/content/Image.h"

#include <string>

class EmberBed
{
public:
    static constexpr int Width = 64;
    static constexpr int Height = 128;

    static Image Render(int width, int height);
    // Writes "FireBase.bmp" (24-bit, uncompressed).
    static bool Write(const std::string& textureDir);
};
