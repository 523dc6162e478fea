// Layered passes through a 2D atlas. A software rasteriser bins its work by screen tiles (64x64
// on llvmpipe), so a layered draw into a small 3D target, every slice in the same bin, runs on
// one thread. Where the bound targets are whole levels of 3D textures whose slices fit a tile,
// the device draws into a 2D atlas with one tile per slice instead: effect files and callers see
// the same calls and the same texels.
//
// The tiles are copied back into the 3D texture only when something else needs its texels: a
// copy waits for the rasteriser, and a chain of simulation passes would otherwise stop after
// every draw. Until then the atlas holds the newer texels ("pending"); the device settles a
// resource (Settle) before any other read or write of it. A later atlas draw reads such volumes
// from their atlases directly when every read is a texelFetch at level 0 (a reading variant of
// its program, linked on first use).
//
// Programs carry hooks for it, added by LinkGlslProgram to every geometry shader that writes
// gl_Layer: each emitted vertex moves into its slice's tile and is clipped to the slice's
// viewport, and the pixel shader reads gl_FragCoord in slice coordinates. With the atlas off
// the hooks leave positions and coordinates as they are.
//
// The atlas is picked on a software renderer with several threads for slices of up to 64x64;
// the environment variable VESK_LAYER_ATLAS forces it ("1": wherever it can serve, any slice
// size) or turns it off ("0"). It does not serve a draw with a depth target, scissoring, several viewports, a
// viewport reaching outside the slices, or targets of different sizes.
#pragma once

#include "platform/gpu/GpuTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace gpu
{
class RenderTargetView;
class Resource;
class ShaderResourceView;

namespace detail
{
class LayerAtlas
{
public:
    enum class Mode
    {
        Auto,
        Always,
        Never,
    };

    // Adds the hooks to a geometry shader that writes gl_Layer (and to its pixel shader, which
    // may be null) and returns true; returns false and changes nothing for any other program.
    static bool AddHooks(std::string* geometry, std::string* pixel);
    // The reading variant of a hooked pixel shader: every sampler3D at a unit below
    // kReadingUnits that is only read by texelFetch at level 0 becomes a sampler2D over the
    // volume's atlas. False (nothing changed) when no sampler qualifies; *units gets a bit per
    // unit turned.
    static bool MakeReadingPixel(const std::string& pixel, std::string* reading, uint32_t* units);
    static constexpr uint32_t kReadingUnits = 16;

    // The mode VESK_LAYER_ATLAS asks for (Auto when unset).
    static Mode ModeFromEnvironment();

    // With the device's context current.
    void Init(bool softwareRenderer, int32_t maxTextureSize);
    void Release(); // deletes every GL object

    // Programs linked with hooks; the sources of a reading variant, if it has one.
    void AddProgram(uint32_t program) { m_programs[program] = Program(); }
    void SetReading(uint32_t program, std::string vertex, std::string geometry, std::string pixel, uint32_t units);
    void ForgetProgram(uint32_t program); // and deletes its reading variant
    bool IsHooked(uint32_t program) const { return m_programs.count(program) != 0; }

    // The program an atlas draw of `program` binds: its reading variant when it has one and every
    // view it reads through it has an atlas (made and filled here as needed), else the program
    // itself. *atlasUnits gets the units to bind with ReadTexture. `excluded`: units whose views
    // overlap the draw's targets, which keep the program itself.
    uint32_t ProgramFor(uint32_t program, ShaderResourceView* const* views, uint32_t count, uint32_t excluded,
                        uint32_t* atlasUnits);
    // The atlas texture a reading variant samples for the view (after ProgramFor chose it).
    uint32_t ReadTexture(const ShaderResourceView* view) const;

    // Whether a draw of a hooked program into these targets goes through the atlas.
    bool Serves(RenderTargetView* const* views, uint32_t count, bool depthBound, bool scissor, uint32_t viewportCount,
                const Viewport& viewport) const;
    // Binds the atlas framebuffer (filling tiles whose 3D texture changed since), viewport 0 over
    // the atlas, the clip distances of the hooks and the program's atlas uniforms.
    void Begin(uint32_t program, RenderTargetView* const* views, uint32_t count, const Viewport& viewport);
    // Marks the targets written, their tiles pending, and turns the clip distances off again.
    void End(RenderTargetView* const* views, uint32_t count);
    // A layered draw of a hooked program: its atlas uniforms off.
    void TurnOff(uint32_t program);

    // Copies a resource's pending tiles back into its levels.
    void Settle(const Resource* resource);
    bool AnyPending() const { return m_pendingCount != 0; }
    uint64_t ReadingDraws() const { return m_readingDraws; } // draws that read through atlases

    // A view died: the framebuffers it is attached to go. A resource died: its atlases go.
    void ForgetView(uint64_t id);
    void ForgetResource(uint64_t id);

private:
    struct Atlas
    {
        uint32_t texture = 0;
        uint32_t width = 0, height = 0, slices = 0; // one slice; how many
        uint32_t columns = 1, rows = 1;
        uint64_t version = ~0ull; // the content version of the 3D texture the tiles hold
        bool pending = false;     // the tiles are newer than the 3D texture
        Format format = Format::UNKNOWN;
        uint32_t volume = 0, level = 0; // the 3D texture's GL name and level
    };
    struct Program
    {
        bool atlasOn = false;                       // its atlas uniforms are on
        std::string vertex, geometry, readingPixel; // the reading variant's sources (empty: none)
        uint32_t readingUnits = 0;
        uint32_t reading = 0; // the linked variant (0: not linked yet)
        bool readingFailed = false;
    };
    static uint64_t Key(uint64_t resource, uint32_t level) { return resource << 5 | level; }
    // The atlas of a level of a 3D resource, made on first use in the given format; null when
    // it cannot have one (too large, or made in another format).
    Atlas* AtlasOf(const Resource* resource, uint32_t level, Format format);
    const Atlas* FindAtlas(const Resource* resource, uint32_t level) const;
    // Copies the 3D texture into the tiles when it changed since they were filled.
    void Refresh(Atlas* atlas, const Resource* resource);
    void CopyBack(Atlas* atlas);
    uint32_t Reading(Program* program);
    bool Fits(uint32_t width, uint32_t height, uint32_t slices, uint32_t* columns, uint32_t* rows) const;

    bool m_pays = false; // a software renderer with several threads
    int32_t m_maxTextureSize = 0;
    std::unordered_map<uint64_t, Atlas> m_atlases; // by Key(resource id, level)
    uint32_t m_pendingCount = 0;
    uint64_t m_readingDraws = 0;
    std::map<std::array<uint64_t, kMaxRenderTargets>, uint32_t> m_framebuffers; // by view ids
    std::unordered_map<uint32_t, Program> m_programs;
};
} // namespace detail
} // namespace gpu
