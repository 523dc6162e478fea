#include "tools/content/EmberBed.h"

#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"

#include <algorithm>
#include <cmath>

Image EmberBed::Render(int width, int height)
{
    const float logCentres[] = {0.3f, 0.5f, 0.7f};
    const float logHalfWidth = 0.075f;
    Image image(width, height, 3);
    for (int py = 0; py < height; ++py)
    {
        for (int px = 0; px < width; ++px)
        {
            const float u = (px + 0.5f) / width, v = (py + 0.5f) / height;
            // Logs run from v 0.05 to 0.95 with rounded, cooler ends.
            const float along = std::min(v - 0.05f, 0.95f - v);
            const float ends = std::clamp(along / 0.08f, 0.0f, 1.0f);
            // The logs burn hottest towards the middle of the pit and in patches along their
            // length, each patch the foot of its own tongue of flame.
            const float middle = 1.0f - 0.5f * (2.0f * v - 1.0f) * (2.0f * v - 1.0f);
            float heat = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                const float across = (u - logCentres[i]) / logHalfWidth;
                const float profile = std::exp(-across * across * 1.6f);
                const float cracks = Noise::Ridged(u * 9.0f + i * 3.7f, v * 14.0f, 0.5f, 3, 0.5f, 17 + i);
                const float patch = Noise::Fbm(v * 9.0f, i * 5.3f, 0.5f, 2, 0.5f, 34 + i);
                const float hot = 0.3f + 0.7f * std::clamp((patch + 0.2f) / 0.6f, 0.0f, 1.0f);
                heat = std::max(heat, profile * ends * middle * hot * (0.7f + 0.3f * cracks * cracks));
            }
            // A low glow of embers between and around the logs.
            const float ember = 0.5f + 0.5f * Noise::Fbm(u * 12.0f, v * 24.0f, 1.5f, 3, 0.5f, 23);
            const float bed = std::clamp(1.0f - std::fabs(u - 0.5f) / 0.32f, 0.0f, 1.0f) * ends;
            heat = std::max(heat, bed * ember * 0.35f);
            // Black to deep red to orange to white as the heat rises.
            const float r = std::clamp(heat * 1.8f, 0.0f, 1.0f);
            const float g = std::clamp(heat * 1.6f - 0.45f, 0.0f, 1.0f);
            const float b = std::clamp(heat * 2.2f - 1.5f, 0.0f, 1.0f);
            uint8_t* out = image.At(px, py);
            out[0] = uint8_t(r * 255.0f + 0.5f);
            out[1] = uint8_t(g * 255.0f + 0.5f);
            out[2] = uint8_t(b * 255.0f + 0.5f);
        }
    }
    return image;
}

bool EmberBed::Write(const std::string& textureDir)
{
    return ImageIO::WriteBmp(textureDir + "/FireBase.bmp", Render(Width, Height));
}
