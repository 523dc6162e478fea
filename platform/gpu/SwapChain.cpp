/*
 * Owns one back-buffer texture made through the device, plus a plain UNORM view of its storage and
 * a read framebuffer on that view. Present blits the view into the window's default framebuffer,
 * flipped upright and scaled when the drawable's size differs, then swaps. ResizeBuffers drops the
 * buffer and makes a new one, but only while no caller holds a reference to the old one. Create
 * makes the first buffer before the chain is handed out.
 */
#include "platform/gpu/SwapChain.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/FormatInfo.h"

#include <SDL.h>
#include <epoxy/gl.h>

namespace gpu
{
SwapChain::SwapChain(Device* device, SDL_Window* window, const SwapChainDesc& desc)
    : Object(device), m_window(window), m_desc(desc)
{
}

SwapChain::~SwapChain()
{
    DropBuffer();
}

// On failure *chain stays null, and the Release destroys the chain made here, which also drops its
// reference on the device.
Result SwapChain::Create(Device* device, SDL_Window* window, const SwapChainDesc& desc, SwapChain** chain)
{
    *chain = nullptr;
    SwapChain* c = new SwapChain(device, window, desc);
    const Result r = c->MakeBuffer(desc.width, desc.height, desc.format);
    if (Failed(r))
    {
        c->Release();
        return r;
    }
    SDL_GL_SetSwapInterval(0);
    if (!desc.windowed)
        c->SetFullscreenState(true);
    *chain = c;
    return kOk;
}

// The names are zeroed so that a later call, such as the destructor's after a failed resize,
// deletes nothing twice.
void SwapChain::DropBuffer()
{
    if (m_blitFramebuffer)
        glDeleteFramebuffers(1, &m_blitFramebuffer);
    if (m_blitTexture)
        glDeleteTextures(1, &m_blitTexture);
    m_blitFramebuffer = m_blitTexture = 0;
    SafeRelease(m_buffer);
}

// A zero width or height takes only that dimension from the drawable: 0 x 720 on a 1920 x 1080
// drawable gives 1920 x 720. Only the two 8-bit RGBA formats pass, because the blit view is made
// in GL_RGBA8 on the same storage.
Result SwapChain::MakeBuffer(uint32_t width, uint32_t height, Format format)
{
    if (width == 0 || height == 0)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        width = width ? width : static_cast<uint32_t>(w);
        height = height ? height : static_cast<uint32_t>(h);
    }
    const FormatInfo* info = GetFormatInfo(format);
    if (!info || (info->glInternal != GL_SRGB8_ALPHA8 && info->glInternal != GL_RGBA8))
        return m_device->Fail(kInvalidArg, "the back buffer needs an 8-bit RGBA format");
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.bindFlags = Bind::RenderTarget | Bind::ShaderResource;
    Texture2D* buffer = nullptr;
    const Result r = m_device->CreateTexture2D(desc, nullptr, &buffer);
    if (Failed(r))
        return r;
    // The chain keeps the reference the creating call returned; DropBuffer releases it.
    m_buffer = buffer;
    // The present copies the stored bytes: a view in the plain UNORM format of the same storage
    // keeps the blit from converting sRGB, whatever the driver does with sRGB blits.
    m_device->MakeCurrent();
    glGenTextures(1, &m_blitTexture);
    glTextureView(m_blitTexture, GL_TEXTURE_2D, buffer->GlName(), GL_RGBA8, 0, 1, 0, 1);
    glCreateFramebuffers(1, &m_blitFramebuffer);
    glNamedFramebufferTexture(m_blitFramebuffer, GL_COLOR_ATTACHMENT0, m_blitTexture, 0);
    glNamedFramebufferReadBuffer(m_blitFramebuffer, GL_COLOR_ATTACHMENT0);
    m_desc.width = width;
    m_desc.height = height;
    m_desc.format = format;
    return kOk;
}

void SwapChain::Blit()
{
    if (!m_buffer)
        return; // a failed resize left no back buffer
    m_device->MakeCurrent();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    // A blit honours the scissor test and sRGB writes; neither belongs to the present.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Only a size mismatch turns on linear filtering; an equal size copies texels exactly.
    const bool scaled = static_cast<uint32_t>(w) != m_desc.width || static_cast<uint32_t>(h) != m_desc.height;
    // Row 0 of the back buffer is the top of the image; the window's row 0 is its bottom.
    glBlitNamedFramebuffer(m_blitFramebuffer, 0, 0, 0, m_desc.width, m_desc.height, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                           scaled ? GL_LINEAR : GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    // The scissor test was switched off behind the device's state cache, so the cache must read it
    // again before the next draw.
    m_device->ForgetRasterizerState();
}

Result SwapChain::Present(uint32_t syncInterval, uint32_t flags)
{
    Blit();
    // Any nonzero interval means one, and SDL is called only when the interval changes.
    const int interval = syncInterval ? 1 : 0;
    if (interval != m_swapInterval)
    {
        SDL_GL_SetSwapInterval(interval);
        m_swapInterval = interval;
    }
    SDL_GL_SwapWindow(m_window);
    return kOk;
}

Result SwapChain::GetBuffer(uint32_t index, Texture2D** buffer)
{
    // Index 0 is the only buffer. The caller gets its own reference and must release it before a
    // resize.
    if (!buffer || index != 0 || !m_buffer)
        return kInvalidArg;
    if (m_device->InjectedFailure("GetBuffer"))
        return kFail;
    m_buffer->AddRef();
    *buffer = m_buffer;
    return kOk;
}

Result SwapChain::ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format, uint32_t flags)
{
    // A count above one means a reference from GetBuffer is still held, so the buffer is left as
    // it is and the call fails.
    if (m_buffer && m_buffer->RefCount() > 1)
        return kInvalidCall;
    if (m_device->InjectedFailure("ResizeBuffers"))
        return kFail;
    m_device->MakeCurrent();
    // If MakeBuffer fails after this, m_buffer stays null, and Blit and GetBuffer check for that.
    DropBuffer();
    m_desc.flags = flags;
    // Format::UNKNOWN keeps the current format.
    return MakeBuffer(width, height, format == Format::UNKNOWN ? m_desc.format : format);
}

Result SwapChain::SetFullscreenState(bool fullscreen)
{
    if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        return kFail;
    m_desc.windowed = !fullscreen;
    return kOk;
}

Result SwapChain::GetFullscreenState(bool* fullscreen) const
{
    if (!fullscreen)
        return kInvalidArg;
    *fullscreen = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    return kOk;
}

Result SwapChain::ReadWindowPixels(std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height)
{
    m_device->MakeCurrent();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    std::vector<uint8_t> bottomUp(size_t(w) * h * 4);
    glFinish();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    rgba->resize(bottomUp.size());
    const size_t row = size_t(w) * 4;
    // GL returns the rows bottom first, and this loop reverses them: with h = 2, output row 0
    // takes stored row 1.
    for (int y = 0; y < h; ++y)
        std::copy(bottomUp.begin() + (h - 1 - y) * row, bottomUp.begin() + (h - y) * row, rgba->begin() + y * row);
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return kOk;
}
} // namespace gpu
