// The swap chain of a window: one back-buffer texture (R8G8B8A8_UNORM_SRGB by default) that
// everything renders into, presented by a blit, flipped in y, to the window's framebuffer.
// Full screen is the desktop-sized window; the back buffer keeps its own size and is scaled.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Object.h"

#include <vector>

struct SDL_Window;

namespace gpu
{
class Device;
class Texture2D;

class SwapChain : public Object
{
public:
    // Blits the back buffer to the window and swaps; a nonzero sync interval waits for the
    // display's vertical blank.
    Result Present(uint32_t syncInterval, uint32_t flags);
    // The back buffer, with a reference added.
    Result GetBuffer(uint32_t index, Texture2D** buffer);
    // A new back buffer of the size (0: the window's client size). Refused while someone still
    // holds a reference to the old one.
    Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format, uint32_t flags);
    Result SetFullscreenState(bool fullscreen);
    Result GetFullscreenState(bool* fullscreen) const;
    void GetDesc(SwapChainDesc* desc) const { *desc = m_desc; }

    // The first half of Present (the blit, no swap), and a read of the window's framebuffer
    // as RGBA8 rows from the top: for tests and screenshots.
    void Blit();
    Result ReadWindowPixels(std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height);

private:
    friend class Device;
    static Result Create(Device* device, SDL_Window* window, const SwapChainDesc& desc, SwapChain** chain);
    SwapChain(Device* device, SDL_Window* window, const SwapChainDesc& desc);
    ~SwapChain() override;
    Result MakeBuffer(uint32_t width, uint32_t height, Format format);
    void DropBuffer();

    SDL_Window* m_window;
    SwapChainDesc m_desc;
    Texture2D* m_buffer = nullptr;
    uint32_t m_blitTexture = 0; // raw-byte view of the back buffer
    uint32_t m_blitFramebuffer = 0;
    int m_swapInterval = 0;
};
} // namespace gpu
