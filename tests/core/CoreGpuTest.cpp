/*
 * Tests Core against a real GPU device on one 80x60 window shared by the whole suite. It covers
 * building and freeing the back buffer, the depth texture and their views, objects that outlive
 * their Core, injected failures during creation and resizing, the render-target and depth-stencil
 * stacks, and saving and restoring viewports. CoreLog output goes to m_log for each test. TearDown
 * checks that no device is left alive and that no GL error was raised, so every test must release
 * its Core and everything it made on it.
 */
#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/texture/CoreTexture2D.h"
#include "platform/window/Window.h"
#include "tests/platform/gpu/GlErrors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class CoreGpuTest : public ::testing::Test
{
protected:
    // GL error capture starts before anything is made on the context. The window is taken out of
    // its unique_ptr so it lives across all tests until TearDownTestSuite deletes it.
    static void SetUpTestSuite()
    {
        gputest::StartGlErrorCapture();
        std::string error;
        s_window = platform::Window::Create("Vesk", 80, 60, false, &error).release();
        ASSERT_NE(s_window, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_window;
        s_window = nullptr;
    }
    void SetUp() override
    {
        // The sink captures this, so TearDown must clear it before the fixture is destroyed.
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.append(text, length); });
    }
    void TearDown() override
    {
        // The hook is cleared first, so a test that fails while injecting failures does not carry
        // the hook into the next test.
        gpu::Device::SetFailureHook(nullptr);
        CoreLog::SetSink(nullptr);
        EXPECT_EQ(gpu::Device::LiveDeviceCount(), 0u) << "a GPU object outlived its Core";
        gputest::ExpectNoGlErrors();
    }

    static platform::Window* s_window;
    std::string m_log;
};
platform::Window* CoreGpuTest::s_window = nullptr;

TEST_F(CoreGpuTest, BuildsTheBackBufferAndDepthAndFreesEverything)
{
    Core* core = nullptr;
    // A null out-pointer is refused with code 5 before anything is built, and success returns 0.
    EXPECT_EQ(Core::Create(s_window, true, nullptr), 5);
    ASSERT_EQ(Core::Create(s_window, true, &core), 0) << m_log;
    EXPECT_NE(m_log.find("Core Information: Initializing Direct3D10.\n"), std::string::npos);
    CoreTexture2D* back = core->GetBackBuffer();
    ASSERT_NE(back, nullptr);
    // Two references: Core keeps one and GetBackBuffer hands one to the caller, which is given
    // back just below.
    EXPECT_EQ(back->GetRefCount(), 2u);
    EXPECT_EQ(back->m_width, 80u);
    EXPECT_EQ(back->m_height, 60u);
    EXPECT_EQ(back->m_format, gpu::Format::R8G8B8A8_UNORM_SRGB) << "the wrapper copies the whole description";
    EXPECT_EQ(back->m_sampleCount, 1u);
    back->Release();
    // A second wrapper of the same texture holds one reference of its own, and gives back only that.
    gpu::Texture2D* buffer = core->m_backBuffer->m_texture;
    // The count is compared relative to its current value, because Core's own holders already keep
    // references to the texture.
    const uint32_t references = buffer->RefCount();
    CoreTexture2D* wrapper = nullptr;
    ASSERT_EQ(core->CreateTexture2DFromResource(buffer, &wrapper), 0);
    EXPECT_EQ(buffer->RefCount(), references + 1);
    wrapper->Release();
    EXPECT_EQ(buffer->RefCount(), references);
    // A null resource is refused with the same code 5 as a null out-pointer.
    EXPECT_EQ(core->CreateTexture2DFromResource(nullptr, &wrapper), 5);
    EXPECT_EQ(core->m_currentRenderTargetView, core->m_defaultRenderTargetView);
    EXPECT_EQ(core->m_currentDepthStencilView, core->m_defaultDepthStencilView);
    ASSERT_NE(core->m_depthShaderResourceView, nullptr);
    EXPECT_EQ(core->m_depthTexture->m_texture->StorageFormat(), gpu::Format::D32_FLOAT);
    gpu::RenderTargetView* bound = nullptr;
    gpu::DepthStencilView* boundDepth = nullptr;
    // Each view comes back with a reference of its own, and the test gives both back at once.
    core->m_device->OMGetRenderTargets(1, &bound, &boundDepth);
    EXPECT_EQ(bound, core->m_defaultRenderTargetView);
    EXPECT_EQ(boundDepth, core->m_defaultDepthStencilView);
    bound->Release();
    boundDepth->Release();
    core->Release(); // the depth shader-resource view goes too: no device is left alive
}

// The director releases its Core before the renderers free their textures: the device and its
// GL context stay until the last object made on them is gone.
TEST_F(CoreGpuTest, ObjectsOutliveTheirCore)
{
    Core* core = nullptr;
    ASSERT_EQ(Core::Create(s_window, true, &core), 0);
    CoreTexture2D* texture = nullptr;
    ASSERT_EQ(core->CreateTexture2D(nullptr, 8, 8, 1, 1, gpu::Format::R16G16B16A16_FLOAT, 0, 0, gpu::Usage::Default,
                                    gpu::Bind::RenderTarget | gpu::Bind::ShaderResource, 1, 0, &texture),
              0);
    gpu::RenderTargetView* view = nullptr;
    ASSERT_EQ(texture->CreateRenderTargetView(nullptr, &view), 0);
    core->Release();
    // The texture and its view still hold the device, so exactly one device stays alive until both
    // are released. TearDown then expects zero.
    EXPECT_EQ(gpu::Device::LiveDeviceCount(), 1u);
    const float red[4] = {1, 0, 0, 1};
    view->GetDevice()->ClearRenderTargetView(view, red);
    view->Release();
    texture->Release();
}

// A failing step returns its code with the HRESULT logged, and leaves nothing behind.
TEST_F(CoreGpuTest, FailingInitStepsReleaseWhatTheyBuilt)
{
    struct Case
    {
        const char* call;
        int occurrence; // which call of that name fails
        const char* message;
    };
    const Case cases[] = {
        {"CreateDeviceAndSwapChain", 1, "Could not create the device and swap chain!, HRESULT = 80004005"},
        {"GetBuffer", 1, "Could not get the backbuffer from the swap chain!, HRESULT = 80004005"},
        {"CreateRenderTargetView", 1, "Could not create RenderTargetView, HRESULT = 80004005"},
        {"CreateTexture2D", 2, "Couldn't create D3D Texture, HRESULT = 80004005!"}, // the depth texture
        {"CreateDepthStencilView", 1, "Could not create DepthStencilView, HRESULT = 80004005"},
        {"CreateShaderResourceView", 1, "Could not create Shader Resource View, HRESULT = 80004005"},
    };
    for (const Case& c : cases)
    {
        m_log.clear();
        const std::string failing = c.call;
        int seen = 0;
        // The hook fails only the c.occurrence-th call of that name. For CreateTexture2D with
        // occurrence 2, the first call passes and the second fails. seen starts again at 0 for
        // each case.
        gpu::Device::SetFailureHook([&](const char* call) { return failing == call && ++seen == c.occurrence; });
        // Preset to a non-null value, so the check below proves that Create writes null on
        // failure.
        Core* core = reinterpret_cast<Core*>(1);
        // Code 8 marks a device step that failed, as opposed to the 5 returned for a bad argument.
        EXPECT_EQ(Core::Create(s_window, true, &core), 8) << c.call;
        EXPECT_EQ(core, nullptr);
        EXPECT_NE(m_log.find(c.message), std::string::npos) << m_log;
        EXPECT_EQ(gpu::Device::LiveDeviceCount(), 0u) << c.call;
    }
}

TEST_F(CoreGpuTest, ResizeRebuildsAtTheNewSizeAndIgnoresAnEmptyWindow)
{
    Core* core = nullptr;
    ASSERT_EQ(Core::Create(s_window, true, &core), 0);
    CoreTexture2D* before = core->m_backBuffer;
    // A zero width returns success without touching the targets, so the same back-buffer wrapper
    // stays in place.
    EXPECT_EQ(core->Resize(0, 60), 0);
    EXPECT_EQ(core->m_backBuffer, before) << "a zero-sized resize keeps the targets";

    // Both the back buffer and the depth texture are rebuilt at 64x48, and the current target
    // follows the new default view.
    ASSERT_EQ(core->Resize(64, 48), 0) << m_log;
    EXPECT_EQ(core->m_backBuffer->m_width, 64u);
    EXPECT_EQ(core->m_depthTexture->m_height, 48u);
    EXPECT_EQ(core->m_currentRenderTargetView, core->m_defaultRenderTargetView);

    // This hook stays set until TearDown. The failed rebuild leaves the back buffer and the
    // default depth view null, and Release must still free what remains.
    gpu::Device::SetFailureHook([](const char* call) { return std::string(call) == "CreateShaderResourceView"; });
    EXPECT_EQ(core->Resize(32, 32), 8);
    EXPECT_EQ(core->m_backBuffer, nullptr);
    EXPECT_EQ(core->m_defaultDepthStencilView, nullptr);
    core->Release();
}

// A resize whose swap-chain step fails logs that step, leaves no targets, and a later resize
// builds them again.
TEST_F(CoreGpuTest, FailingResizeStepsLogTheirMessage)
{
    struct Case
    {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"ResizeBuffers", "Backbuffer resize error!, HRESULT = 80004005"},
        {"GetBuffer", "Could not get the backbuffer from the swap chain!, HRESULT = 80004005"},
    };
    for (const Case& c : cases)
    {
        Core* core = nullptr;
        ASSERT_EQ(Core::Create(s_window, true, &core), 0);
        m_log.clear();
        const std::string failing = c.call;
        // Unlike the creation cases, every call of that name fails here.
        gpu::Device::SetFailureHook([&](const char* call) { return failing == call; });
        EXPECT_EQ(core->Resize(64, 48), 8) << c.call;
        EXPECT_NE(m_log.find(c.message), std::string::npos) << m_log;
        EXPECT_EQ(core->GetBackBuffer(), nullptr);
        EXPECT_EQ(core->m_defaultRenderTargetView, nullptr);
        // Once the hook is cleared, the same Core rebuilds its targets at 64x48, so a failed
        // resize does not spoil it.
        gpu::Device::SetFailureHook(nullptr);
        ASSERT_EQ(core->Resize(64, 48), 0) << m_log;
        EXPECT_EQ(core->m_backBuffer->m_width, 64u);
        core->Release();
    }
}

TEST_F(CoreGpuTest, RenderTargetAndDepthStacks)
{
    Core* core = nullptr;
    ASSERT_EQ(Core::Create(s_window, true, &core), 0);
    gpu::RenderTargetView* const defaultRt = core->m_defaultRenderTargetView;
    gpu::DepthStencilView* const defaultDs = core->m_defaultDepthStencilView;
    // The stacks only compare and store pointers: stand-ins are enough.
    auto* x = reinterpret_cast<gpu::RenderTargetView*>(0x100);
    auto* y = reinterpret_cast<gpu::RenderTargetView*>(0x200);
    auto* dx = reinterpret_cast<gpu::DepthStencilView*>(0x300);
    auto* dy = reinterpret_cast<gpu::DepthStencilView*>(0x400);

    // Pushing the view that is already current changes nothing. Pushing x and then y stores the
    // default view and x, and each pop restores the one saved last.
    core->PushRenderTarget(defaultRt);
    EXPECT_TRUE(core->m_renderTargetStack.empty()) << "pushing the current view";
    core->PushRenderTarget(x);
    core->PushRenderTarget(y);
    EXPECT_EQ(core->m_renderTargetStack.size(), 2u);
    core->PopRenderTarget();
    EXPECT_EQ(core->m_currentRenderTargetView, x);
    core->PopRenderTarget();
    EXPECT_EQ(core->m_currentRenderTargetView, defaultRt);
    core->PushRenderTarget(x);
    core->PopRenderTarget();
    // The second pop finds the stack empty and leaves the default view current.
    core->PopRenderTarget();
    EXPECT_EQ(core->m_currentRenderTargetView, defaultRt) << "a pop on the empty stack";

    // The depth stack differs: the default view is never stored. After dx and dy only dx is kept,
    // and a pop on the empty stack falls back to the default.
    core->PushDepthStencil(dx);
    EXPECT_TRUE(core->m_depthStencilStack.empty()) << "the default view is not pushed";
    core->PushDepthStencil(dy);
    EXPECT_EQ(core->m_depthStencilStack.size(), 1u);
    core->PopDepthStencil();
    EXPECT_EQ(core->m_currentDepthStencilView, dx);
    core->PopDepthStencil();
    EXPECT_EQ(core->m_currentDepthStencilView, defaultDs);

    // None of this bound anything.
    gpu::RenderTargetView* bound = nullptr;
    gpu::DepthStencilView* boundDepth = nullptr;
    // The stacks only track pointers, so the device still has the default view bound.
    core->m_device->OMGetRenderTargets(1, &bound, &boundDepth);
    EXPECT_EQ(bound, defaultRt);
    gpu::SafeRelease(bound);
    gpu::SafeRelease(boundDepth);
    core->Release();
}

TEST_F(CoreGpuTest, ViewportSetsAreRestoredInReverseOrder)
{
    Core* core = nullptr;
    ASSERT_EQ(Core::Create(s_window, true, &core), 0);
    m_log.clear();
    // A restore with no saved set only logs a message and changes nothing.
    core->RestoreViewports();
    EXPECT_EQ(m_log, "Core Information: Vieport restore without any save before!\n");

    // Saved sets come back last-in-first-out: the first restore gives back the single 80-wide
    // viewport, and the second gives back the empty set.
    core->SaveViewports(); // nothing bound yet: a set of zero
    const gpu::Viewport a{0, 0, 80, 60, 0, 1};
    core->m_device->RSSetViewports(1, &a);
    core->SaveViewports();
    const gpu::Viewport b[2] = {{1, 2, 3, 4, 0, 1}, {5, 6, 7, 8, 0, 1}};
    core->m_device->RSSetViewports(2, b);

    core->RestoreViewports();
    // On input, count is the room in now; on output, it is the number of viewports bound.
    uint32_t count = 4;
    gpu::Viewport now[4];
    core->m_device->RSGetViewports(&count, now);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(now[0].width, 80.0f);
    core->RestoreViewports();
    // With a null array, only the count is read back.
    core->m_device->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 0u);
    core->Release();
}
} // namespace
