// Animation frames kept as one 2D texture array: numbered image files ("prefix" + N + "suffix",
// N from 1) read as binary streams into one slice each, with a shader-resource view over every
// slice of the top mip. A frame file that does not open or decode leaves its slice empty; the
// array fails only when no frame loads at all.
#pragma once

#include "platform/gpu/Views.h"

#include <string>

class Core;
class CoreTexture2D;

class TextureArrayFiles
{
public:
    // The file name of frame n (1-based), in the show's own path form.
    static std::string FrameName(const std::string& prefix, int n, const std::string& suffix);

    // Builds the array and its view into *texture and *view. Throws CoreDirectXExc with
    // arrayError when the array cannot be built, and, after the log line "Could not create
    // Shader Resource View, HRESULT = %x", with viewError when the view fails (the texture is
    // then released and both outputs are null).
    static void Load(Core* core, const std::string& prefix, int count, const std::string& suffix,
                     const char* arrayError, const char* viewError, CoreTexture2D** texture,
                     gpu::ShaderResourceView** view);
};
