/*
 * Answers the layout queries from one table with three element lists, one per unskinned vertex
 * struct. Each list ends with the two blend elements: a skinned layout uses the whole list, and
 * the matching unskinned layout uses the same list minus those two. Layout values 3–5 reach the
 * same table entries as 0–2 by taking the value modulo 3. Skinned strides add sizeof(BlendData),
 * which is 32 bytes. FromStride scans the six layouts in enum order and returns the first whose
 * stride matches.
 */
#include "scene/VertexLayouts.h"

namespace
{
constexpr InputClassification PerVertex = InputClassification::PerVertexData;
constexpr InputFormat Float2 = InputFormat::R32G32_FLOAT;
constexpr InputFormat Float3 = InputFormat::R32G32B32_FLOAT;

// The two elements skinning appends after a vertex of the given unskinned stride. Each list
// below holds them last; an unskinned layout reads its list without them.
constexpr InputElementDesc BlendIndices(unsigned stride)
{
    // The blend indices start right after the unskinned vertex and the weights 16 bytes later. For
    // a textured vertex (60 bytes), the indices sit at byte 60, the weights at 76, and the vertex
    // ends at 92.
    return {"BLENDINDICES", 0, InputFormat::R32G32B32A32_UINT, 0, stride, PerVertex, 0};
}
constexpr InputElementDesc BlendWeights(unsigned stride)
{
    return {"BLENDWEIGHTS", 0, InputFormat::R32G32B32A32_FLOAT, 0, stride + 16, PerVertex, 0};
}

constexpr InputElementDesc UntexturedElements[] = {
    {"POSITION", 0, Float3, 0, offsetof(VertexUntextured, Position), PerVertex, 0},
    {"NORMAL", 0, Float3, 0, offsetof(VertexUntextured, Normal), PerVertex, 0},
    {"TANGENT", 0, Float3, 0, offsetof(VertexUntextured, Tangent), PerVertex, 0},
    {"BINORMAL", 0, Float3, 0, offsetof(VertexUntextured, Binormal), PerVertex, 0},
    BlendIndices(sizeof(VertexUntextured)),
    BlendWeights(sizeof(VertexUntextured)),
};

constexpr InputElementDesc TexturedElements[] = {
    {"POSITION", 0, Float3, 0, offsetof(VertexTextured, Position), PerVertex, 0},
    {"NORMAL", 0, Float3, 0, offsetof(VertexTextured, Normal), PerVertex, 0},
    {"TEXCOORD", 0, Float2, 0, offsetof(VertexTextured, TexCoord), PerVertex, 0},
    {"TANGENT", 0, Float3, 0, offsetof(VertexTextured, Tangent), PerVertex, 0},
    {"BINORMAL", 0, Float3, 0, offsetof(VertexTextured, Binormal), PerVertex, 0},
    BlendIndices(sizeof(VertexTextured)),
    BlendWeights(sizeof(VertexTextured)),
};

constexpr InputElementDesc LightMappedElements[] = {
    {"POSITION", 0, Float3, 0, offsetof(VertexLightMapped, Position), PerVertex, 0},
    {"NORMAL", 0, Float3, 0, offsetof(VertexLightMapped, Normal), PerVertex, 0},
    {"TEXCOORD", 0, Float2, 0, offsetof(VertexLightMapped, TexCoord), PerVertex, 0},
    {"TEXCOORD", 1, Float2, 0, offsetof(VertexLightMapped, LightMapCoord), PerVertex, 0},
    {"TANGENT", 0, Float3, 0, offsetof(VertexLightMapped, Tangent), PerVertex, 0},
    {"BINORMAL", 0, Float3, 0, offsetof(VertexLightMapped, Binormal), PerVertex, 0},
    BlendIndices(sizeof(VertexLightMapped)),
    BlendWeights(sizeof(VertexLightMapped)),
};

struct LayoutInfo
{
    const InputElementDesc* elements;
    unsigned unskinnedCount;
    unsigned stride;
};

// Drops the two trailing blend elements from the count: TexturedElements holds 7 entries, so the
// unskinned textured layout reads 5.
constexpr unsigned CountOf(unsigned total)
{
    return total - 2;
}

constexpr LayoutInfo Layouts[3] = {
    {UntexturedElements, CountOf(sizeof(UntexturedElements) / sizeof(InputElementDesc)), sizeof(VertexUntextured)},
    {TexturedElements, CountOf(sizeof(TexturedElements) / sizeof(InputElementDesc)), sizeof(VertexTextured)},
    {LightMappedElements, CountOf(sizeof(LightMappedElements) / sizeof(InputElementDesc)), sizeof(VertexLightMapped)},
};

const LayoutInfo& InfoOf(VertexLayout layout)
{
    // The modulo folds the skinned values onto their unskinned entries: SkinnedTextured (4) reads
    // entry 1.
    return Layouts[static_cast<int>(layout) % 3];
}
} // namespace

namespace VertexLayouts
{
unsigned Stride(VertexLayout layout)
{
    // LightMapped gives 68 bytes and SkinnedLightMapped gives 68 + 32 = 100.
    return InfoOf(layout).stride + (IsSkinned(layout) ? sizeof(BlendData) : 0);
}

const InputElementDesc* Elements(VertexLayout layout, unsigned* count)
{
    const LayoutInfo& info = InfoOf(layout);
    *count = info.unskinnedCount + (IsSkinned(layout) ? 2 : 0);
    return info.elements;
}

bool IsSkinned(VertexLayout layout)
{
    // Only values 3 and above count as skinned.
    return static_cast<int>(layout) >= 3;
}

VertexLayout Skinned(VertexLayout layout)
{
    // Adds 3 to an unskinned value: Textured (1) becomes SkinnedTextured (4).
    return IsSkinned(layout) ? layout : static_cast<VertexLayout>(static_cast<int>(layout) + 3);
}

bool FromStride(unsigned stride, VertexLayout* layout)
{
    // The six strides are all distinct, so at most one layout matches a stride.
    for (int i = 0; i < VertexLayoutCount; ++i)
    {
        if (Stride(static_cast<VertexLayout>(i)) == stride)
        {
            *layout = static_cast<VertexLayout>(i);
            return true;
        }
    }
    return false;
}
} // namespace VertexLayouts
