/*
 * Tests the platform window layer without a GPU device: the arithmetic that centres a window in a
 * work area, the client size of a new window, a key pressed and released between frames, and the
 * refusal of a non-positive size. Each test that makes a window drains its queued events before
 * the window is destroyed.
 */
#include "app/Shell.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{
TEST(Window, CentringRoundsTowardZero)
{
    int x = 0, y = 0;
    platform::CentreWindow({0, 0, 1920, 1050}, 800, 600, 8, 31, 8, 8, &x, &y);
    // The borders widen the 800x600 client area to 816x639, so x = (1920 - 816) / 2 = 552 and y =
    // 411 / 2 = 205, with the half pixel dropped.
    EXPECT_EQ(x, (1920 - 816) / 2);
    EXPECT_EQ(y, (1050 - 639) / 2);
    // Larger than the work area: a negative coordinate, rounded toward zero.
    platform::CentreWindow({0, 0, 1000, 700}, 1281, 720, 0, 0, 0, 0, &x, &y);
    // -281 / 2 is -140.5, which becomes -140 rather than -141, and -20 / 2 is exactly -10.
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
    // The press is remembered from the event even though the key is up again, and reading it
    // clears it.
    EXPECT_TRUE(window->WasKeyPressed(platform::KeyEscape));
    EXPECT_FALSE(window->WasKeyPressed(platform::KeyEscape)) << "one press is taken once";
    EXPECT_FALSE(window->WasKeyPressed(platform::KeyL));
}

TEST(Window, RefusesNonPositiveSizeWithAReason)
{
    std::string error;
    auto window = platform::Window::Create("Vesk", 0, 600, false, &error);
    EXPECT_EQ(window, nullptr);
    // The reason has to name the rule, so the test looks for the word rather than the whole
    // message.
    EXPECT_NE(error.find("positive"), std::string::npos);
}
} // namespace
