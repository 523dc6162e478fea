/*
 * Builds, on first use, a table of per-format facts indexed by the Format value, and answers
 * lookups from it. Each row of kRows is copied field by field into slot byValue[format] of a
 * function-local static Table, so GetFormatInfo costs one array index. Slots that no row fills
 * keep format UNKNOWN and read as unknown. ResolveStorageFormat maps typeless formats to a
 * concrete storage format using only the depth-stencil bind flag. FullMipCount counts mip levels
 * from the largest extent.
 */
#include "platform/gpu/FormatInfo.h"

#include <epoxy/gl.h>

namespace gpu
{
namespace
{
// The fields of Row follow the column order of kRows, so each table line is one aggregate
// initializer. The flags run normalized, integer, depth, stencil, srgb, typeless, stencilView.
struct Row
{
    Format format;
    GLenum internal, pixelFormat, type;
    uint32_t bytes, components;
    GLenum vertexType;
    bool normalized, integer, depth, stencil, srgb, typeless, stencilView;
};

// clang-format off
const Row kRows[] = {
    {Format::R32G32B32A32_TYPELESS, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 4, GL_FLOAT, false, false, false, false, false, true, false},
    {Format::R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 4, GL_FLOAT, false, false, false, false, false, false, false},
    {Format::R32G32B32A32_UINT, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, 4, GL_UNSIGNED_INT, false, true, false, false, false, false, false},
    {Format::R32G32B32A32_SINT, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16, 4, GL_INT, false, true, false, false, false, false, false},
    {Format::R32G32B32_FLOAT, GL_RGB32F, GL_RGB, GL_FLOAT, 12, 3, GL_FLOAT, false, false, false, false, false, false, false},
    {Format::R32G32B32_UINT, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 12, 3, GL_UNSIGNED_INT, false, true, false, false, false, false, false},
    {Format::R16G16B16A16_TYPELESS, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 4, GL_HALF_FLOAT, false, false, false, false, false, true, false},
    {Format::R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 4, GL_HALF_FLOAT, false, false, false, false, false, false, false},
    {Format::R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 4, GL_UNSIGNED_SHORT, true, false, false, false, false, false, false},
    {Format::R16G16B16A16_UINT, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8, 4, GL_UNSIGNED_SHORT, false, true, false, false, false, false, false},
    {Format::R32G32_TYPELESS, GL_RG32F, GL_RG, GL_FLOAT, 8, 2, GL_FLOAT, false, false, false, false, false, true, false},
    {Format::R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, 2, GL_FLOAT, false, false, false, false, false, false, false},
    {Format::R32G32_UINT, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, 2, GL_UNSIGNED_INT, false, true, false, false, false, false, false},
    {Format::R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, GL_UNSIGNED_INT_2_10_10_10_REV, true, false, false, false, false, false, false},
    {Format::R11G11B10_FLOAT, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 0, 0, false, false, false, false, false, false, false},
    {Format::R8G8B8A8_TYPELESS, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, GL_UNSIGNED_BYTE, true, false, false, false, false, true, false},
    {Format::R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, GL_UNSIGNED_BYTE, true, false, false, false, false, false, false},
    {Format::R8G8B8A8_UNORM_SRGB, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, 0, false, false, false, false, true, false, false},
    {Format::R8G8B8A8_UINT, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, 4, GL_UNSIGNED_BYTE, false, true, false, false, false, false, false},
    {Format::R8G8B8A8_SNORM, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, 4, GL_BYTE, true, false, false, false, false, false, false},
    {Format::R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 2, GL_HALF_FLOAT, false, false, false, false, false, false, false},
    {Format::R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 2, GL_UNSIGNED_SHORT, true, false, false, false, false, false, false},
    {Format::R32_TYPELESS, GL_R32F, GL_RED, GL_FLOAT, 4, 1, GL_FLOAT, false, false, false, false, false, true, false},
    {Format::D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 0, 0, false, false, true, false, false, false, false},
    {Format::R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, 1, GL_FLOAT, false, false, false, false, false, false, false},
    {Format::R32_UINT, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, 1, GL_UNSIGNED_INT, false, true, false, false, false, false, false},
    {Format::R32_SINT, GL_R32I, GL_RED_INTEGER, GL_INT, 4, 1, GL_INT, false, true, false, false, false, false, false},
    {Format::R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, 0, false, false, true, true, false, true, false},
    {Format::D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, 0, false, false, true, true, false, false, false},
    {Format::R24_UNORM_X8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, 0, false, false, true, true, false, false, false},
    {Format::X24_TYPELESS_G8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, 0, false, true, true, true, false, false, true},
    {Format::R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 2, GL_UNSIGNED_BYTE, true, false, false, false, false, false, false},
    {Format::R16_TYPELESS, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 1, GL_HALF_FLOAT, false, false, false, false, false, true, false},
    {Format::R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 1, GL_HALF_FLOAT, false, false, false, false, false, false, false},
    {Format::D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, 0, false, false, true, false, false, false, false},
    {Format::R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 1, GL_UNSIGNED_SHORT, true, false, false, false, false, false, false},
    {Format::R16_UINT, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, 1, GL_UNSIGNED_SHORT, false, true, false, false, false, false, false},
    {Format::R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, GL_UNSIGNED_BYTE, true, false, false, false, false, false, false},
    {Format::R8_UINT, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, 1, GL_UNSIGNED_BYTE, false, true, false, false, false, false, false},
    {Format::B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, 0, false, false, false, false, false, false, false},
};
// clang-format on

struct Table
{
    // Slots are indexed by Format value. Every format in kRows must have a value below 128,
    // because the constructor indexes without checking.
    FormatInfo byValue[128];
    Table()
    {
        // Slots that no row names keep FormatInfo's defaults, which include format UNKNOWN.
        for (const Row& r : kRows)
        {
            FormatInfo& f = byValue[static_cast<uint32_t>(r.format)];
            f.format = r.format;
            f.glInternal = r.internal;
            f.glFormat = r.pixelFormat;
            f.glType = r.type;
            f.bytesPerTexel = r.bytes;
            f.components = r.components;
            f.vertexType = r.vertexType;
            f.normalized = r.normalized;
            f.integer = r.integer;
            f.depth = r.depth;
            f.stencil = r.stencil;
            f.srgb = r.srgb;
            f.typeless = r.typeless;
            f.stencilView = r.stencilView;
        }
    }
};

const Table& GetTable()
{
    // The table is a function-local static, built once on the first call; C++11 makes that
    // initialisation thread-safe.
    static const Table table;
    return table;
}
} // namespace

const FormatInfo* GetFormatInfo(Format format)
{
    const uint32_t index = static_cast<uint32_t>(format);
    // Value 0 and values past the table give null without touching the table.
    if (index == 0 || index >= 128)
        return nullptr;
    const FormatInfo& info = GetTable().byValue[index];
    // Values inside the range that no row lists still hold UNKNOWN, so they also give null.
    return info.format == Format::UNKNOWN ? nullptr : &info;
}

uint32_t BytesPerTexel(Format format)
{
    const FormatInfo* info = GetFormatInfo(format);
    // Unknown formats give 0 rather than null, so callers can test the size directly.
    return info ? info->bytesPerTexel : 0;
}

Format ResolveStorageFormat(Format format, uint32_t bindFlags)
{
    // Only the depth-stencil bind flag affects the result; all other bind flags are ignored.
    const bool depth = (bindFlags & Bind::DepthStencil) != 0;
    switch (format)
    {
    // R32_TYPELESS with the DepthStencil bind becomes D32_FLOAT, and without it R32_FLOAT.
    case Format::R32_TYPELESS: return depth ? Format::D32_FLOAT : Format::R32_FLOAT;
    // R24G8_TYPELESS always becomes a depth-stencil format, whatever the flags, because every row
    // of that layout in the table is a depth format.
    case Format::R24G8_TYPELESS: return Format::D24_UNORM_S8_UINT;
    case Format::R16_TYPELESS: return depth ? Format::D16_UNORM : Format::R16_FLOAT;
    case Format::R32G32B32A32_TYPELESS: return Format::R32G32B32A32_FLOAT;
    case Format::R16G16B16A16_TYPELESS: return Format::R16G16B16A16_FLOAT;
    case Format::R32G32_TYPELESS: return Format::R32G32_FLOAT;
    case Format::R8G8B8A8_TYPELESS: return Format::R8G8B8A8_UNORM;
    // Every format that is not typeless is returned unchanged.
    default: return format;
    }
}

uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    // The level count is 1 plus the number of halvings of the largest extent down to 1. For
    // 300×200×1: 300→150→75→37→18→9→4→2→1 is 8 halvings, so 9 levels. An extent of 0 or 1 gives 1.
    uint32_t largest = width > height ? width : height;
    largest = largest > depth ? largest : depth;
    uint32_t levels = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++levels;
    }
    return levels;
}
} // namespace gpu
