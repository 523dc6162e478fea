// The candle-flame sprite: a looping animation of a small teardrop flame with a blue root, a
// white-hot core and a soft glow, on a transparent background. Frames are taken at equal steps
// of one period, so the last frame leads back into the first.
#pragma once

#include "tools/content/Image.h"

#include <string>

class CandleFlame
{
public:
    static constexpr int FrameCount = 20;
    static constexpr int Width = 64;
    static constexpr int Height = 128;

    static Image RenderFrame(int frame, int frameCount, int width, int height);
    // Writes "flame/flame<N>.png" for N = 1 to FrameCount (8-bit RGBA).
    static bool WriteFrames(const std::string& textureDir);
};
