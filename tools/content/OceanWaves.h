// The ocean's height-field animation: frames of a tileable sea surface (grey = height) built
// from a wind-driven wave spectrum on whole-number wave vectors, so each frame tiles, and with
// every wave turning a whole number of cycles per loop, so the last frame flows into the first.
#pragma once

#include "tools/content/Image.h"

#include <string>
#include <vector>

class OceanWaves
{
public:
    static constexpr int FrameCount = 16;
    static constexpr int Size = 256;

    // All frames, grey, size x size.
    static std::vector<Image> RenderFrames(int size, int frameCount);
    // Writes "waveanim/hm_1.tga" to "hm_<frameCount>.tga" as 24-bit TGA.
    static bool WriteFrames(const std::string& textureDir);
};
