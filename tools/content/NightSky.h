// The five night-sky faces of the outdoor skybox (four sides and the top). Every texel is
// coloured by one sky function of its world direction, taken through the skybox's corner and
// texture-coordinate layout, so neighbouring faces meet without seams.
#pragma once

#include "tools/content/Image.h"

#include <string>

class NightSky
{
public:
    static constexpr int FaceCount = 5;
    static constexpr int Size = 1024;

    struct Vec
    {
        float x, y, z;
    };

    // World point of face f at texture coordinates (u, v) on the unit box (corners at +-1).
    static Vec FacePoint(int face, float u, float v);
    // Texture coordinates where the direction meets face f's plane; false if it points away.
    static bool FaceUv(int face, Vec direction, float& u, float& v);

    static Vec MoonDirection();

    // Renders face f (0 to 4) at the given size.
    static Image RenderFace(int face, int size);
    // Writes "night" + (f + 1) + ".png".
    static bool WriteFace(const std::string& textureDir, int face);
};
