// A window with one Core (set as Core::Instance) for the texture tests, the log captured. A test
// fails on any GL error it causes.
#pragma once

#include "core/Core.h"
#include "core/CoreLog.h"
#include "platform/window/Window.h"
#include "tests/platform/gpu/GlErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The window and Core are static, built once per suite and shared by its tests, while each test
// gets its own m_log.
class CoreFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Capture starts before the window exists, so errors from creating it count too.
        gputest::StartGlErrorCapture();
        std::string error;
        s_window = platform::Window::Create("Vesk", 64, 48, false, &error).release();
        ASSERT_NE(s_window, nullptr) << error;
        // Core::Create stores the new Core in Core::Instance.
        ASSERT_EQ(Core::Create(s_window, true, &Core::Instance), 0);
    }
    static void TearDownTestSuite()
    {
        // The Core is released before the window it was created on is deleted.
        Core::Instance->Release();
        delete s_window;
        s_window = nullptr;
        gputest::ExpectNoGlErrors();
    }
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.append(text, length); });
    }
    void TearDown() override
    {
        CoreLog::SetSink(nullptr);
        gputest::ExpectNoGlErrors();
    }

    // Copies the subresource's bytes into a vector of T; trailing bytes that do not fill a whole T
    // are dropped.
    template <typename T>
    static std::vector<T> Read(gpu::Resource* resource, uint32_t subresource)
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Core::Instance->m_device->ReadSubresource(resource, subresource, &bytes), gpu::kOk);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    static platform::Window* s_window;
    std::string m_log;
};
// An inline definition lets several test files include this header.
inline platform::Window* CoreFixture::s_window = nullptr;
