#include "platform/gpu/MipGenerator.h"

#include "platform/gpu/GlslProgram.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>

namespace gpu
{
namespace detail
{
namespace
{
// Every slice of a level in one instanced draw: instance i draws into layer i, so a level costs
// one pass of the rasteriser however many slices the array has.
const char* const kVertexLayered = R"(#version 450
#extension GL_ARB_shader_viewport_layer_array : require
layout(location = 0) flat out int layer;
void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    gl_Layer = gl_InstanceID;
    layer = gl_InstanceID;
}
)";

// The level above is the only one the texture offers while a level is drawn (base and max
// level), so the level written is never one that is read.
const char* const kPixel2D = R"(#version 450
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec2 texel; // of the level drawn
layout(location = 0) out vec4 colour;
void main()
{
    colour = textureLod(source, gl_FragCoord.xy * texel, 0.0);
}
)";

const char* const kPixelArray = R"(#version 450
layout(binding = 0) uniform sampler2DArray source;
layout(location = 0) uniform int layer;
layout(location = 1) uniform vec2 texel; // of the level drawn
layout(location = 0) out vec4 colour;
void main()
{
    colour = textureLod(source, vec3(gl_FragCoord.xy * texel, float(layer)), 0.0);
}
)";

const char* const kPixelLayered = R"(#version 450
layout(binding = 0) uniform sampler2DArray source;
layout(location = 0) flat in int layer;
layout(location = 1) uniform vec2 texel; // of the level drawn
layout(location = 0) out vec4 colour;
void main()
{
    colour = textureLod(source, vec3(gl_FragCoord.xy * texel, float(layer)), 0.0);
}
)";

// Up to six levels in one dispatch. Each work group writes its own block of every level (span
// texels along each axis, fewer at the level's far edges), each texel the linear filter at its
// centre in the level above, exactly as the draws take it; the group's next level reads only
// the block it wrote before, so a barrier between levels is all the dispatch needs. Where the
// blocks tile the levels evenly (halvings), many groups share the rasteriser's threads; the
// small levels at the chain's end take one group that writes them whole. A group is one vector
// of eight invocations: llvmpipe sets up a stack for every vector of every group, which costs
// more than the texels a vector of a larger group would share.
const char* const kCompute = R"(
layout(local_size_x = 8) in;
layout(binding = 0) uniform SOURCE source;
layout(binding = 0) writeonly uniform IMAGE levels[6];
layout(location = 0) uniform int first;      // the level read for the first level written
layout(location = 1) uniform int count;      // levels written, 1 to 6
layout(location = 2) uniform vec2 texel[6];  // of each level written
layout(location = 8) uniform ivec2 span[6];  // of the block each group writes
layout(location = 14) uniform ivec2 size[6]; // of each level written
void main()
{
    int layer = int(gl_WorkGroupID.z);
    for (int k = 0; k < count; ++k)
    {
        ivec2 origin = ivec2(gl_WorkGroupID.xy) * span[k];
        ivec2 end = min(origin + span[k], size[k]);
        for (int y = origin.y; y < end.y; ++y)
        {
            for (int x = origin.x + int(gl_LocalInvocationID.x); x < end.x; x += 8)
            {
                ivec2 p = ivec2(x, y);
                vec2 uv = (vec2(p) + 0.5) * texel[k];
                imageStore(levels[k], COORD(p, layer), textureLod(source, COORD(uv, layer), float(first + k)));
            }
        }
        memoryBarrierImage();
        barrier();
    }
}
)";

const char* const kCompute2D = R"(#version 450
#define SOURCE sampler2D
#define IMAGE image2D
#define COORD(p, layer) (p)
)";

const char* const kComputeArray = R"(#version 450
#define SOURCE sampler2DArray
#define IMAGE image2DArray
#define COORD(p, layer) MakeCoord(p, layer)
ivec3 MakeCoord(ivec2 p, int layer) { return ivec3(p, layer); }
vec3 MakeCoord(vec2 uv, int layer) { return vec3(uv, float(layer)); }
)";

// Whether a vertex shader may choose the layer it draws into.
bool Layered()
{
    return epoxy_has_gl_extension("GL_ARB_shader_viewport_layer_array");
}

uint32_t Half(uint32_t size)
{
    return std::max(size / 2, 1u);
}
} // namespace

bool MipGenerator::Serves(uint32_t target, uint32_t glInternalFormat)
{
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_2D_ARRAY)
        return false;
    switch (glInternalFormat)
    {
    case GL_R32F:
    case GL_RG32F:
    case GL_RGBA32F:
    case GL_R16F:
    case GL_RG16F:
    case GL_RGBA16F: return true;
    default: return false;
    }
}

bool MipGenerator::Init(Device* device)
{
    m_tried = true;
    m_layered = Layered();
    std::string log;
    m_programs[0] = LinkGlslProgram(device, kFullScreenVertex, nullptr, kPixel2D, &log);
    m_programs[1] = m_layered ? LinkGlslProgram(device, kVertexLayered, nullptr, kPixelLayered, &log)
                              : LinkGlslProgram(device, kFullScreenVertex, nullptr, kPixelArray, &log);
    glCreateFramebuffers(1, &m_framebuffer);
    glCreateVertexArrays(1, &m_vertexArray);
    glCreateSamplers(2, m_samplers);
    for (GLuint sampler : m_samplers)
    {
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // The draws read the one level the texture offers; a dispatch picks each level by its lod.
    glSamplerParameteri(m_samplers[0], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m_samplers[1], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    return m_programs[0] && m_programs[1];
}

uint32_t MipGenerator::ComputeProgram(Device* device, bool array)
{
    // Linked at the first chain that takes a dispatch, as few textures do.
    const int i = array ? 1 : 0;
    if (m_computeTried[i])
        return m_computePrograms[i];
    m_computeTried[i] = true;
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_compute_shader"))
    {
        const std::string source = std::string(array ? kComputeArray : kCompute2D) + kCompute;
        std::string log;
        m_computePrograms[i] = LinkGlslComputeProgram(device, source.c_str(), &log);
    }
    return m_computePrograms[i];
}

bool MipGenerator::Computes(uint32_t glInternalFormat)
{
    // Image stores round to the nearest half where render targets truncate: the half formats
    // stay with the draws, whose results they must keep.
    return glInternalFormat == GL_R32F || glInternalFormat == GL_RG32F || glInternalFormat == GL_RGBA32F;
}

MipGenerator::Stage MipGenerator::PlanStage(const Chain& chain, uint32_t level) const
{
    Stage stage;
    stage.first = level;
    const uint32_t w = chain.widths[level - 1], h = chain.heights[level - 1];
    const uint32_t left = std::min<uint32_t>(chain.levels - level, kStageLevels);
    if (!m_dispatches || !Computes(chain.format))
        return stage;
    if (w * h >= kDrawnTexels)
        return stage;
    if (w * h <= kWholeLevelTexels)
    {
        // One group writes every texel of the chain's small end, whatever the sizes.
        stage.count = left;
        for (uint32_t k = 0; k < left; ++k)
        {
            stage.spanX[k] = chain.widths[level + k];
            stage.spanY[k] = chain.heights[level + k];
        }
        return stage;
    }
    // Halvings: blocks of 2^count texels of the level read tile every level written.
    uint32_t count = 0;
    while (count < left && (w >> count) % 2 == 0 && (h >> count) % 2 == 0)
        ++count;
    stage.count = count;
    if (count == 0)
        return stage;
    stage.groupsX = w >> count;
    stage.groupsY = h >> count;
    for (uint32_t k = 0; k < count; ++k)
        stage.spanX[k] = stage.spanY[k] = 1u << (count - 1 - k);
    return stage;
}

void MipGenerator::Dispatch(const Chain& chain, const Stage& stage, uint32_t program)
{
    glUseProgram(program);
    glBindSampler(0, m_samplers[1]);
    glTextureParameteri(chain.texture, GL_TEXTURE_BASE_LEVEL, 0);
    glTextureParameteri(chain.texture, GL_TEXTURE_MAX_LEVEL, 1000);
    glProgramUniform1i(program, 0, static_cast<GLint>(stage.first - 1));
    glProgramUniform1i(program, 1, static_cast<GLint>(stage.count));
    for (uint32_t k = 0; k < stage.count; ++k)
    {
        const uint32_t level = stage.first + k;
        const GLint index = static_cast<GLint>(k);
        glBindImageTexture(k, chain.texture, static_cast<GLint>(level), GL_TRUE, 0, GL_WRITE_ONLY, chain.format);
        glProgramUniform2f(program, 2 + index, 1.0f / static_cast<float>(chain.widths[level]),
                           1.0f / static_cast<float>(chain.heights[level]));
        glProgramUniform2i(program, 8 + index, static_cast<GLint>(stage.spanX[k]), static_cast<GLint>(stage.spanY[k]));
        glProgramUniform2i(program, 14 + index, static_cast<GLint>(chain.widths[level]),
                           static_cast<GLint>(chain.heights[level]));
    }
    // What the draws before rendered, and what the dispatch stores for the stages and readers
    // after it, seen by each.
    const GLbitfield seen = GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                            GL_FRAMEBUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT;
    glMemoryBarrier(seen);
    glDispatchCompute(stage.groupsX, stage.groupsY, chain.layers);
    glMemoryBarrier(seen);
    for (uint32_t k = 0; k < stage.count; ++k)
        glBindImageTexture(k, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, chain.format);
}

void MipGenerator::SetDrawState(bool scissor)
{
    glBindVertexArray(m_vertexArray);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    glNamedFramebufferDrawBuffer(m_framebuffer, GL_COLOR_ATTACHMENT0);
    SetFullScreenPassState(scissor);
}

void MipGenerator::Draw(const Chain& chain, uint32_t level)
{
    const bool layered = chain.array && m_layered;
    const GLuint program = m_programs[chain.array ? 1 : 0];
    const GLint read = static_cast<GLint>(level) - 1;
    const uint32_t w = chain.widths[level], h = chain.heights[level];
    glUseProgram(program);
    glBindSampler(0, m_samplers[0]);
    glTextureParameteri(chain.texture, GL_TEXTURE_BASE_LEVEL, read);
    glTextureParameteri(chain.texture, GL_TEXTURE_MAX_LEVEL, read);
    glViewportIndexedf(0, 0, 0, static_cast<float>(w), static_cast<float>(h));
    glProgramUniform2f(program, 1, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
    if (layered)
    {
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, chain.texture, static_cast<GLint>(level));
        glDrawArraysInstanced(GL_TRIANGLES, 0, 3, static_cast<GLsizei>(chain.layers));
        return;
    }
    for (GLint layer = 0; layer < static_cast<GLint>(chain.layers); ++layer)
    {
        if (chain.array)
        {
            glNamedFramebufferTextureLayer(m_framebuffer, GL_COLOR_ATTACHMENT0, chain.texture,
                                           static_cast<GLint>(level), layer);
            glProgramUniform1i(program, 0, layer);
        }
        else
            glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, chain.texture, static_cast<GLint>(level));
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

bool MipGenerator::Generate(Device* device, uint32_t texture, uint32_t target, uint32_t glInternalFormat,
                            const Rect* region)
{
    if (!Serves(target, glInternalFormat))
        return false;
    if (!m_tried)
        Init(device);
    if (!m_programs[0] || !m_programs[1])
        return false;
    // A texture view counts its own levels and layers.
    GLint levels = 0, width = 0, height = 0, layers = 1, viewLevels = 0, viewLayers = 0;
    glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    glGetTextureParameteriv(texture, GL_TEXTURE_VIEW_NUM_LEVELS, &viewLevels);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &height);
    if (target == GL_TEXTURE_2D_ARRAY)
    {
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_DEPTH, &layers);
        glGetTextureParameteriv(texture, GL_TEXTURE_VIEW_NUM_LAYERS, &viewLayers);
    }
    levels = viewLevels > 0 ? viewLevels : levels;
    layers = viewLayers > 0 ? viewLayers : layers;
    if (levels < 2 || width < 1 || height < 1 || layers < 1)
        return levels >= 1; // a single level has nothing below it

    Chain chain;
    chain.texture = texture;
    chain.format = glInternalFormat;
    chain.array = target == GL_TEXTURE_2D_ARRAY;
    chain.layers = static_cast<uint32_t>(layers);
    chain.levels = std::min<uint32_t>(static_cast<uint32_t>(levels), kMaxLevels);
    chain.widths[0] = static_cast<uint32_t>(width);
    chain.heights[0] = static_cast<uint32_t>(height);
    for (uint32_t level = 1; level < chain.levels; ++level)
    {
        chain.widths[level] = Half(chain.widths[level - 1]);
        chain.heights[level] = Half(chain.heights[level - 1]);
    }

    glBindTextureUnit(0, texture);
    bool drawing = false;
    // The part of each level that reads the region: a texel's filter reads the two texels above
    // it in each direction (three where a level of odd size halves), which a margin of one on
    // each side holds. Dispatches make their levels whole.
    Rect part = region ? *region : Rect{};
    const auto halve = [&part](uint32_t w, uint32_t h) {
        part.left = std::max(0, part.left / 2 - 1);
        part.top = std::max(0, part.top / 2 - 1);
        part.right = std::min(static_cast<int32_t>(w), (part.right + 1) / 2 + 1);
        part.bottom = std::min(static_cast<int32_t>(h), (part.bottom + 1) / 2 + 1);
    };
    for (uint32_t level = 1; level < chain.levels;)
    {
        const Stage stage = PlanStage(chain, level);
        const uint32_t program = stage.count > 0 ? ComputeProgram(device, chain.array) : 0;
        if (program)
        {
            Dispatch(chain, stage, program);
            for (uint32_t k = 0; k < stage.count; ++k)
                halve(chain.widths[level + k], chain.heights[level + k]);
            level += stage.count;
            continue;
        }
        if (!drawing)
            SetDrawState(region != nullptr);
        drawing = true;
        halve(chain.widths[level], chain.heights[level]);
        if (region)
            glScissorIndexed(0, part.left, part.top, std::max(0, part.right - part.left),
                             std::max(0, part.bottom - part.top));
        Draw(chain, level);
        ++level;
    }
    glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    glTextureParameteri(texture, GL_TEXTURE_BASE_LEVEL, 0);
    glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, 1000);
    glBindSampler(0, 0);
    return true;
}

void MipGenerator::Release()
{
    for (uint32_t& program : m_programs)
    {
        if (program)
            glDeleteProgram(program);
        program = 0;
    }
    if (m_framebuffer)
        glDeleteFramebuffers(1, &m_framebuffer);
    if (m_vertexArray)
        glDeleteVertexArrays(1, &m_vertexArray);
    for (uint32_t& program : m_computePrograms)
    {
        if (program)
            glDeleteProgram(program);
        program = 0;
    }
    if (m_samplers[0])
        glDeleteSamplers(2, m_samplers);
    m_framebuffer = m_vertexArray = m_samplers[0] = m_samplers[1] = 0;
    m_tried = m_computeTried[0] = m_computeTried[1] = false;
}
} // namespace detail
} // namespace gpu
