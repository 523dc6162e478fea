// Image files of the texture folder decoded ahead on worker threads. A loader that knows which
// files it is about to make textures of names them; they are decoded while it makes other
// objects, and Texture::Get then takes the pixels instead of reading the file itself. Only
// decoded images are kept: a file that cannot be opened or decoded is read again by
// Texture::Get, which reports it as before. The texture made is the same either way.
//
// Start, Take and Drop are called from one thread (the one making the textures).
#pragma once

#include "core/texture/CoreTexture2D.h"

#include <string>
#include <vector>

class TexturePrefetch
{
public:
    // Starts decoding the files (names without their directory, each once) with the sRGB flag
    // Texture::Get will be given for them.
    static void Start(const std::vector<std::string>& keys, bool srgb);
    // The image of a file started with the same flag and not taken yet: waits for its decode.
    // False when there is none or it could not be decoded.
    static bool Take(const std::string& key, bool srgb, CoreTexture2D::Image* image);
    // Waits for the workers and forgets every image not taken.
    static void Drop();
};
