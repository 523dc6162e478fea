// Creating a texture with its views: the views a request asks for, in the formats it names, and
// a failure at any step that throws its message and leaves no object behind.
#include "core/texture/TextureWithViews.h"

#include "core/CoreExc.h"
#include "core/texture/CoreTexture2D.h"
#include "platform/gpu/Views.h"
#include "tests/core/texture/CoreFixture.h"

namespace
{
// Uses the device of the shared core fixture, so every texture and view made here must be released
// before the test ends.
class TextureWithViewsTest : public CoreFixture
{
protected:
    // A typeless depth-stencil texture read as its stencil and rendered as a colour: every view.
    static Texture2DRequest DepthStencilRequest()
    {
        // The storage format is typeless; each view names its own typed format on that memory, the
        // shader resource view reading the stencil bits and the depth-stencil view the depth and
        // stencil.
        Texture2DRequest request;
        request.width = 16;
        request.height = 8;
        request.format = gpu::Format::R24G8_TYPELESS;
        request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::DepthStencil;
        request.shaderResourceFormat = gpu::Format::X24_TYPELESS_G8_UINT;
        request.depthStencilFormat = gpu::Format::D24_UNORM_S8_UINT;
        return request;
    }
};

TEST_F(TextureWithViewsTest, ViewsTakeTheFormatsAndDimensionsAsked)
{
    CoreTexture2D* texture = nullptr;
    gpu::ShaderResourceView* srv = nullptr;
    gpu::DepthStencilView* dsv = nullptr;
    // Views are asked for by position, as shader resource, render target and depth-stencil; a null
    // slot asks for no view of that kind.
    CreateTexture2DWithViews(Core::Instance, DepthStencilRequest(), &texture, {&srv, nullptr, &dsv});
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_width, 16u);
    EXPECT_EQ(srv->Desc().format, gpu::Format::X24_TYPELESS_G8_UINT);
    EXPECT_EQ(srv->Desc().viewDimension, gpu::SrvDimension::Texture2D);
    gpu::DepthStencilViewDesc depth;
    dsv->GetDesc(&depth);
    EXPECT_EQ(depth.format, gpu::Format::D24_UNORM_S8_UINT);
    // The views are released apart from the texture, since the caller holds a reference to each.
    gpu::SafeRelease(srv);
    gpu::SafeRelease(dsv);
    texture->Release();

    Texture2DRequest cube;
    cube.width = cube.height = 4;
    cube.arraySize = 6;
    cube.format = gpu::Format::R32G32B32A32_FLOAT;
    cube.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    // Six slices together with the cube flag make the shader resource view a cube view instead of
    // a 2D array view.
    cube.miscFlags = gpu::Misc::TextureCube;
    gpu::RenderTargetView* rtv = nullptr;
    CreateTexture2DWithViews(Core::Instance, cube, &texture, {&srv, &rtv});
    EXPECT_EQ(srv->Desc().viewDimension, gpu::SrvDimension::TextureCube);
    EXPECT_NE(rtv, nullptr);
    gpu::SafeRelease(srv);
    gpu::SafeRelease(rtv);
    texture->Release();
}

TEST_F(TextureWithViewsTest, AFailingStepThrowsItsMessageAndLeavesNothing)
{
    struct Case
    {
        const char* call;
        const char* message;
    };
    // Each step throws the message set for it here; distinct strings let a caught message show
    // which step failed.
    TextureViewErrors errors;
    errors.texture = "texture";
    errors.shaderResource = "srv";
    errors.depthStencil = "dsv";
    const Case cases[] = {
        {"CreateTexture2D", "texture"}, {"CreateShaderResourceView", "srv"}, {"CreateDepthStencilView", "dsv"}};
    // The live object count is compared after each failing case, so a texture or view made before
    // the failure and left unreleased shows up as a leak.
    const uint32_t liveBefore = Core::Instance->m_device->LiveObjectCount();
    for (const Case& c : cases)
    {
        CoreTexture2D* texture = nullptr;
        gpu::ShaderResourceView* srv = nullptr;
        gpu::DepthStencilView* dsv = nullptr;
        // The hook fails only the device call whose name it matches, so each case makes exactly
        // one step fail.
        gpu::Device::SetFailureHook([&](const char* name) { return std::strcmp(name, c.call) == 0; });
        std::string message = "none";
        try
        {
            CreateTexture2DWithViews(Core::Instance, DepthStencilRequest(), &texture, {&srv, nullptr, &dsv}, errors);
        }
        catch (const CoreDirectXExc& e)
        {
            message = e.what();
        }
        // Cleared before the checks so that no later device call fails, and so that the hook drops
        // its reference to the loop variable.
        gpu::Device::SetFailureHook(nullptr);
        EXPECT_EQ(message, c.message) << c.call;
        // A failure leaves every output null rather than pointing at an object that was released.
        EXPECT_EQ(texture, nullptr) << c.call;
        EXPECT_EQ(srv, nullptr) << c.call;
        EXPECT_EQ(dsv, nullptr) << c.call;
        EXPECT_EQ(Core::Instance->m_device->LiveObjectCount(), liveBefore) << c.call;
    }
}
} // namespace
