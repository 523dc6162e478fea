#include "platform/gpu/LayerAtlas.h"

#include "platform/gpu/DeviceGl.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/GlslProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace gpu::detail
{
namespace
{
// Uniform locations of the hooks, far above what the generated programs use.
constexpr GLint kAtlasLocation = 1000;     // ivec4: tiles per row (0: atlas off), tile width, tile height
constexpr GLint kAtlasMapLocation = 1001;  // vec4: viewport scale (x, y) and offset (x, y) into tile 0
constexpr GLint kAtlasStepLocation = 1002; // vec2: clip-space step from one tile to the next (x, y)
constexpr GLint kVolumeLocation = 1003;    // ivec3[16]: a reading variant's volume sizes, by unit
// Auto mode serves slices that fit one bin of the rasteriser.
constexpr uint32_t kTileSize = 64;
} // namespace

LayerAtlas::Mode LayerAtlas::ModeFromEnvironment()
{
    const char* value = std::getenv("VESK_LAYER_ATLAS");
    if (!value || !*value)
        return Mode::Auto;
    return std::strcmp(value, "0") == 0 ? Mode::Never : Mode::Always;
}

void LayerAtlas::Init(bool softwareRenderer, int32_t maxTextureSize)
{
    // The atlas buys parallel rasterisation with copies between the atlas and the volume: it
    // pays on a software renderer with more than one thread (llvmpipe's count, as it reads it).
    const char* threads = std::getenv("LP_NUM_THREADS");
    const long count =
        threads && *threads ? std::strtol(threads, nullptr, 10) : long(std::thread::hardware_concurrency());
    m_pays = softwareRenderer && count > 1;
    m_maxTextureSize = maxTextureSize;
}

void LayerAtlas::Release()
{
    for (auto& entry : m_framebuffers)
        glDeleteFramebuffers(1, &entry.second);
    for (auto& entry : m_atlases)
        glDeleteTextures(1, &entry.second.texture);
    for (auto& entry : m_programs)
        if (entry.second.reading)
            glDeleteProgram(entry.second.reading);
    m_framebuffers.clear();
    m_atlases.clear();
    m_pendingCount = 0;
    m_programs.clear();
}

void LayerAtlas::SetReading(uint32_t program, std::string vertex, std::string geometry, std::string pixel,
                            uint32_t units)
{
    auto it = m_programs.find(program);
    if (it == m_programs.end())
        return;
    it->second.vertex = std::move(vertex);
    it->second.geometry = std::move(geometry);
    it->second.readingPixel = std::move(pixel);
    it->second.readingUnits = units;
}

void LayerAtlas::ForgetProgram(uint32_t program)
{
    auto it = m_programs.find(program);
    if (it == m_programs.end())
        return;
    if (it->second.reading)
        glDeleteProgram(it->second.reading);
    m_programs.erase(it);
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
        // The level's atlas, once made, keeps its format.
        const Atlas* atlas = FindAtlas(r, level);
        if (atlas && atlas->format != v->ViewFormat())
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

const LayerAtlas::Atlas* LayerAtlas::FindAtlas(const Resource* resource, uint32_t level) const
{
    auto it = m_atlases.find(Key(resource->Id(), level));
    return it == m_atlases.end() ? nullptr : &it->second;
}

LayerAtlas::Atlas* LayerAtlas::AtlasOf(const Resource* resource, uint32_t level, Format format)
{
    auto it = m_atlases.find(Key(resource->Id(), level));
    if (it != m_atlases.end())
        return it->second.format == format ? &it->second : nullptr;
    const FormatInfo* info = GetFormatInfo(format);
    if (!info || resource->Dimension() != ResourceDimension::Texture3D || level >= resource->MipLevels())
        return nullptr;
    Atlas atlas;
    atlas.width = MipExtent(resource->Width(), level);
    atlas.height = MipExtent(resource->Height(), level);
    atlas.slices = MipExtent(resource->Slices(), level);
    if (!Fits(atlas.width, atlas.height, atlas.slices, &atlas.columns, &atlas.rows))
        return nullptr;
    atlas.format = format;
    atlas.volume = resource->GlName();
    atlas.level = level;
    glCreateTextures(GL_TEXTURE_2D, 1, &atlas.texture);
    glTextureStorage2D(atlas.texture, 1, info->glInternal, atlas.columns * atlas.width, atlas.rows * atlas.height);
    return &m_atlases.emplace(Key(resource->Id(), level), atlas).first->second;
}

void LayerAtlas::Refresh(Atlas* atlas, const Resource* resource)
{
    // Pending tiles are the newest texels; otherwise they start from what the 3D texture holds
    // (a pass may blend or leave texels alone).
    if (atlas->pending || atlas->version == resource->ContentVersion())
        return;
    for (uint32_t s = 0; s < atlas->slices; ++s)
        glCopyImageSubData(atlas->volume, GL_TEXTURE_3D, atlas->level, 0, 0, s, atlas->texture, GL_TEXTURE_2D, 0,
                           (s % atlas->columns) * atlas->width, (s / atlas->columns) * atlas->height, 0, atlas->width,
                           atlas->height, 1);
    atlas->version = resource->ContentVersion();
}

void LayerAtlas::CopyBack(Atlas* atlas)
{
    for (uint32_t s = 0; s < atlas->slices; ++s)
        glCopyImageSubData(atlas->texture, GL_TEXTURE_2D, 0, (s % atlas->columns) * atlas->width,
                           (s / atlas->columns) * atlas->height, 0, atlas->volume, GL_TEXTURE_3D, atlas->level, 0, 0, s,
                           atlas->width, atlas->height, 1);
    atlas->pending = false;
    --m_pendingCount;
}

void LayerAtlas::Settle(const Resource* resource)
{
    if (m_pendingCount == 0 || !resource || resource->Dimension() != ResourceDimension::Texture3D)
        return;
    for (uint32_t level = 0; level < resource->MipLevels(); ++level)
    {
        auto it = m_atlases.find(Key(resource->Id(), level));
        if (it != m_atlases.end() && it->second.pending)
            CopyBack(&it->second);
    }
}

uint32_t LayerAtlas::Reading(Program* program)
{
    if (!program->reading && !program->readingFailed && !program->readingPixel.empty())
    {
        // Linked on first use: programs only ever drawn layered never pay for it. A variant that
        // does not link leaves the program reading its volumes.
        program->reading =
            LinkGlslStages(program->vertex.c_str(), program->geometry.c_str(), program->readingPixel.c_str(), nullptr);
        program->readingFailed = program->reading == 0;
    }
    return program->reading;
}

uint32_t LayerAtlas::ProgramFor(uint32_t program, ShaderResourceView* const* views, uint32_t count, uint32_t excluded,
                                uint32_t* atlasUnits)
{
    *atlasUnits = 0;
    auto it = m_programs.find(program);
    if (it == m_programs.end() || !it->second.readingUnits)
        return program;
    const uint32_t units = it->second.readingUnits;
    if (units & excluded)
        return program;
    // Every view read through the variant needs an atlas of one column.
    Atlas* atlases[kReadingUnits] = {};
    const bool auto_ = ModeFromEnvironment() == Mode::Auto;
    for (uint32_t unit = 0; unit < kReadingUnits; ++unit)
    {
        if (!(units & (1u << unit)) || unit >= count || !views[unit])
            continue;
        const ShaderResourceView* view = views[unit];
        const Resource* r = view->GetResource();
        if (r->Dimension() != ResourceDimension::Texture3D ||
            (auto_ && (r->Width() > kTileSize || r->Height() > kTileSize)))
            return program;
        Atlas* atlas = AtlasOf(r, view->ResourceFirstMip(), view->ViewFormat());
        if (!atlas || atlas->columns != 1)
            return program;
        atlases[unit] = atlas;
    }
    const uint32_t reading = Reading(&it->second);
    if (!reading)
        return program;
    for (uint32_t unit = 0; unit < kReadingUnits; ++unit)
    {
        if (!atlases[unit])
            continue;
        Refresh(atlases[unit], views[unit]->GetResource());
        glProgramUniform3i(reading, kVolumeLocation + static_cast<GLint>(unit),
                           static_cast<GLint>(atlases[unit]->width), static_cast<GLint>(atlases[unit]->height),
                           static_cast<GLint>(atlases[unit]->slices));
    }
    *atlasUnits = units;
    ++m_readingDraws;
    return reading;
}

uint32_t LayerAtlas::ReadTexture(const ShaderResourceView* view) const
{
    const Atlas* atlas = FindAtlas(view->GetResource(), view->ResourceFirstMip());
    return atlas ? atlas->texture : 0;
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
        Atlas* atlas = AtlasOf(v->GetResource(), v->ResourceFirstMip(), v->ViewFormat());
        first = first ? first : atlas;
        Refresh(atlas, v->GetResource());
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
                glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i,
                                          FindAtlas(views[i]->GetResource(), views[i]->ResourceFirstMip())->texture, 0);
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
    // A reading variant is drawn through the atlas only and keeps its uniforms on.
    auto hooked = m_programs.find(program);
    if (hooked != m_programs.end())
        hooked->second.atlasOn = true;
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
        Atlas* atlas = &m_atlases[Key(v->GetResource()->Id(), v->ResourceFirstMip())];
        v->GetResource()->MarkWritten();
        atlas->version = v->GetResource()->ContentVersion();
        if (!atlas->pending)
        {
            atlas->pending = true;
            ++m_pendingCount;
        }
    }
}

void LayerAtlas::TurnOff(uint32_t program)
{
    auto it = m_programs.find(program);
    if (it != m_programs.end() && it->second.atlasOn)
    {
        glProgramUniform4i(program, kAtlasLocation, 0, 0, 0, 0);
        it->second.atlasOn = false;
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
}

void LayerAtlas::ForgetResource(uint64_t id)
{
    // The resource's views died before it, and with them its framebuffers; pending tiles have no
    // reader left.
    for (uint32_t level = 0; level < 32; ++level)
    {
        auto it = m_atlases.find(Key(id, level));
        if (it == m_atlases.end())
            continue;
        if (it->second.pending)
            --m_pendingCount;
        glDeleteTextures(1, &it->second.texture);
        m_atlases.erase(it);
    }
}
} // namespace gpu::detail
