// Image files of the texture folder decoded ahead on worker threads. A loader that knows which
// files it is about to make textures of names them in a TexturePrefetch; they are decoded while
// it makes other objects, and Texture::Get then takes the pixels instead of reading the file
// itself. Only decoded images are kept: a file that cannot be opened or decoded is read again by
// Texture::Get, which reports it as before. The texture made is the same either way.
//
// Made, used and destroyed on one thread (the one making the textures); prefetches may nest.
#pragma once

#include "core/texture/CoreTexture2D.h"

#include <memory>
#include <string>
#include <vector>

class TexturePrefetch
{
public:
    // Starts decoding the files (names without their directory, each once, none the texture
    // cache holds already) with the sRGB flag Texture::Get will be given for them.
    TexturePrefetch(const std::vector<std::string>& keys, bool srgb);
    // Waits for the workers and forgets the images not taken.
    ~TexturePrefetch();
    TexturePrefetch(const TexturePrefetch&) = delete;
    TexturePrefetch& operator=(const TexturePrefetch&) = delete;

    // The image of a file a living prefetch started with the same flag, not taken yet: waits
    // for its decode. False when there is none or it could not be decoded.
    static bool Take(const std::string& key, bool srgb, CoreTexture2D::Image* image);

private:
    struct Batch;
    // The living prefetches, oldest first.
    static std::vector<Batch*>& Living();

    std::unique_ptr<Batch> m_batch;
};
