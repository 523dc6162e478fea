#include "app/MainLoop.h"
#include "app/Shell.h"
#include "core/Core.h"
#include "core/texture/CoreTexture2D.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{
TEST(Window, CentringRoundsTowardZero)
{
    int x = 0, y = 0;
    platform::CentreWindow({0, 0, 1920, 1050}, 800, 600, 8, 31, 8, 8, &x, &y);
    EXPECT_EQ(x, (1920 - 816) / 2);
    EXPECT_EQ(y, (1050 - 639) / 2);
    // Larger than the work area: a negative coordinate, rounded toward zero.
    platform::CentreWindow({0, 0, 1000, 700}, 1281, 720, 0, 0, 0, 0, &x, &y);
    EXPECT_EQ(x, -140);
    EXPECT_EQ(y, -10);
}

TEST(Window, OpensWithTheRequestedClientSize)
{
    std::string error;
    auto window = platform::Window::Create("Vesk", 320, 200, false, &error);
    ASSERT_NE(window, nullptr) << error;
    int w = 0, h = 0;
    window->GetClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    platform::WindowEvent e;
    while (window->PollEvent(&e))
    {
    }
}

TEST(Window, AKeyPressShorterThanAFrameIsStillSeen)
{
    std::string error;
    auto window = platform::Window::Create("Vesk", 320, 200, false, &error);
    ASSERT_NE(window, nullptr) << error;
    // Down and up again before the frame reads the key state: only the event tells.
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP})
    {
        SDL_Event key = {};
        key.type = type;
        key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&key), 1);
    }
    platform::WindowEvent e;
    while (window->PollEvent(&e))
    {
    }
    EXPECT_FALSE(window->IsKeyDown(platform::KeyEscape));
    EXPECT_TRUE(window->WasKeyPressed(platform::KeyEscape));
    EXPECT_FALSE(window->WasKeyPressed(platform::KeyEscape)) << "one press is taken once";
    EXPECT_FALSE(window->WasKeyPressed(platform::KeyL));
}

TEST(Window, RefusesNonPositiveSizeWithAReason)
{
    std::string error;
    auto window = platform::Window::Create("Vesk", 0, 600, false, &error);
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(error.find("positive"), std::string::npos);
}
// Full screen on a display larger than the size asked for (the tests' virtual screen is
// 1920x1080): the window takes the display's size, but the back buffer keeps the size asked
// for, through the size events of the switch and later resizes. Windowed again, the client size
// follows the window, and the present scales the back buffer to a window that grew after the
// device was made. (Without a window manager the X window itself never grows to the display,
// so the full-screen picture cannot be read back here.)
TEST(Window, FullScreenRendersAtTheGivenSizeAndThePresentScales)
{
    std::string error;
    auto window = platform::Window::Create("Vesk", 320, 180, true, &error);
    ASSERT_NE(window, nullptr) << error;
    int displayWidth = 0, displayHeight = 0;
    SDL_GetWindowSize(window->Handle(), &displayWidth, &displayHeight);
    if (displayWidth <= 320 || displayHeight <= 180)
        GTEST_SKIP() << "the display (" << displayWidth << "x" << displayHeight << ") is not larger than 320x180";
    Core* core = nullptr;
    ASSERT_EQ(Core::Create(window.get(), false, &core), 0);
    EXPECT_EQ(core->m_backBuffer->m_width, 320u);
    EXPECT_EQ(core->m_backBuffer->m_height, 180u);

    // The loop's resize path over the events of the switch and one more size change.
    std::vector<std::pair<int, int>> resizes;
    MainLoop::Host host;
    host.pollEvent = [&](platform::WindowEvent* e) {
        return window->PollEvent(e);
    };
    host.counter = [] {
        return uint64_t(0);
    };
    host.isActive = [] {
        return true;
    };
    host.clientSize = [&](int* w, int* h) {
        window->GetClientSize(w, h);
    };
    host.reportResizeFailure = [] {
        ADD_FAILURE() << "a resize failed";
    };
    MainLoop::Target target;
    int frames = 0;
    target.frame = [&](float, float, bool) {
        return ++frames < 3;
    };
    target.resize = [&](int w, int h) {
        resizes.emplace_back(w, h);
        return core->Resize(uint32_t(w), uint32_t(h));
    };
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    event.window.windowID = SDL_GetWindowID(window->Handle());
    event.window.data1 = displayWidth;
    event.window.data2 = displayHeight;
    SDL_PushEvent(&event);
    MainLoop(host, target).Run();
    ASSERT_FALSE(resizes.empty());
    for (const auto& size : resizes)
        EXPECT_EQ(size, std::make_pair(320, 180));
    EXPECT_EQ(core->m_backBuffer->m_width, 320u);
    EXPECT_EQ(core->m_backBuffer->m_height, 180u);

    window->SetFullscreen(false);
    SDL_SetWindowSize(window->Handle(), 400, 300);
    int cw = 0, ch = 0;
    window->GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    const float red[4] = {1, 0, 0, 1};
    core->m_device->ClearRenderTargetView(core->m_defaultRenderTargetView, red);
    // The GL driver takes a window's new size at a swap: the frame presented just after a
    // resize may still fill the old area; the one after it fills the window.
    EXPECT_EQ(core->m_swapChain->Present(0, 0), gpu::kOk);
    core->m_swapChain->Blit();
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(core->m_swapChain->ReadWindowPixels(&pixels, &w, &h), gpu::kOk);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    for (const size_t at : {size_t(0), (size_t(h) * w - 1) * 4, (size_t(h / 2) * w + w / 2) * 4, size_t(w - 1) * 4})
        EXPECT_EQ(pixels[at], 255) << "byte " << at;
    core->Release();
    platform::WindowEvent e;
    while (window->PollEvent(&e))
    {
    }
}
} // namespace
