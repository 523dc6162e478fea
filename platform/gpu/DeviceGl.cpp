// The GPU device's Direct3D-to-GL conversions and subresource arithmetic.
#include "platform/gpu/DeviceGl.h"

namespace gpu::detail
{
bool IsLayeredTarget(GLenum target)
{
    // These are the targets whose mip levels hold several layers (cube maps hold six faces), so
    // attaching a whole level attaches every layer.
    return target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D ||
           target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_CUBE_MAP_ARRAY;
}

GLenum ToGl(Blend b)
{
    // Any value outside the listed cases falls back to GL_ONE. The Src1 factors need dual-source
    // blending.
    switch (b)
    {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::Src1Color: return GL_SRC1_COLOR;
    case Blend::InvSrc1Color: return GL_ONE_MINUS_SRC1_COLOR;
    case Blend::Src1Alpha: return GL_SRC1_ALPHA;
    case Blend::InvSrc1Alpha: return GL_ONE_MINUS_SRC1_ALPHA;
    }
    return GL_ONE;
}

GLenum ToGl(BlendOp op)
{
    // An unlisted operation falls back to GL_FUNC_ADD.
    switch (op)
    {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum ToGl(Comparison c)
{
    // An unlisted comparison falls back to GL_ALWAYS, so the test passes.
    switch (c)
    {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    case Comparison::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum ToGl(StencilOp op)
{
    // The saturating Direct3D operations map to GL_INCR and GL_DECR, which clamp, while the
    // wrapping ones map to the _WRAP variants. Unlisted values keep the stencil value.
    switch (op)
    {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum ToGl(AddressMode a)
{
    // An unlisted mode falls back to GL_CLAMP_TO_EDGE.
    switch (a)
    {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp: return GL_CLAMP_TO_EDGE;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
    case AddressMode::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

GLenum ToGl(PrimitiveTopology t)
{
    // Every topology not listed, including triangle lists, draws as GL_TRIANGLES.
    switch (t)
    {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

bool FiltersLinearly(const SamplerDesc& d)
{
    // Returns true if the filter value has any linear bit or the anisotropic bit set.
    return (static_cast<uint32_t>(d.filter) & (FilterBit::AnyLinear | FilterBit::Anisotropic)) != 0;
}

void SetDefaultSampling(GLuint texture, bool pointOnly)
{
    // Sets the texture's own parameters, which GL uses on a unit whose sampler is 0. pointOnly
    // gives nearest filtering with no mip blending; otherwise filtering is trilinear. Every axis
    // clamps to the edge.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, pointOnly ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, pointOnly ? GL_NEAREST : GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

uint32_t MipExtent(uint32_t size, uint32_t level)
{
    // level must be below 32 for the shift to be defined. A size of 10 at level 3 gives 1, and at
    // level 5 the shift gives 0, which is raised to 1.
    const uint32_t s = size >> level;
    return s ? s : 1;
}

uint32_t SubresourceCount(const Resource* r)
{
    // A 3D texture has one subresource per mip because its depth is a dimension, not slices. An
    // array with 4 mips and 6 slices has 24.
    return r->MipLevels() * (r->Dimension() == ResourceDimension::Texture3D ? 1 : r->Slices());
}

Region SubresourceRegion(const Resource* r, uint32_t subresource)
{
    Region region;
    // Subresources are numbered slice × mipLevels + level, so with 4 mips subresource 9 is level 1
    // of slice 2.
    region.level = subresource % r->MipLevels();
    const uint32_t slice = subresource / r->MipLevels();
    region.width = MipExtent(r->Width(), region.level);
    region.height = MipExtent(r->Height(), region.level);
    // A 3D texture takes its depth from the slice count reduced by the level. A 1D array puts the
    // slice on y, and other arrays and cubes put it on z.
    if (r->Dimension() == ResourceDimension::Texture3D)
        region.depth = MipExtent(r->Slices(), region.level);
    else if (r->GlTarget() == GL_TEXTURE_1D_ARRAY)
        region.y = slice;
    else
        region.z = slice;
    return region;
}

bool ApplyBox(Region* region, const Box* box, bool arrayOnY, bool arrayOnZ)
{
    // A null box keeps the whole region.
    if (!box)
        return true;
    // An empty or inverted box, and one that reaches past the region, are rejected with false.
    if (box->right <= box->left || box->bottom <= box->top || box->back <= box->front)
        return false;
    // On an axis that carries the array slice, the box may only span 0 to 1, and the region's
    // slice position there is left unchanged.
    if (box->right > region->width || box->bottom > (arrayOnY ? 1u : region->height) ||
        box->back > (arrayOnZ ? 1u : region->depth))
        return false;
    // A box from 4 to 12 on a region 16 wide gives x 4 and width 8.
    region->x = box->left;
    region->width = box->right - box->left;
    if (!arrayOnY)
    {
        region->y = box->top;
        region->height = box->bottom - box->top;
    }
    if (!arrayOnZ)
    {
        region->z = box->front;
        region->depth = box->back - box->front;
    }
    return true;
}
} // namespace gpu::detail
