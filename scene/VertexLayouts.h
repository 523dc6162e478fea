// The six vertex layouts of imported meshes: untextured (52 bytes), textured (60) and
// light-mapped (68), each also skinned (+32: four bone indices and four weights appended after
// the whole unskinned vertex). Every element sits in slot 0, per vertex; every unskinned vertex
// ends with 4 bytes no element reads. The structs give the byte layout the element lists
// describe, and the strides are checked here at compile time.
#pragma once

#include "core/effect/InputElementDesc.h"
#include "core/math/Vec3.h"

#include <cstddef>
#include <cstdint>

enum class VertexLayout : int
{
    Untextured = 0,
    Textured = 1,
    LightMapped = 2,
    SkinnedUntextured = 3,
    SkinnedTextured = 4,
    SkinnedLightMapped = 5,
};

constexpr int VertexLayoutCount = 6;

struct VertexUntextured
{
    Vec3 Position;
    Vec3 Normal;
    Vec3 Tangent;
    Vec3 Binormal;
    uint32_t Unused;
};

struct VertexTextured
{
    Vec3 Position;
    Vec3 Normal;
    float TexCoord[2];
    Vec3 Tangent;
    Vec3 Binormal;
    uint32_t Unused;
};

struct VertexLightMapped
{
    Vec3 Position;
    Vec3 Normal;
    float TexCoord[2];
    float LightMapCoord[2];
    Vec3 Tangent;
    Vec3 Binormal;
    uint32_t Unused;
};

// What a skinned vertex carries after its unskinned part: up to four bones (index into the
// model's bones array; 0 with weight 0 for an empty slot) and their weights, not normalised.
struct BlendData
{
    uint32_t BoneIndices[4];
    float Weights[4];
};

template <typename Base>
struct SkinnedVertex
{
    Base Vertex;
    BlendData Blend;
};

static_assert(sizeof(VertexUntextured) == 52, "untextured vertices are 52 bytes");
static_assert(sizeof(VertexTextured) == 60, "textured vertices are 60 bytes");
static_assert(sizeof(VertexLightMapped) == 68, "light-mapped vertices are 68 bytes");
static_assert(sizeof(BlendData) == 32, "skinning appends 32 bytes");
static_assert(sizeof(SkinnedVertex<VertexUntextured>) == 84, "skinned untextured vertices are 84 bytes");
static_assert(sizeof(SkinnedVertex<VertexTextured>) == 92, "skinned textured vertices are 92 bytes");
static_assert(sizeof(SkinnedVertex<VertexLightMapped>) == 100, "skinned light-mapped vertices are 100 bytes");
static_assert(offsetof(VertexTextured, Tangent) == 32 && offsetof(VertexLightMapped, Tangent) == 40,
              "tangents follow the texture coordinates");

namespace VertexLayouts
{
// Bytes per vertex of the layout.
unsigned Stride(VertexLayout layout);
// The element list of the layout (count out), in the order the materials build their input
// layouts from.
const InputElementDesc* Elements(VertexLayout layout, unsigned* count);
bool IsSkinned(VertexLayout layout);
// The skinned form of an unskinned layout (a skinned one is returned as it is).
VertexLayout Skinned(VertexLayout layout);
// The layout of a stride (52, 60, 68, 84, 92 or 100); false for any other stride.
bool FromStride(unsigned stride, VertexLayout* layout);
} // namespace VertexLayouts
