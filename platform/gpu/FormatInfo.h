// Per-format facts of the GPU layer: the GL storage and upload forms, bytes per texel, and the
// vertex-attribute form. One table serves uploads, views, input layouts and row pitches.
#pragma once

#include "platform/gpu/GpuTypes.h"

namespace gpu
{
struct FormatInfo
{
    Format format = Format::UNKNOWN;
    uint32_t glInternal = 0; // sized internal format of textures and views
    uint32_t glFormat = 0;   // pixel-transfer format (GL_RGBA, GL_RED_INTEGER, GL_DEPTH_COMPONENT, ...)
    uint32_t glType = 0;     // pixel-transfer type
    uint32_t bytesPerTexel = 0;
    uint32_t components = 0; // vertex attribute: component count
    uint32_t vertexType = 0; // vertex attribute: GL component type
    bool normalized = false; // vertex attribute: UNORM/SNORM
    bool integer = false;    // sampled or read as integers
    bool depth = false;
    bool stencil = false;
    bool srgb = false;
    bool typeless = false;    // a storage-only format, resolved at creation
    bool stencilView = false; // a view reading the stencil of a depth-stencil texture
};

// The facts of a format, or null for a format the layer does not know.
const FormatInfo* GetFormatInfo(Format format);

// Bytes per texel; 0 for unknown formats.
uint32_t BytesPerTexel(Format format);

// The format a texture is stored in: typeless formats resolve by the bind flags (with the
// depth-stencil bind they become depth formats), every other format stays.
Format ResolveStorageFormat(Format format, uint32_t bindFlags);

// Length of the full mip chain of a width × height × depth texture.
uint32_t FullMipCount(uint32_t width, uint32_t height = 1, uint32_t depth = 1);
} // namespace gpu
