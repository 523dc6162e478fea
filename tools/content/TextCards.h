// The loading screen and the title and credit cards, set with FreeType in fonts from Debian's
// font packages: opaque 16:9 cards for loading and the end, transparent overlays otherwise.
#pragma once

#include <string>

class TextCards
{
public:
    static constexpr int Width = 1280;
    static constexpr int Height = 720;

    // Each writes its PNG into the texture folder; false when a font or the file fails.
    static bool WriteLoading(const std::string& textureDir);
    static bool WriteCredit(const std::string& textureDir, const std::string& fileName, const char* role,
                            const char* name, bool rightSide);
    static bool WriteTitle(const std::string& textureDir);
    static bool WriteSubtitle(const std::string& textureDir);
    static bool WriteFin(const std::string& textureDir);
};
