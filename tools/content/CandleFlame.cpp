/*
 * Draws a looping candle-flame sprite one pixel at a time and writes the frames as PNG files.
 * RenderFrame takes a phase that runs once around the loop and derives a sway, a height stretch
 * and a noise time from it. Each pixel is then mapped into flame space and given a teardrop mask
 * and blended colour bands, with a glow composited behind the flame. Colours stay premultiplied
 * until the final division by alpha. WriteFrames renders FrameCount frames at the fixed size, so
 * frame FrameCount would match frame 0.
 */
#include "tools/content/CandleFlame.h"

#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float Pi = 3.14159265f;

// Hermite smoothstep. When e0 > e1 it falls from 1 to 0: for example, Smoothstep(1.05, 0.55, r) is
// 1 for r ≤ 0.55 and 0 for r ≥ 1.05.
float Smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

Image CandleFlame::RenderFrame(int frame, int frameCount, int width, int height)
{
    // Runs over [0, 2π) because frame < frameCount; every harmonic below returns to its start at
    // 2π.
    const float phase = 2.0f * Pi * float(frame) / float(frameCount);
    // Whole-number harmonics of the loop: a slow sway, a faster flicker of the height.
    const float sway = 0.10f * std::sin(phase) + 0.05f * std::sin(3.0f * phase + 1.3f);
    // Stays within 1 ± 0.11, so the tip height changes by at most about 11%.
    const float stretch = 1.0f + 0.07f * std::sin(2.0f * phase + 0.4f) + 0.04f * std::sin(5.0f * phase + 2.1f);
    const float timeZ = 4.0f * float(frame) / float(frameCount); // noise loops with period 4 in z

    Image image(width, height, 4);
    for (int py = 0; py < height; ++py)
    {
        for (int px = 0; px < width; ++px)
        {
            // x in -1..1 across, y from 0 at the wick (near the bottom) up to 1 at the tip.
            const float x = (px + 0.5f) / width * 2.0f - 1.0f;
            // Row 0 is the top: with height 128, py = 0 gives y ≈ 0.996 and py = 127 gives y ≈
            // 0.004.
            const float y = (float(height - py) - 0.5f) / height;
            // Maps y = 0.12 to flameY 0 and y = 0.12 + 0.8·stretch to 1. With no stretch, the tip
            // sits at y = 0.92.
            const float flameY = (y - 0.12f) / (0.80f * stretch);
            const float turbulence = Noise::Perlin(x * 2.0f, flameY * 3.0f - timeZ, timeZ, 5, 0, 0, 4) * 0.12f;
            // Grows with flameY², so the base stays fixed and the tip swings. At flameY = 1 with a
            // total sway of 0.1, the shift is 0.14.
            const float bend = (sway + turbulence) * std::max(0.0f, flameY) * std::max(0.0f, flameY) * 1.4f;
            const float fx = x - bend;

            // Teardrop: round near the bottom, pointed at the tip.
            const float t = std::clamp(flameY, 0.0f, 1.0f);
            // sin(π·t^0.55) is 0 at both ends and peaks where t^0.55 = 0.5, at t ≈ 0.28. The 1e-3
            // keeps r finite at those ends.
            const float halfWidth = 0.44f * std::pow(std::sin(Pi * std::pow(t, 0.55f)), 0.9f) + 1e-3f;
            const float r = std::fabs(fx) / halfWidth;
            // Zeroes the body and the root outside flameY 0..1, whatever the smoothsteps give
            // there.
            const float inside = flameY < 0.0f ? 0.0f : flameY > 1.0f ? 0.0f : 1.0f;
            const float body = inside * Smoothstep(1.05f, 0.55f, r) * Smoothstep(0.0f, 0.06f, flameY) *
                               Smoothstep(1.0f, 0.82f, flameY);

            // Colour bands: white-hot core low in the flame, yellow body, orange-red rim, blue root.
            const float core =
                body * Smoothstep(0.7f, 0.05f, r) * Smoothstep(0.7f, 0.25f, flameY) * Smoothstep(0.02f, 0.14f, flameY);
            const float rim = body * Smoothstep(0.45f, 1.0f, r + flameY * 0.4f);
            const float root =
                inside * Smoothstep(0.16f, 0.02f, flameY) * Smoothstep(0.2f, 1.0f, r) * Smoothstep(1.4f, 0.9f, r);
            // As the rim weight rises, green and blue drop, shifting yellow toward orange-red.
            float red = body * 1.0f, green = body * (0.78f - 0.45f * rim), blue = body * (0.30f - 0.25f * rim);
            red = red * (1 - core) + core * 1.0f;
            green = green * (1 - core) + core * 0.97f;
            blue = blue * (1 - core) + core * 0.85f;
            // A root weight of 1 keeps 20% of the colour beneath it and adds blue.
            red = red * (1 - root * 0.8f) + root * 0.10f;
            green = green * (1 - root * 0.8f) + root * 0.22f;
            blue = blue * (1 - root * 0.8f) + root * 0.85f;

            // Soft warm glow around the flame.
            const float gx = x - sway * 0.3f, gy = (y - 0.42f) * 0.7f;
            const float window =
                Smoothstep(1.0f, 0.7f, std::fabs(x)) * Smoothstep(0.0f, 0.15f, y) * Smoothstep(1.0f, 0.85f, y);
            const float glow = 0.22f * std::exp(-(gx * gx + gy * gy) / 0.12f) * window;
            // The glow fills only the coverage the flame leaves: glowAlpha = glow·(1 − alpha), so
            // over a fully opaque body it adds nothing.
            float alpha = std::clamp(body * 0.95f + root * 0.45f, 0.0f, 1.0f);
            const float glowAlpha = glow * (1.0f - alpha);
            red = red * alpha + 1.0f * glowAlpha;
            green = green * alpha + 0.55f * glowAlpha;
            blue = blue * alpha + 0.15f * glowAlpha;
            alpha += glowAlpha;
            uint8_t* out = image.At(px, py);
            // Colour is stored un-premultiplied; where alpha is 0 it stays black.
            const float inv = alpha > 1e-4f ? 1.0f / alpha : 0.0f;
            // Un-premultiplies. For a pixel lit only by glow, red equals glowAlpha, so red / alpha
            // = 1 and the stored value is 255.
            out[0] = uint8_t(std::clamp(red * inv, 0.0f, 1.0f) * 255.0f + 0.5f);
            out[1] = uint8_t(std::clamp(green * inv, 0.0f, 1.0f) * 255.0f + 0.5f);
            out[2] = uint8_t(std::clamp(blue * inv, 0.0f, 1.0f) * 255.0f + 0.5f);
            // The + 0.5 rounds to the nearest byte instead of truncating.
            out[3] = uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    return image;
}

bool CandleFlame::WriteFrames(const std::string& textureDir)
{
    bool ok = true;
    // ok is on the right of &&, so every frame is still written after a failure. Files are
    // numbered from 1.
    for (int f = 0; f < FrameCount; ++f)
        ok = ImageIO::WritePng(textureDir + "/flame/flame" + std::to_string(f + 1) + ".png",
                               RenderFrame(f, FrameCount, Width, Height)) &&
             ok;
    return ok;
}
