// Internals of the GPU device shared by the files its one class is split into (life cycle and
// bindings, resources, views, states, draw-time caches, transfers): the GL shadow state and
// caches, the Direct3D-to-GL conversions, and subresource arithmetic. Only platform/gpu
// includes it.
#pragma once

#include "platform/gpu/Device.h"
#include "platform/gpu/LayerAtlas.h"
#include "platform/gpu/MipGenerator.h"
#include "platform/gpu/TexelComparer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

namespace gpu
{
namespace detail
{
constexpr GLuint kUnknownName = 0xFFFFFFFFu;
constexpr uint64_t kUnknownState = ~0ull;

bool IsLayeredTarget(GLenum target);
GLenum ToGl(Blend b);
GLenum ToGl(BlendOp op);
GLenum ToGl(Comparison c);
GLenum ToGl(StencilOp op);
GLenum ToGl(AddressMode a);
GLenum ToGl(PrimitiveTopology t);
bool FiltersLinearly(const SamplerDesc& d);

// Texture parameters matching Direct3D's default sampler, used when no sampler object is bound;
// integer and stencil reads need point filtering to be complete in GL.
void SetDefaultSampling(GLuint texture, bool pointOnly);

// Around a GL call whose error the layer reads back itself: clears the error flag before, and
// keeps the expected refusal out of the record of GL errors.
class CheckedGlCall
{
public:
    CheckedGlCall();
    ~CheckedGlCall();
    CheckedGlCall(const CheckedGlCall&) = delete;
    CheckedGlCall& operator=(const CheckedGlCall&) = delete;
    GLenum Error() const { return glGetError(); }
};

uint32_t MipExtent(uint32_t size, uint32_t level);

// The extent of one subresource: x, y, and the z range (depth slices, or the array slice).
struct Region
{
    uint32_t level = 0, x = 0, y = 0, z = 0, width = 1, height = 1, depth = 1;
};

uint32_t SubresourceCount(const Resource* r);
Region SubresourceRegion(const Resource* r, uint32_t subresource);
// Applies a box (in the subresource's texels) to a region; false when the box leaves it.
bool ApplyBox(Region* region, const Box* box, bool arrayOnY, bool arrayOnZ);
} // namespace detail

struct Device::Impl
{
    // What GL holds now (detail::kUnknownName: not known, the next use sets it).
    GLuint drawFramebuffer = detail::kUnknownName;
    GLuint program = detail::kUnknownName;
    GLuint vertexArray = detail::kUnknownName;
    GLuint textures[kMaxShaderResources];
    GLuint samplers[kMaxSamplers];
    GLuint uniformBuffers[kMaxConstantBuffers];
    uint32_t samplerEnd = 0;
    uint32_t clipDistances = 0xFFFFFFFFu;
    uint64_t blendState = detail::kUnknownState; // id of the applied state object, 0 for the defaults
    uint64_t depthStencilState = detail::kUnknownState;
    uint64_t rasterizerState = detail::kUnknownState;
    float blendFactor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    uint32_t stencilRef = 0xFFFFFFFFu;
    bool viewportsKnown = false; // GL holds the first m_viewportCount of m_viewports

    std::map<std::array<uint64_t, kMaxRenderTargets + 1>, GLuint> framebuffers;
    struct VertexArray
    {
        GLuint name = 0;
        uint64_t buffers[kMaxVertexBuffers] = {};
        uint32_t strides[kMaxVertexBuffers] = {};
        uint32_t offsets[kMaxVertexBuffers] = {};
        uint64_t indexBuffer = 0;
    };
    std::unordered_map<uint64_t, VertexArray> vertexArrays;
    GLuint emptyFramebuffer = 0;
    GLint maxTextureSize = 0, max3DTextureSize = 0, maxArrayLayers = 0;
    detail::LayerAtlas atlas;
    detail::MipGenerator mips;
    detail::TexelComparer compare;

    void Forget()
    {
        drawFramebuffer = program = vertexArray = detail::kUnknownName;
        std::fill(std::begin(textures), std::end(textures), detail::kUnknownName);
        std::fill(std::begin(samplers), std::end(samplers), detail::kUnknownName);
        std::fill(std::begin(uniformBuffers), std::end(uniformBuffers), detail::kUnknownName);
        blendState = depthStencilState = rasterizerState = detail::kUnknownState;
        std::fill(std::begin(blendFactor), std::end(blendFactor), -1.0f);
        stencilRef = 0xFFFFFFFFu;
        clipDistances = 0xFFFFFFFFu;
        viewportsKnown = false;
    }
};
} // namespace gpu
