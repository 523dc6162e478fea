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
// One triangle over the viewport from the vertex index alone.
const char* const kVertex = R"(#version 450
void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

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
    m_programs[0] = LinkGlslProgram(device, kVertex, nullptr, kPixel2D, &log);
    m_programs[1] = m_layered ? LinkGlslProgram(device, kVertexLayered, nullptr, kPixelLayered, &log)
                              : LinkGlslProgram(device, kVertex, nullptr, kPixelArray, &log);
    glCreateFramebuffers(1, &m_framebuffer);
    glCreateVertexArrays(1, &m_vertexArray);
    glCreateSamplers(1, &m_sampler);
    glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return m_programs[0] && m_programs[1];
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

    const bool array = target == GL_TEXTURE_2D_ARRAY;
    const bool layered = array && m_layered;
    const GLuint program = m_programs[array ? 1 : 0];
    glUseProgram(program);
    glBindVertexArray(m_vertexArray);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    glNamedFramebufferDrawBuffer(m_framebuffer, GL_COLOR_ATTACHMENT0);
    glBindTextureUnit(0, texture);
    glBindSampler(0, m_sampler);
    for (GLuint i = 0; i < 8; ++i)
        glDisablei(GL_BLEND, i);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    if (region)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (GLenum d = 0; d < 8; ++d)
        glDisable(GL_CLIP_DISTANCE0 + d);

    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    Rect part = region ? *region : Rect{};
    for (GLint level = 1; level < levels; ++level)
    {
        w = Half(w);
        h = Half(h);
        if (region)
        {
            // A texel's filter reads the two texels above it in each direction (three where a
            // level of odd size halves): a margin of one on each side holds them all.
            part.left = std::max(0, part.left / 2 - 1);
            part.top = std::max(0, part.top / 2 - 1);
            part.right = std::min(static_cast<int32_t>(w), (part.right + 1) / 2 + 1);
            part.bottom = std::min(static_cast<int32_t>(h), (part.bottom + 1) / 2 + 1);
            glScissorIndexed(0, part.left, part.top, std::max(0, part.right - part.left),
                             std::max(0, part.bottom - part.top));
        }
        glTextureParameteri(texture, GL_TEXTURE_BASE_LEVEL, level - 1);
        glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, level - 1);
        glViewportIndexedf(0, 0, 0, static_cast<float>(w), static_cast<float>(h));
        glProgramUniform2f(program, 1, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
        if (layered)
        {
            glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, texture, level);
            glDrawArraysInstanced(GL_TRIANGLES, 0, 3, layers);
            continue;
        }
        for (GLint layer = 0; layer < layers; ++layer)
        {
            if (array)
            {
                glNamedFramebufferTextureLayer(m_framebuffer, GL_COLOR_ATTACHMENT0, texture, level, layer);
                glProgramUniform1i(program, 0, layer);
            }
            else
                glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, texture, level);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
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
    if (m_sampler)
        glDeleteSamplers(1, &m_sampler);
    m_framebuffer = m_vertexArray = m_sampler = 0;
    m_tried = false;
}
} // namespace detail
} // namespace gpu
