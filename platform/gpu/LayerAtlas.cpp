#include "platform/gpu/LayerAtlas.h"

#include "platform/gpu/DeviceGl.h"
#include "platform/gpu/FormatInfo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace gpu::detail
{
namespace
{
// Uniform locations of the hooks, far above what the generated programs use.
constexpr GLint kAtlasLocation = 1000;     // ivec4: tiles per row (0: atlas off), tile width, tile height
constexpr GLint kAtlasMapLocation = 1001;  // vec4: viewport scale (x, y) and offset (x, y) into tile 0
constexpr GLint kAtlasStepLocation = 1002; // vec2: clip-space step from one tile to the next (x, y)
// Auto mode serves slices that fit one bin of the rasteriser.
constexpr uint32_t kTileSize = 64;

const char* const kGeometryHook = R"(
layout(location = 1000) uniform ivec4 vesk_Atlas;
layout(location = 1001) uniform vec4 vesk_AtlasMap;
layout(location = 1002) uniform vec2 vesk_AtlasStep;
out float gl_ClipDistance[4];
void vesk_EmitVertex()
{
    // The slice's viewport bounds every vertex (the clip volume's own sides, so the layered
    // path clips as before); in the atlas they keep a primitive inside its tile.
    vec4 p = gl_Position;
    gl_ClipDistance[0] = p.w + p.x;
    gl_ClipDistance[1] = p.w - p.x;
    gl_ClipDistance[2] = p.w + p.y;
    gl_ClipDistance[3] = p.w - p.y;
    if (vesk_Atlas.x > 0)
    {
        vec2 tile = vec2(gl_Layer % vesk_Atlas.x, gl_Layer / vesk_Atlas.x);
        gl_Position.xy = p.xy * vesk_AtlasMap.xy + p.w * (vesk_AtlasMap.zw + tile * vesk_AtlasStep);
    }
    EmitVertex();
}
)";

const char* const kPixelHook = R"(
layout(location = 1000) uniform ivec4 vesk_Atlas;
vec4 vesk_FragCoord()
{
    vec4 c = gl_FragCoord;
    if (vesk_Atlas.x > 0)
        c.xy -= floor(c.xy / vec2(vesk_Atlas.yz)) * vec2(vesk_Atlas.yz);
    return c;
}
)";

// llvmpipe maps the file of a memory object handed to it where the file opens with the header
// its own allocations write: the mapped size, the data's offset into it (kept again in the 8
// bytes before the data, where it looks when it unmaps) and the first 16 bytes of the SHA-1 of
// its name, "llvmpipe".
struct SharedMemoryHeader
{
    uint64_t size;
    uint64_t offset;
    uint8_t driver[16];
};
constexpr uint8_t kDriverHash[16] = {0x6c, 0xb9, 0xee, 0x07, 0x4a, 0x0b, 0xad, 0x7b,
                                     0x01, 0x2e, 0x1b, 0xe9, 0x69, 0x7e, 0x53, 0x0f};
constexpr uint64_t kSharedDataOffset = 4096; // a page: the data lines up as the driver's own do

LayerAtlas::SharedMemoryFault g_fault = LayerAtlas::SharedMemoryFault::None;

// A memory object over `bytes` of zeroed memory, or 0.
GLuint CreateSharedMemory(uint64_t bytes)
{
    using Fault = LayerAtlas::SharedMemoryFault;
    const int fd = memfd_create("vesk-volume", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    SharedMemoryHeader header{kSharedDataOffset + bytes, kSharedDataOffset, {}};
    std::memcpy(header.driver, kDriverHash, sizeof header.driver);
    if (g_fault == Fault::Header)
        header.driver[0] ^= 0xFF;
    const uint64_t offset = kSharedDataOffset;
    if (ftruncate(fd, static_cast<off_t>(header.size)) != 0 ||
        pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        pwrite(fd, &offset, sizeof offset, kSharedDataOffset - sizeof offset) != static_cast<ssize_t>(sizeof offset))
    {
        close(fd);
        return 0;
    }
    // The file is ours until an import the GL accepts: it owns the file from then on (a driver
    // that cannot map it closes it itself, and the storage made from it fails).
    GLuint memory = 0;
    glCreateMemoryObjectsEXT(1, &memory);
    if (g_fault == Fault::NoObject)
        glDeleteMemoryObjectsEXT(1, &memory);
    if (memory == 0 || !glIsMemoryObjectEXT(memory))
    {
        close(fd);
        return 0;
    }
    const GLenum handleType = g_fault == Fault::ImportError ? GL_NONE : GL_HANDLE_TYPE_OPAQUE_FD_EXT;
    GLenum refused = GL_NO_ERROR;
    {
        CheckedGlCall import;
        glImportMemoryFdEXT(memory, header.size, handleType, fd);
        refused = import.Error();
    }
    if (refused != GL_NO_ERROR)
    {
        glDeleteMemoryObjectsEXT(1, &memory);
        close(fd);
        return 0;
    }
    return memory;
}

// Whether a texture got its immutable storage (a memory object the driver refused leaves none).
bool HasStorage(GLuint texture)
{
    GLint immutable = GL_FALSE;
    glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    return immutable == GL_TRUE;
}

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Occurrences of a whole identifier.
size_t FindName(const std::string& text, const std::string& name, size_t from)
{
    for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1))
    {
        const bool before = at > 0 && IsNameChar(text[at - 1]);
        const bool after = at + name.size() < text.size() && IsNameChar(text[at + name.size()]);
        if (!before && !after)
            return at;
    }
    return std::string::npos;
}

void ReplaceNames(std::string* text, const std::string& name, const std::string& with)
{
    for (size_t at = FindName(*text, name, 0); at != std::string::npos; at = FindName(*text, name, at + with.size()))
        text->replace(at, name.size(), with);
}

// After the leading preprocessor lines (#version, #extension), where declarations may start.
size_t DeclarationStart(const std::string& text)
{
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const size_t first = text.find_first_not_of(" \t", at);
        if (first == std::string::npos || first >= end || text[first] != '#')
            break;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return at;
}
} // namespace

bool LayerAtlas::AddHooks(std::string* geometry, std::string* pixel)
{
    if (!geometry || FindName(*geometry, "gl_Layer", 0) == std::string::npos ||
        FindName(*geometry, "EmitVertex", 0) == std::string::npos)
        return false;
    // Programs that clip, pick viewports or declare the per-vertex block themselves keep the
    // layered path.
    for (const char* own :
         {"gl_ClipDistance", "gl_CullDistance", "gl_ViewportIndex", "gl_PerVertex", "EmitStreamVertex", "vesk_Atlas"})
        if (FindName(*geometry, own, 0) != std::string::npos)
            return false;
    if (pixel && FindName(*pixel, "gl_FragCoord", 0) != std::string::npos)
    {
        // A redeclared gl_FragCoord would need its layout kept; those programs keep the layered path.
        const size_t at = FindName(*pixel, "gl_FragCoord", 0);
        const size_t lineStart = pixel->rfind('\n', at);
        const std::string line = pixel->substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                               at - (lineStart == std::string::npos ? 0 : lineStart + 1));
        if (line.find(" in ") != std::string::npos || line.rfind("in ", 0) == 0)
            return false;
        ReplaceNames(pixel, "gl_FragCoord", "vesk_FragCoord()");
        pixel->insert(DeclarationStart(*pixel), kPixelHook);
    }
    ReplaceNames(geometry, "EmitVertex", "vesk_EmitVertex");
    geometry->insert(DeclarationStart(*geometry), kGeometryHook);
    return true;
}

void LayerAtlas::SetSharedMemoryFault(SharedMemoryFault fault)
{
    g_fault = fault;
}

LayerAtlas::Mode LayerAtlas::ModeFromEnvironment()
{
    const char* value = std::getenv("VESK_LAYER_ATLAS");
    if (!value || !*value)
        return Mode::Auto;
    return std::strcmp(value, "0") == 0 ? Mode::Never : Mode::Always;
}

void LayerAtlas::Init(bool softwareRenderer, int32_t maxTextureSize)
{
    // The atlas buys parallel rasterisation with two copies per draw (none where it shares the
    // 3D texture's memory): it pays on a software renderer with more than one thread (llvmpipe's
    // count, as it reads it).
    const char* threads = std::getenv("LP_NUM_THREADS");
    const long count =
        threads && *threads ? std::strtol(threads, nullptr, 10) : long(std::thread::hardware_concurrency());
    m_pays = softwareRenderer && count > 1;
    m_maxTextureSize = maxTextureSize;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_sharing =
        renderer && std::strncmp(renderer, "llvmpipe", 8) == 0 && epoxy_has_gl_extension("GL_EXT_memory_object_fd");
    m_unsettled = false;
}

uint32_t LayerAtlas::MakeSharedStorage(uint32_t* texture, uint32_t internalFormat, uint32_t width, uint32_t height,
                                       uint32_t depth, uint32_t mipLevels, uint32_t bytesPerTexel) const
{
    const Mode mode = ModeFromEnvironment();
    if (!m_sharing || mode == Mode::Never || mipLevels != 1 || depth < 2 ||
        (mode == Mode::Auto && (!m_pays || width > kTileSize || height > kTileSize)))
        return 0;
    uint32_t columns = 0, rows = 0;
    if (!Fits(width, height, depth, &columns, &rows) || columns != 1)
        return 0;
    // Room for rows padded to 4 texels and 64 bytes and slices padded to 4 rows, as the driver
    // lays them out; the atlas checks that the texels line up before it shares them.
    const uint64_t rowBytes = (uint64_t((width + 3) / 4 * 4) * bytesPerTexel + 63) / 64 * 64;
    const GLuint memory = CreateSharedMemory(rowBytes * ((height + 3) / 4 * 4) * depth);
    if (!memory)
        return 0;
    glTextureStorageMem3DEXT(*texture, 1, internalFormat, width, height, depth, memory, 0);
    if (HasStorage(*texture))
        return memory;
    glDeleteMemoryObjectsEXT(1, &memory);
    glDeleteTextures(1, texture);
    glCreateTextures(GL_TEXTURE_3D, 1, texture);
    return 0;
}

void LayerAtlas::Settle(const Resource* touched)
{
    if (m_unsettled && touched && touched->GlMemory())
    {
        glFinish();
        m_unsettled = false;
    }
}

void LayerAtlas::Release()
{
    for (auto& entry : m_framebuffers)
        glDeleteFramebuffers(1, &entry.second);
    for (auto& entry : m_atlases)
        glDeleteTextures(1, &entry.second.texture);
    m_framebuffers.clear();
    m_atlases.clear();
    m_programs.clear();
}

bool LayerAtlas::Fits(uint32_t width, uint32_t height, uint32_t slices, uint32_t* columns, uint32_t* rows) const
{
    // One column of tiles where it fits: each tile's rows then lie next to each other as in
    // the 3D texture's slice, so a slice goes back in one block and the rasteriser writes a
    // tile's texels without striding across the others. Taller volumes go close to square
    // (64 slices of 512 x 512 make 8 x 8 tiles).
    const uint64_t max = static_cast<uint64_t>(m_maxTextureSize);
    if (uint64_t(slices) * height <= max)
    {
        *columns = 1;
        *rows = slices;
        return width <= max;
    }
    *columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(slices))));
    *rows = (slices + *columns - 1) / *columns;
    return uint64_t(*columns) * width <= max && uint64_t(*rows) * height <= max;
}

bool LayerAtlas::Serves(RenderTargetView* const* views, uint32_t count, bool depthBound, bool scissor,
                        uint32_t viewportCount, const Viewport& viewport) const
{
    const Mode mode = ModeFromEnvironment();
    if (mode == Mode::Never || (mode == Mode::Auto && !m_pays))
        return false;
    if (depthBound || scissor || viewportCount != 1)
        return false;
    uint32_t width = 0, height = 0, slices = 0;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderTargetView* v = views[i];
        if (!v)
            continue;
        const Resource* r = v->GetResource();
        if (!v->Layered() || r->Dimension() != ResourceDimension::Texture3D || v->SliceCount() < 2 ||
            v->FirstSlice() != 0)
            return false;
        const uint32_t level = v->ResourceFirstMip();
        const uint32_t w = MipExtent(r->Width(), level), h = MipExtent(r->Height(), level);
        if (any && (w != width || h != height || v->SliceCount() != slices))
            return false;
        width = w, height = h, slices = v->SliceCount(), any = true;
    }
    if (!any || (mode == Mode::Auto && (width > kTileSize || height > kTileSize)))
        return false;
    uint32_t columns = 0, rows = 0;
    if (!Fits(width, height, slices, &columns, &rows))
        return false;
    // A viewport reaching past the slice would draw into the neighbouring tiles.
    return viewport.topLeftX >= 0 && viewport.topLeftY >= 0 && viewport.width > 0 && viewport.height > 0 &&
           viewport.topLeftX + viewport.width <= float(width) && viewport.topLeftY + viewport.height <= float(height);
}

LayerAtlas::Atlas* LayerAtlas::AtlasFor(RenderTargetView* view)
{
    auto it = m_atlases.find(view->Id());
    if (it != m_atlases.end())
        return &it->second;
    const Resource* r = view->GetResource();
    Atlas atlas;
    atlas.width = MipExtent(r->Width(), view->ResourceFirstMip());
    atlas.height = MipExtent(r->Height(), view->ResourceFirstMip());
    atlas.slices = view->SliceCount();
    Fits(atlas.width, atlas.height, atlas.slices, &atlas.columns, &atlas.rows);
    const GLenum internalFormat = GetFormatInfo(view->ViewFormat())->glInternal;
    glCreateTextures(GL_TEXTURE_2D, 1, &atlas.texture);
    if (!ShareStorage(view, &atlas, internalFormat))
    {
        // A refused memory object may leave the name in a state of its own: start afresh.
        glDeleteTextures(1, &atlas.texture);
        glCreateTextures(GL_TEXTURE_2D, 1, &atlas.texture);
        glTextureStorage2D(atlas.texture, 1, internalFormat, atlas.columns * atlas.width, atlas.rows * atlas.height);
    }
    return &m_atlases.emplace(view->Id(), atlas).first->second;
}

bool LayerAtlas::ShareStorage(RenderTargetView* view, Atlas* atlas, uint32_t internalFormat)
{
    const Resource* r = view->GetResource();
    const FormatInfo* info = GetFormatInfo(view->ViewFormat());
    if (!r->GlMemory() || view->ResourceFirstMip() != 0 || atlas->columns != 1 || !info)
        return false;
    glTextureStorageMem2DEXT(atlas->texture, 1, internalFormat, atlas->width, atlas->rows * atlas->height,
                             r->GlMemory(), 0);
    if (!HasStorage(atlas->texture))
        return false;
    // Texels that must meet: the second row of the second slice (the row and slice strides) and
    // the last texel (the whole extent). Each is written through the atlas and read through the
    // 3D texture, then given back its value.
    Settle(r);
    const GLenum format = info->glFormat, type = info->glType;
    const GLsizei bytes = static_cast<GLsizei>(info->bytesPerTexel);
    const uint32_t probes[2][3] = {{0, 1, 1}, {atlas->width - 1, atlas->height - 1, atlas->slices - 1}};
    bool lined = true;
    for (const auto& p : probes)
    {
        const GLint x = static_cast<GLint>(p[0]), y = static_cast<GLint>(p[2] * atlas->height + p[1]);
        uint8_t old[16] = {}, mark[16], seen[16] = {};
        glGetTextureSubImage(atlas->texture, 0, x, y, 0, 1, 1, 1, format, type, bytes, old);
        std::memset(mark, old[0] == 0x3c ? 0x3a : 0x3c, sizeof mark);
        glTextureSubImage2D(atlas->texture, 0, x, y, 1, 1, format, type, mark);
        glGetTextureSubImage(view->GlTexture(), 0, x, p[1], p[2], 1, 1, 1, format, type, bytes, seen);
        glTextureSubImage2D(atlas->texture, 0, x, y, 1, 1, format, type, old);
        lined = lined && std::memcmp(seen, mark, bytes) == 0;
    }
    atlas->shared = lined;
    return lined;
}

void LayerAtlas::Begin(uint32_t program, RenderTargetView* const* views, uint32_t count, const Viewport& viewport)
{
    std::array<uint64_t, kMaxRenderTargets> key{};
    Atlas* first = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderTargetView* v = views[i];
        if (!v)
            continue;
        key[i] = v->Id();
        Atlas* atlas = AtlasFor(v);
        first = first ? first : atlas;
        // The tiles start from what the 3D texture holds: a pass may blend or leave texels alone.
        if (!atlas->shared && atlas->version != v->GetResource()->ContentVersion())
        {
            for (uint32_t s = 0; s < atlas->slices; ++s)
                glCopyImageSubData(v->GlTexture(), v->GlTarget(), v->FirstMip(), 0, 0, s, atlas->texture, GL_TEXTURE_2D,
                                   0, (s % atlas->columns) * atlas->width, (s / atlas->columns) * atlas->height, 0,
                                   atlas->width, atlas->height, 1);
            atlas->version = v->GetResource()->ContentVersion();
        }
    }

    auto it = m_framebuffers.find(key);
    if (it == m_framebuffers.end())
    {
        GLuint fbo = 0;
        glCreateFramebuffers(1, &fbo);
        GLenum drawBuffers[kMaxRenderTargets];
        for (uint32_t i = 0; i < count; ++i)
        {
            drawBuffers[i] = views[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            if (views[i])
                glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, m_atlases[views[i]->Id()].texture, 0);
        }
        glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(count), drawBuffers);
        glNamedFramebufferReadBuffer(fbo, GL_NONE);
        it = m_framebuffers.emplace(key, fbo).first;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, it->second);

    const float atlasWidth = float(first->columns * first->width), atlasHeight = float(first->rows * first->height);
    glViewportIndexedf(0, 0, 0, atlasWidth, atlasHeight);
    for (GLenum d = 0; d < 4; ++d)
        glEnable(GL_CLIP_DISTANCE0 + d);
    glProgramUniform4i(program, kAtlasLocation, static_cast<GLint>(first->columns), static_cast<GLint>(first->width),
                       static_cast<GLint>(first->height), 1);
    glProgramUniform4f(program, kAtlasMapLocation, viewport.width / atlasWidth, viewport.height / atlasHeight,
                       (2 * viewport.topLeftX + viewport.width) / atlasWidth - 1,
                       1 - (2 * viewport.topLeftY + viewport.height) / atlasHeight);
    glProgramUniform2f(program, kAtlasStepLocation, 2 * float(first->width) / atlasWidth,
                       -2 * float(first->height) / atlasHeight);
    m_programs[program] = true;
}

void LayerAtlas::End(RenderTargetView* const* views, uint32_t count)
{
    for (GLenum d = 0; d < 4; ++d)
        glDisable(GL_CLIP_DISTANCE0 + d);
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderTargetView* v = views[i];
        if (!v)
            continue;
        Atlas& atlas = m_atlases[v->Id()];
        m_unsettled = m_unsettled || atlas.shared;
        for (uint32_t s = 0; !atlas.shared && s < atlas.slices; ++s)
            glCopyImageSubData(atlas.texture, GL_TEXTURE_2D, 0, (s % atlas.columns) * atlas.width,
                               (s / atlas.columns) * atlas.height, 0, v->GlTexture(), v->GlTarget(), v->FirstMip(), 0,
                               0, s, atlas.width, atlas.height, 1);
        v->GetResource()->MarkWritten();
        atlas.version = v->GetResource()->ContentVersion();
    }
}

void LayerAtlas::TurnOff(uint32_t program)
{
    auto it = m_programs.find(program);
    if (it != m_programs.end() && it->second)
    {
        glProgramUniform4i(program, kAtlasLocation, 0, 0, 0, 0);
        it->second = false;
    }
}

void LayerAtlas::ForgetView(uint64_t id)
{
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();)
    {
        if (std::find(it->first.begin(), it->first.end(), id) != it->first.end())
        {
            glDeleteFramebuffers(1, &it->second);
            it = m_framebuffers.erase(it);
        }
        else
        {
            ++it;
        }
    }
    auto atlas = m_atlases.find(id);
    if (atlas != m_atlases.end())
    {
        glDeleteTextures(1, &atlas->second.texture);
        m_atlases.erase(atlas);
    }
}
} // namespace gpu::detail
