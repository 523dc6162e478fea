// Layered passes through a 2D atlas. A software rasteriser bins its work by screen tiles (64x64
// on llvmpipe), so a layered draw into a small 3D target, every slice in the same bin, runs on
// one thread. Where the bound targets are whole levels of 3D textures whose slices fit a tile,
// the device draws into a 2D atlas with one tile per slice instead and copies the tiles back
// into the 3D textures after the draw: later reads sample the 3D textures as before, and effect
// files and callers see the same calls and the same texels.
//
// Programs carry hooks for it, added by LinkGlslProgram to every geometry shader that writes
// gl_Layer: each emitted vertex moves into its slice's tile and is clipped to the slice's
// viewport, and the pixel shader reads gl_FragCoord in slice coordinates. With the atlas off
// the hooks leave positions and coordinates as they are.
//
// On llvmpipe a one-column atlas lies in memory byte for byte as the 3D texture's level 0 does.
// A 3D texture the atlas may serve is then made in memory that the atlas texture shares: the
// draws write the 3D texture's texels directly, with no fill before and no copy back after, and
// the main thread need not wait for a draw before queueing the next. The driver tracks its
// textures one by one, so the device settles (waits for) those draws before it copies, uploads
// or reads texels on the main thread. Where the memory cannot be shared (another driver, or
// texels that do not line up, or memory the driver refuses), the copies serve as before.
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

    // The mode VESK_LAYER_ATLAS asks for (Auto when unset).
    static Mode ModeFromEnvironment();

    // Tests: spoils each shared memory made from now on in one way, so that the copies serve:
    // a header the driver does not know (it refuses the file without an error), no memory
    // object, or an import the GL refuses with an error.
    enum class SharedMemoryFault
    {
        None,
        Header,
        NoObject,
        ImportError,
    };
    static void SetSharedMemoryFault(SharedMemoryFault fault);

    // With the device's context current.
    void Init(bool softwareRenderer, int32_t maxTextureSize);
    void Release(); // deletes every GL object

    // Programs linked with hooks (and whether their atlas uniforms are on).
    void AddProgram(uint32_t program) { m_programs[program] = false; }
    void ForgetProgram(uint32_t program) { m_programs.erase(program); }
    bool IsHooked(uint32_t program) const { return m_programs.count(program) != 0; }

    // Makes the storage of `*texture`, a 3D texture name without storage, in memory an atlas can
    // share and returns the memory object (to be deleted after the texture). Returns 0 and makes
    // no storage where the atlas would not serve the texture or the driver cannot share (a name
    // the driver refused the memory for is swapped for a fresh one).
    uint32_t MakeSharedStorage(uint32_t* texture, uint32_t internalFormat, uint32_t width, uint32_t height,
                               uint32_t depth, uint32_t mipLevels, uint32_t bytesPerTexel) const;
    // Before the main thread touches the texels of a resource (copies, uploads, clears, reads):
    // waits for the draws queued through shared memory where the resource lies in it. The
    // driver sees the draws into the atlas texture only, and keeps order for every other
    // resource itself.
    void Settle(const Resource* touched);

    // Whether a draw of a hooked program into these targets goes through the atlas.
    bool Serves(RenderTargetView* const* views, uint32_t count, bool depthBound, bool scissor, uint32_t viewportCount,
                const Viewport& viewport) const;
    // Binds the atlas framebuffer (filling tiles whose 3D texture changed since), viewport 0 over
    // the atlas, the clip distances of the hooks and the program's atlas uniforms.
    void Begin(uint32_t program, RenderTargetView* const* views, uint32_t count, const Viewport& viewport);
    // Copies the tiles back into the 3D textures and turns the clip distances off again.
    void End(RenderTargetView* const* views, uint32_t count);
    // A layered draw of a hooked program: its atlas uniforms off.
    void TurnOff(uint32_t program);

    // A view died: its atlas and the framebuffers it is attached to go.
    void ForgetView(uint64_t id);

private:
    struct Atlas
    {
        uint32_t texture = 0;
        uint32_t width = 0, height = 0, slices = 0; // one slice; how many
        uint32_t columns = 1, rows = 1;
        uint64_t version = ~0ull; // the content version of the 3D texture the tiles hold
        bool shared = false;      // in the 3D texture's own memory: no fill, no copy back
    };
    Atlas* AtlasFor(RenderTargetView* view);
    bool Fits(uint32_t width, uint32_t height, uint32_t slices, uint32_t* columns, uint32_t* rows) const;
    // Storage for the atlas in the 3D texture's memory, where its texels line up with it.
    bool ShareStorage(RenderTargetView* view, Atlas* atlas, uint32_t internalFormat);

    bool m_pays = false;      // a software renderer with several threads
    bool m_sharing = false;   // llvmpipe, which maps memory objects it is handed
    bool m_unsettled = false; // draws through shared memory may still be running
    int32_t m_maxTextureSize = 0;
    std::unordered_map<uint64_t, Atlas> m_atlases; // by render-target view id
    std::map<std::array<uint64_t, kMaxRenderTargets>, uint32_t> m_framebuffers;
    std::unordered_map<uint32_t, bool> m_programs;
};
} // namespace detail
} // namespace gpu
