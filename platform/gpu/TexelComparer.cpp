/*
 * Finds where two textures differ on the GPU. Compare draws one full-screen triangle into an R8
 * texture with one texel per 4x4 block; its shader fetches the block's 16 texels from both
 * textures and writes a mark where any bits differ. The mark map is read back and scanned on the
 * CPU for a bounding rectangle. Programs, framebuffer and vertex array are made on the first
 * Compare, and the mark texture again whenever the block grid changes size. Release deletes them
 * all, so the next Compare starts over.
 */
#include "platform/gpu/TexelComparer.h"

#include "platform/gpu/GlslProgram.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <utility>

namespace gpu
{
namespace detail
{
namespace
{
// Texels compare as unsigned words, so equal means the same bits whatever they encode. Blocks
// at the right and bottom edges stop at the texture's size.
const char* const kPixel = R"(
layout(location = 0) uniform ivec2 size;
layout(location = 0) out vec4 mark;
void main()
{
    ivec2 base = ivec2(gl_FragCoord.xy) * 4;
    bool differs = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            ivec2 p = min(base + ivec2(x, y), size - 1);
            differs = differs || any(notEqual(floatBitsToUint(Fetch(a, p)), floatBitsToUint(Fetch(b, p))));
        }
    mark = vec4(differs ? 1.0 : 0.0);
}
)";

// Goes in front of kPixel, since #version must come first; it supplies the samplers a and b and
// the Fetch that kPixel calls.
const char* const kFetch2D = R"(#version 450
layout(binding = 0) uniform sampler2D a;
layout(binding = 1) uniform sampler2D b;
vec4 Fetch(sampler2D s, ivec2 p) { return texelFetch(s, p, 0); }
)";

// The same for array textures: Fetch always reads layer 0.
const char* const kFetchArray = R"(#version 450
layout(binding = 0) uniform sampler2DArray a;
layout(binding = 1) uniform sampler2DArray b;
vec4 Fetch(sampler2DArray s, ivec2 p) { return texelFetch(s, ivec3(p, 0), 0); }
)";
} // namespace

bool TexelComparer::Init(Device* device)
{
    // Set before linking, so a program that fails to link is not linked again on every Compare;
    // only Release clears it.
    m_tried = true;
    std::string log;
    m_programs[0] = LinkGlslProgram(device, kFullScreenVertex, nullptr, (std::string(kFetch2D) + kPixel).c_str(), &log);
    m_programs[1] =
        LinkGlslProgram(device, kFullScreenVertex, nullptr, (std::string(kFetchArray) + kPixel).c_str(), &log);
    glCreateFramebuffers(1, &m_framebuffer);
    glCreateVertexArrays(1, &m_vertexArray);
    return m_programs[0] && m_programs[1];
}

bool TexelComparer::Compare(Device* device, uint32_t a, uint32_t aTarget, uint32_t b, uint32_t bTarget, uint32_t width,
                            uint32_t height, Rect* differing)
{
    // Both textures must share one target, 2D or 2D array, and the area must not be empty.
    if (aTarget != bTarget || (aTarget != GL_TEXTURE_2D && aTarget != GL_TEXTURE_2D_ARRAY) || width == 0 ||
        height == 0 || !differing)
        return false;
    if (!m_tried)
        Init(device);
    const GLuint program = m_programs[aTarget == GL_TEXTURE_2D_ARRAY ? 1 : 0];
    if (!program)
        return false;
    // Blocks round up: a width of 10 gives 3 blocks, and the shader clamps the third block's
    // texels 8 to 11 to texel 9.
    const uint32_t wide = (width + Block - 1) / Block, high = (height + Block - 1) / Block;
    if (wide != m_blocksWide || high != m_blocksHigh)
    {
        if (m_blocks)
            glDeleteTextures(1, &m_blocks);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_blocks);
        glTextureStorage2D(m_blocks, 1, GL_R8, static_cast<GLsizei>(wide), static_cast<GLsizei>(high));
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_blocks, 0);
        glNamedFramebufferDrawBuffer(m_framebuffer, GL_COLOR_ATTACHMENT0);
        m_blocksWide = wide;
        m_blocksHigh = high;
        m_map.resize(size_t(wide) * high);
    }
    glUseProgram(program);
    // Location 0 is size in kPixel, the bound its clamp uses.
    glProgramUniform2i(program, 0, static_cast<GLint>(width), static_cast<GLint>(height));
    glBindVertexArray(m_vertexArray);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    glBindTextureUnit(0, a);
    glBindTextureUnit(1, b);
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    SetFullScreenPassState(false);
    // A viewport of one pixel per block makes gl_FragCoord the block's coordinates.
    glViewportIndexedf(0, 0, 0, static_cast<float>(wide), static_cast<float>(high));
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // Rows of wide bytes need not be a multiple of 4 (wide 3 is not), so packing alignment goes to
    // 1 for the read and then back to the caller's value.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(m_blocks, 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(m_map.size()), m_map.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);

    // Starting at left = wide and right = 0 leaves right <= left when no row holds a mark, which
    // reports the empty rectangle.
    uint32_t left = wide, top = high, right = 0, bottom = 0;
    for (uint32_t y = 0; y < high; ++y)
    {
        const uint8_t* row = &m_map[size_t(y) * wide];
        const uint8_t* first = std::find_if(row, row + wide, [](uint8_t m) { return m != 0; });
        if (first == row + wide)
            continue;
        // base() of the reverse match points one past the last marked block, so right is
        // exclusive: the row 0,255,255,0 gives first 1 and last 3.
        const uint8_t* last =
            std::find_if(std::make_reverse_iterator(row + wide), std::make_reverse_iterator(row), [](uint8_t m) {
                return m != 0;
            }).base();
        left = std::min(left, static_cast<uint32_t>(first - row));
        right = std::max(right, static_cast<uint32_t>(last - row));
        top = std::min(top, y);
        bottom = y + 1;
    }
    // Blocks scale to texels and are cut at the texture's edge: with width 10, a right of 3 blocks
    // becomes 12, then 10.
    if (right <= left)
        *differing = Rect{0, 0, 0, 0};
    else
        *differing = Rect{static_cast<int32_t>(left * Block), static_cast<int32_t>(top * Block),
                          static_cast<int32_t>(std::min(right * Block, width)),
                          static_cast<int32_t>(std::min(bottom * Block, height))};
    return true;
}

void TexelComparer::Release()
{
    // GL skips the name 0 in deletes.
    for (uint32_t& program : m_programs)
        glDeleteProgram(std::exchange(program, 0u));
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteVertexArrays(1, &m_vertexArray);
    glDeleteTextures(1, &m_blocks);
    // With the names zeroed and m_tried cleared, the next Compare builds everything again.
    m_framebuffer = m_vertexArray = m_blocks = 0;
    m_blocksWide = m_blocksHigh = 0;
    m_tried = false;
}
} // namespace detail
} // namespace gpu
