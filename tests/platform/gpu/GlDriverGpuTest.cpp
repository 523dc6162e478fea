// The GL driver stays loaded when the window system ends, so that what it keeps in its own static
// data is still referenced when the leak check runs at exit. Labelled to run in the sanitizer
// build too, where a driver unloaded with the display makes this process exit with a leak.
#include "platform/gpu/Device.h"
#include "platform/gpu/SwapChain.h"
#include "platform/window/Window.h"
#include "tests/platform/gpu/GlErrors.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <link.h>

#include <string>
#include <vector>

namespace
{
// The Mesa GL drivers mapped into this process.
std::vector<std::string> MappedGlDrivers()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &drivers);
    return drivers;
}

TEST(GlDriver, StaysLoadedWhenTheWindowSystemEnds)
{
    gputest::StartGlErrorCapture();
    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::Create("Vesk", 64, 64, false, &error);
    ASSERT_NE(window, nullptr) << error;
    gpu::SwapChainDesc desc;
    desc.width = 64;
    desc.height = 64;
    gpu::Device* device = nullptr;
    gpu::SwapChain* chain = nullptr;
    ASSERT_EQ(gpu::Device::CreateDeviceAndSwapChain(window->Handle(), desc, &device, &chain, &error), gpu::kOk)
        << error;
    // llvmpipe keeps two blocks in its static data from its first mipmap generation.
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 3, GL_RGBA8, 4, 4);
    glGenerateTextureMipmap(texture);
    glDeleteTextures(1, &texture);
    const std::vector<std::string> drivers = MappedGlDrivers();
    gpu::SafeRelease(chain);
    gpu::SafeRelease(device);
    window.reset();
    platform::Window::Shutdown();
    gputest::ExpectNoGlErrors();
    if (drivers.empty())
        GTEST_SKIP() << "no Mesa GL driver (*_dri.so) draws here";
    EXPECT_EQ(MappedGlDrivers(), drivers);
}
} // namespace
