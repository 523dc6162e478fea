/*
 * Checks that the gpu::Device layer gives Direct3D-style results on a GL context. Each test makes
 * textures, views and state objects through the shared device, then clears, draws, copies or
 * generates mips. It reads texels back with Read and compares them with values worked out by hand,
 * with the driver's own work or with a twin texture. DeviceGpuTest adds a quad program built in
 * SetUp and a DrawQuad helper that binds fresh constants per call, while MakeTwins fills two
 * identical textures. Objects held by raw pointer are released by hand, and tests that call GL
 * directly invalidate the device's state cache afterwards.
 */
#include "GpuTestContext.h"

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/MipGenerator.h"

#include <cmath>
#include <cstring>
#include <epoxy/gl.h>

namespace
{
using namespace gputest;

// The fixture owns one program, m_quad, for DrawQuad; it lives from SetUp to TearDown, so every
// test builds its own.
class DeviceGpuTest : public GpuTest
{
protected:
    // Draws four vertices as a triangle strip with no input layout, so no vertex buffer is read;
    // the shape comes from m_quad and the constants built from params, which the tests fill with a
    // clip-space rectangle, a colour and a depth. Targets, viewport and other state must already
    // be set by the caller.
    void DrawQuad(const QuadParams& params)
    {
        gpu::Buffer* constants = Constants(params);
        s_device->SetConstantBuffers(0, 1, &constants);
        s_device->UseProgram(m_quad);
        s_device->IASetInputLayout(nullptr);
        s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleStrip);
        s_device->Draw(4, 0);
        // Constants returned a buffer this call owns; the reference is dropped once the draw has
        // been issued, so every quad gets a new buffer.
        constants->Release();
    }

    // Two textures of one description whose top level holds, in every slice, the same floats
    // from next(); the caller releases them.
    template <typename Next>
    static void MakeTwins(const gpu::Texture2DDesc& desc, Next next, gpu::Texture2D* twins[2])
    {
        // Dividing the bytes per texel by 4 gives floats per texel, so the vector holds one
        // slice's top level, e.g. 24x24 R32G32_FLOAT is 24 * 24 * 8 / 4 = 1152 floats.
        const uint32_t texelBytes = gpu::BytesPerTexel(desc.format);
        std::vector<float> texels(size_t(desc.width) * desc.height * texelBytes / 4);
        // An ASSERT here returns from MakeTwins only, not from the test, so callers check
        // HasFailure() before using the twins.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(s_device->CreateTexture2D(desc, nullptr, &twins[i]), gpu::kOk) << s_device->LastReason();
        // Taken from the created texture because desc.mipLevels may be 0 for a full chain; the
        // texture's own description carries the resolved count that CalcSubresource needs.
        const uint32_t levels = twins[0]->Desc().mipLevels;
        for (uint32_t slice = 0; slice < desc.arraySize; ++slice)
        {
            // New values per slice, generated once and uploaded to both twins, so the twins match
            // while their slices differ from one another.
            for (float& t : texels)
                t = next();
            // Only level 0 of each slice is written, rows width * texelBytes apart; the lower
            // levels are left for the mip generation under test.
            for (int i = 0; i < 2; ++i)
                s_device->UpdateSubresource(twins[i], gpu::CalcSubresource(0, slice, levels), nullptr, texels.data(),
                                            desc.width * texelBytes, 0);
        }
    }

    // The quad program is compiled for each test and deleted in TearDown.
    void SetUp() override { m_quad = Program(kQuadVs, nullptr, kColorPs); }
    // The program is deleted first, then the base class's teardown runs.
    void TearDown() override
    {
        gpu::DeleteGlslProgram(s_device, m_quad);
        GpuTest::TearDown();
    }
    // GL name of the quad program; 0 until SetUp runs.
    uint32_t m_quad = 0;
};

// Upper-left origin with depth 0..1: a quad in the top-left quadrant of NDC lands in the top-left
// texels, its depth is stored as given, and sampling with Direct3D coordinates finds both.
TEST_F(DeviceGpuTest, DepthRangeAndOrientationFollowDirect3D)
{
    // The colour target to draw into; below it, a typeless 32-bit depth texture seen two ways: as
    // D32_FLOAT for the depth test and as R32_FLOAT for sampling the stored depth.
    Target color;
    MakeTarget(&color, 64, 64, gpu::Format::R8G8B8A8_UNORM);
    gpu::Texture2DDesc depthDesc;
    depthDesc.width = depthDesc.height = 64;
    depthDesc.format = gpu::Format::R32_TYPELESS;
    depthDesc.bindFlags = gpu::Bind::DepthStencil | gpu::Bind::ShaderResource;
    gpu::Texture2D* depth = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(depthDesc, nullptr, &depth), gpu::kOk) << s_device->LastReason();
    gpu::DepthStencilViewDesc dsvDesc;
    dsvDesc.format = gpu::Format::D32_FLOAT;
    dsvDesc.viewDimension = gpu::DsvDimension::Texture2D;
    gpu::DepthStencilView* dsv = nullptr;
    ASSERT_EQ(s_device->CreateDepthStencilView(depth, &dsvDesc, &dsv), gpu::kOk) << s_device->LastReason();
    gpu::ShaderResourceViewDesc srvDesc;
    srvDesc.format = gpu::Format::R32_FLOAT;
    srvDesc.viewDimension = gpu::SrvDimension::Texture2D;
    srvDesc.mipLevels = 1;
    gpu::ShaderResourceView* depthSrv = nullptr;
    ASSERT_EQ(s_device->CreateShaderResourceView(depth, &srvDesc, &depthSrv), gpu::kOk) << s_device->LastReason();

    // Colour cleared to black and depth to 1, so texels outside the quad keep those values and can
    // be told from the quad's red and its depth of 0.25.
    const float black[4] = {0, 0, 0, 0};
    s_device->ClearRenderTargetView(color.rtv, black);
    s_device->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth, 1.0f, 0);
    s_device->OMSetRenderTargets(1, &color.rtv, dsv);
    SetViewport(64, 64);
    // The quad of the top-left clip-space quadrant, red, at depth 0.25.
    DrawQuad({{-1, 0, 0, 1}, {1, 0, 0, 1}, 0.25f});

    const auto texels = Read<uint8_t>(color.texture, 0);
    // Index is (y * 64 + x) * 4 plus the channel: texel (8, 8) is near the top of the 64-row
    // target and texel (8, 40) in its lower half. Rows read back top first, so red in the first
    // and black in the second show the quad landed upward.
    EXPECT_EQ(texels[(8 * 64 + 8) * 4 + 0], 255) << "top-left texel";
    EXPECT_EQ(texels[(40 * 64 + 8) * 4 + 0], 0) << "bottom-left texel";
    const auto depths = Read<float>(depth, 0);
    // The depth stored is the quad's 0.25 as given, not remapped from a -1 to 1 range; texel (40,
    // 40) lies outside the quad and keeps the cleared 1.0.
    EXPECT_FLOAT_EQ(depths[8 * 64 + 8], 0.25f);
    EXPECT_FLOAT_EQ(depths[40 * 64 + 40], 1.0f);

    // Sample both at uv (0.25, 0.25) and (0.75, 0.75) into a 2 x 1 float target.
    Target probe;
    MakeTarget(&probe, 2, 1, gpu::Format::R32G32B32A32_FLOAT);
    // Pixel 0 of the 2x1 probe has its centre at x 0.5, so it samples uv 0.25 and pixel 1 samples
    // uv 0.75; each writes the colour's rgb and the depth into alpha.
    const uint32_t sampler = Program(kFullscreenVs, nullptr, R"(#version 450
        layout(binding = 0) uniform sampler2D colorTex;
        layout(binding = 1) uniform sampler2D depthTex;
        layout(location = 0) out vec4 o;
        void main()
        {
            vec2 uv = gl_FragCoord.x < 1.0 ? vec2(0.25) : vec2(0.75);
            o = vec4(texture(colorTex, uv).rgb, texture(depthTex, uv).r);
        })");
    s_device->OMSetRenderTargets(1, &probe.rtv, nullptr);
    SetViewport(2, 1);
    // The colour and depth views go to slots 0 and 1, matching the shader's sampler bindings.
    gpu::ShaderResourceView* inputs[2] = {color.srv, depthSrv};
    s_device->SetShaderResources(0, 2, inputs);
    s_device->UseProgram(sampler);
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    s_device->Draw(3, 0);
    const auto probes = Read<float>(probe.texture, 0);
    // Pixel 0 (floats 0 to 3) reads red 1 and depth 0.25, the quad; pixel 1 (floats 4 to 7) reads
    // red 0 and the cleared depth 1. Were v counted from the bottom, uv (0.25, 0.25) would fall in
    // the black lower half.
    EXPECT_FLOAT_EQ(probes[0], 1.0f);
    EXPECT_FLOAT_EQ(probes[3], 0.25f);
    EXPECT_FLOAT_EQ(probes[4], 0.0f);
    EXPECT_FLOAT_EQ(probes[7], 1.0f);

    gpu::DeleteGlslProgram(s_device, sampler);
    depthSrv->Release();
    dsv->Release();
    depth->Release();
}

// Clockwise triangles are front faces unless the state says counter-clockwise; the vertex data
// come through an input layout matched by semantic regardless of case.
TEST_F(DeviceGpuTest, CullsAsDirect3DDoes)
{
    Target target;
    MakeTarget(&target, 8, 8, gpu::Format::R8G8B8A8_UNORM);
    // The position input sits at location 3, so the layout has to reach it through the signature's
    // location rather than by order.
    const uint32_t program = Program(R"(#version 450
        layout(location = 3) in vec2 position;
        void main() { gl_Position = vec4(position, 0.5, 1.0); })",
                                     nullptr, R"(#version 450
        layout(location = 0) out vec4 o;
        void main() { o = vec4(1.0); })");
    // Screen-clockwise (top-left, top-right, bottom-left) then the reverse order.
    const float vertices[12] = {-1, 1, 1, 1, -1, -1, -1, 1, -1, -1, 1, 1};
    // Six vertices of two floats: the clockwise triangle, then the same corners reversed.
    gpu::BufferDesc vbDesc;
    vbDesc.byteWidth = sizeof vertices;
    vbDesc.bindFlags = gpu::Bind::VertexBuffer;
    gpu::SubresourceData vbData{vertices, 0, 0};
    gpu::Buffer* vb = nullptr;
    ASSERT_EQ(s_device->CreateBuffer(vbDesc, &vbData, &vb), gpu::kOk);
    // The element says "position" in lower case against the signature's "POSITION"; the
    // signature's last value, 3, is the shader location the attribute must reach.
    const gpu::InputElementDesc element{"position", 0, gpu::Format::R32G32_FLOAT, 0, 0};
    const gpu::SignatureElement signature{"POSITION", 0, 3};
    gpu::InputLayout* layout = nullptr;
    ASSERT_EQ(s_device->CreateInputLayout(&element, 1, &signature, 1, &layout), gpu::kOk) << s_device->LastReason();
    // A signature asking for TEXCOORD index 1, which no element supplies, makes creation fail with
    // kInvalidArg, and the reason names it with semantic and index joined.
    const gpu::SignatureElement missing{"TEXCOORD", 1, 4};
    gpu::InputLayout* refused = nullptr;
    EXPECT_EQ(s_device->CreateInputLayout(&element, 1, &missing, 1, &refused), gpu::kInvalidArg);
    EXPECT_NE(s_device->LastReason().find("TEXCOORD1"), std::string::npos) << s_device->LastReason();

    // A stride of 8 bytes is one vertex's two floats.
    const uint32_t stride = 8, offset = 0;
    struct Case
    {
        bool frontCounterClockwise;
        gpu::CullMode cull;
        uint32_t startVertex; // 0: clockwise triangle, 3: counter-clockwise
        bool drawn;
    };
    // With the default clockwise front, culling backs keeps the clockwise triangle and drops the
    // reversed one; culling fronts inverts both; frontCounterClockwise makes the reversed triangle
    // the front; with no culling the back-facing reversed triangle is drawn.
    const Case cases[] = {
        {false, gpu::CullMode::Back, 0, true},   {false, gpu::CullMode::Back, 3, false},
        {false, gpu::CullMode::Front, 0, false}, {false, gpu::CullMode::Front, 3, true},
        {true, gpu::CullMode::Back, 0, false},   {true, gpu::CullMode::Back, 3, true},
        {false, gpu::CullMode::None, 3, true},
    };
    for (const Case& c : cases)
    {
        gpu::RasterizerDesc rd;
        rd.frontCounterClockwise = c.frontCounterClockwise;
        rd.cullMode = c.cull;
        gpu::RasterizerState* rs = nullptr;
        // A rasterizer state per case, released at the end of its iteration.
        ASSERT_EQ(s_device->CreateRasterizerState(rd, &rs), gpu::kOk);
        const float black[4] = {0, 0, 0, 0};
        // Cleared per case so a pixel drawn by an earlier case cannot pass for this one.
        s_device->ClearRenderTargetView(target.rtv, black);
        s_device->OMSetRenderTargets(1, &target.rtv, nullptr);
        SetViewport(8, 8);
        s_device->RSSetState(rs);
        s_device->UseProgram(program);
        s_device->IASetInputLayout(layout);
        s_device->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
        s_device->Draw(3, c.startVertex);
        const auto texels = Read<uint8_t>(target.texture, 0);
        // Texel 0, the top-left corner, is inside both orderings of the triangle, so its red byte
        // is 255 exactly when the case's triangle was rasterized.
        EXPECT_EQ(texels[0] == 255, c.drawn)
            << "fccw " << c.frontCounterClockwise << " cull " << static_cast<int>(c.cull) << " start " << c.startVertex;
        rs->Release();
    }
    gpu::DeleteGlslProgram(s_device, program);
    layout->Release();
    vb->Release();
}

// Direct3D keeps the index-buffer offset with the binding; it must reach the indexed draw, and
// the base vertex must shift the fetched vertices.
TEST_F(DeviceGpuTest, IndexedDrawsTakeTheBindingOffsetAndBaseVertex)
{
    Target target;
    // A single-channel float target, so each texel reads back as the vertex value that reached it.
    MakeTarget(&target, 4, 4, gpu::Format::R32_FLOAT);
    const uint32_t program = Program(R"(#version 450
        layout(location = 0) in vec2 position;
        layout(location = 1) in float value;
        layout(location = 0) out float v;
        void main() { gl_Position = vec4(position, 0.5, 1.0); v = value; })",
                                     nullptr, R"(#version 450
        layout(location = 0) in float v;
        layout(location = 0) out float o;
        void main() { o = v; })");
    // Two full-screen clockwise triangles' worth of vertices: values 1 then 2.
    const float vertices[] = {-1, 3, 1, 3, -1, 1, -1, -1, 1, //
                              -1, 3, 2, 3, -1, 2, -1, -1, 2};
    // The three 9s point past the six vertices; the binding offset of 6 bytes skips three 16-bit
    // indices, so the draw starts at 0, 1, 2.
    const uint16_t indices[] = {9, 9, 9, 0, 1, 2};
    gpu::Buffer* vb = nullptr;
    gpu::Buffer* ib = nullptr;
    gpu::BufferDesc desc;
    desc.byteWidth = sizeof vertices;
    desc.bindFlags = gpu::Bind::VertexBuffer;
    gpu::SubresourceData data{vertices, 0, 0};
    ASSERT_EQ(s_device->CreateBuffer(desc, &data, &vb), gpu::kOk);
    desc.byteWidth = sizeof indices;
    desc.bindFlags = gpu::Bind::IndexBuffer;
    data.sysMem = indices;
    ASSERT_EQ(s_device->CreateBuffer(desc, &data, &ib), gpu::kOk);
    const gpu::InputElementDesc elements[2] = {{"POSITION", 0, gpu::Format::R32G32_FLOAT, 0, 0},
                                               {"VALUE", 0, gpu::Format::R32_FLOAT, 0, gpu::kAppendAligned}};
    // Locations 0 and 1 match the vertex shader's position and value inputs.
    const gpu::SignatureElement signature[2] = {{"POSITION", 0, 0}, {"VALUE", 0, 1}};
    gpu::InputLayout* layout = nullptr;
    ASSERT_EQ(s_device->CreateInputLayout(elements, 2, signature, 2, &layout), gpu::kOk) << s_device->LastReason();
    const uint32_t stride = 12, offset = 0;
    s_device->OMSetRenderTargets(1, &target.rtv, nullptr);
    SetViewport(4, 4);
    s_device->UseProgram(program);
    s_device->IASetInputLayout(layout);
    s_device->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    s_device->IASetIndexBuffer(ib, gpu::Format::R16_UINT, 6); // skips the three bad indices
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    // Base vertex 0 fetches vertices 0 to 2, whose value is 1; texel 5 (x 1, y 1) lies inside that
    // full-screen triangle.
    s_device->DrawIndexed(3, 0, 0);
    EXPECT_EQ(Read<float>(target.texture, 0)[5], 1.0f);
    // Base vertex 3 turns indices 0, 1, 2 into 3, 4, 5, the copy whose value is 2, so texel 5
    // changes only if the base vertex is applied.
    s_device->DrawIndexed(3, 0, 3);
    EXPECT_EQ(Read<float>(target.texture, 0)[5], 2.0f);
    gpu::DeleteGlslProgram(s_device, program);
    layout->Release();
    ib->Release();
    vb->Release();
}

// The back buffer stores sRGB and the present copies its bytes unchanged, top row on top.
TEST_F(DeviceGpuTest, PresentsTheSrgbBackBufferUnchangedAndUpright)
{
    gpu::Texture2D* back = nullptr;
    ASSERT_EQ(s_chain->GetBuffer(0, &back), gpu::kOk);
    // Buffer 0 of the chain; its format must be the sRGB RGBA8 one.
    EXPECT_EQ(back->Desc().format, gpu::Format::R8G8B8A8_UNORM_SRGB);
    gpu::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(s_device->CreateRenderTargetView(back, nullptr, &rtv), gpu::kOk);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Linear grey everywhere, then a red quad over the top half: the bottom row holds encoded grey
    // and the top row red.
    s_device->ClearRenderTargetView(rtv, grey);
    s_device->OMSetRenderTargets(1, &rtv, nullptr);
    SetViewport(kWindowWidth, kWindowHeight);
    DrawQuad({{-1, 0, 1, 1}, {1, 0, 0, 1}, 0.5f});
    const auto stored = Read<uint8_t>(back, 0);
    // First byte of the last row: the bottom-left texel's red, left grey by the clear.
    const uint8_t encoded = stored[(kWindowHeight - 1) * kWindowWidth * 4];
    EXPECT_NEAR(encoded, 188, 1) << "linear 0.5 in sRGB";

    // Blit copies the back buffer to the window without a swap; ReadWindowPixels then returns the
    // window top row first, as window[0] being red shows.
    s_chain->Blit();
    std::vector<uint8_t> window;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(s_chain->ReadWindowPixels(&window, &w, &h), gpu::kOk);
    ASSERT_EQ(w, kWindowWidth);
    EXPECT_EQ(window[0], 255) << "top row red";
    EXPECT_EQ(window[1], 0);
    // Matching the stored byte means the copy neither encoded nor decoded sRGB on the way.
    EXPECT_EQ(window[(h - 1) * w * 4], encoded) << "bottom row keeps the stored bytes";
    EXPECT_EQ(s_chain->Present(0, 0), gpu::kOk);
    rtv->Release();
    back->Release();
}

// A render target over every slice of a 3D texture binds layered; a geometry shader sends
// instance i to slice i, and a clear reaches every slice.
TEST_F(DeviceGpuTest, LayeredRenderReachesEverySliceOfA3DTexture)
{
    const uint32_t side = 4, depth = 6;
    gpu::RenderTargetView* rtv = nullptr;
    // A 4x4x6 float volume, with a render target view over it returned through the last argument.
    gpu::Texture3D* volume = MakeVolume(side, side, depth, gpu::Format::R32_FLOAT, nullptr, &rtv);
    ASSERT_TRUE(volume && rtv);

    const float seven[4] = {7, 7, 7, 7};
    s_device->ClearRenderTargetView(rtv, seven);
    auto texels = Read<float>(volume, 0);
    // 4 * 4 * 6 = 96 floats, one slice after another, so slice z starts at z * 16.
    ASSERT_EQ(texels.size(), side * side * depth);
    for (uint32_t z = 0; z < depth; ++z)
        EXPECT_EQ(texels[z * side * side + 5], 7.0f) << "cleared slice " << z;

    // The vertices come from gl_VertexID alone: ids 0, 1, 2 give (-1, -1), (-1, 3) and (3, -1), a
    // triangle that covers the viewport; the instance id passes through the geometry shader into
    // gl_Layer.
    const uint32_t program = Program(R"(#version 450
        layout(location = 0) flat out int layer;
        void main()
        {
            layer = gl_InstanceID;
            vec2 p = vec2((gl_VertexID >> 1) * 4.0 - 1.0, (gl_VertexID & 1) * 4.0 - 1.0);
            gl_Position = vec4(p, 0.0, 1.0);
        })",
                                     R"(#version 450
        layout(triangles) in;
        layout(triangle_strip, max_vertices = 3) out;
        layout(location = 0) flat in int layer[];
        layout(location = 0) flat out int sliceOut;
        void main()
        {
            for (int i = 0; i < 3; ++i)
            {
                gl_Position = gl_in[i].gl_Position;
                gl_Layer = layer[0];
                sliceOut = layer[0];
                EmitVertex();
            }
            EndPrimitive();
        })",
                                     R"(#version 450
        layout(location = 0) flat in int sliceOut;
        layout(location = 0) out float o;
        void main() { o = float(sliceOut + 1); })");
    s_device->OMSetRenderTargets(1, &rtv, nullptr);
    SetViewport(side, side);
    s_device->UseProgram(program);
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    // Six instances, one per slice; slice z must then hold z + 1 everywhere, so even slice 0
    // differs from the cleared 7.
    s_device->DrawInstanced(3, depth, 0, 0);
    texels = Read<float>(volume, 0);
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t i = 0; i < side * side; ++i)
            ASSERT_EQ(texels[z * side * side + i], float(z + 1)) << "slice " << z << " texel " << i;
    gpu::DeleteGlslProgram(s_device, program);
    rtv->Release();
    volume->Release();
}

// Clears ignore scissor and write masks; a texture bound as target is dropped from the inputs.
TEST_F(DeviceGpuTest, ClearsIgnoreScissorAndMasksAndTargetsLeaveTheInputs)
{
    Target target;
    MakeTarget(&target, 8, 8, gpu::Format::R8G8B8A8_UNORM);
    gpu::RasterizerDesc rd;
    // Scissor on with a 1x1 rectangle at the origin, and a write mask of 0 on target 0: a draw
    // changes nothing, and a clear has to get past all three.
    rd.scissorEnable = true;
    gpu::RasterizerState* rs = nullptr;
    ASSERT_EQ(s_device->CreateRasterizerState(rd, &rs), gpu::kOk);
    gpu::BlendDesc bd;
    bd.renderTargetWriteMask[0] = 0;
    gpu::BlendState* bs = nullptr;
    ASSERT_EQ(s_device->CreateBlendState(bd, &bs), gpu::kOk);
    const gpu::Rect scissor{0, 0, 1, 1};
    s_device->RSSetScissorRects(1, &scissor);
    s_device->RSSetState(rs);
    s_device->OMSetBlendState(bs, nullptr, 0xFFFFFFFF);
    // The target's own view is bound as input first, then the target: binding the target has to
    // remove that input.
    s_device->SetShaderResources(0, 1, &target.srv);
    s_device->OMSetRenderTargets(1, &target.rtv, nullptr);
    SetViewport(8, 8);
    // A fully masked white quad: the target keeps what it had.
    DrawQuad({{-1, -1, 1, 1}, {1, 1, 1, 1}, 0.5f});
    gpu::ShaderResourceView* bound = nullptr;
    s_device->GetShaderResources(0, 1, &bound);
    EXPECT_EQ(bound, nullptr) << "the render target's view left the inputs";

    const float blue[4] = {0, 0, 1, 1};
    s_device->ClearRenderTargetView(target.rtv, blue);
    const auto texels = Read<uint8_t>(target.texture, 0);
    // Byte (7 * 8 + 7) * 4 + 2 is the blue of texel (7, 7), far outside the 1x1 scissor.
    EXPECT_EQ(texels[7 * 8 * 4 + 7 * 4 + 2], 255) << "outside the scissor";
    // The masked draw after the clear still writes nothing: the state came back.
    DrawQuad({{-1, -1, 1, 1}, {1, 0, 0, 1}, 0.5f});
    // Texel 0 lies inside the scissor, so only the mask keeps the red draw out; the blue clear
    // left its red at 0.
    EXPECT_EQ(Read<uint8_t>(target.texture, 0)[0], 0);
    rs->Release();
    bs->Release();
}

// A view of the bound set is cleared through the set: only that view, whatever its slot and its
// write mask, and the next draw still reaches every target of the set, its depth test seeing the
// cleared depth.
TEST_F(DeviceGpuTest, ClearingAViewOfTheBoundSetClearsThatViewAlone)
{
    // Two 4x4 float targets and a D32 depth texture whose depth view is made with no description.
    Target targets[2];
    for (Target& t : targets)
        MakeTarget(&t, 4, 4, gpu::Format::R32G32B32A32_FLOAT);
    gpu::Texture2DDesc depthDesc;
    depthDesc.width = depthDesc.height = 4;
    depthDesc.format = gpu::Format::D32_FLOAT;
    depthDesc.bindFlags = gpu::Bind::DepthStencil;
    gpu::Texture2D* depth = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(depthDesc, nullptr, &depth), gpu::kOk) << s_device->LastReason();
    gpu::DepthStencilView* dsv = nullptr;
    ASSERT_EQ(s_device->CreateDepthStencilView(depth, nullptr, &dsv), gpu::kOk) << s_device->LastReason();
    const float one[4] = {1, 1, 1, 1}, two[4] = {2, 2, 2, 2}, seven[4] = {7, 7, 7, 7};
    s_device->ClearRenderTargetView(targets[0].rtv, one);
    s_device->ClearRenderTargetView(targets[1].rtv, one);
    // Both targets with the depth view; each case binds the set anew before clearing one view of
    // it.
    gpu::RenderTargetView* set[2] = {targets[0].rtv, targets[1].rtv};
    // (slot cleared, the value each target then holds)
    const struct
    {
        int slot;
        float expected[2];
    } cases[] = {{1, {1, 7}}, {0, {7, 7}}};
    for (const auto& c : cases)
    {
        s_device->OMSetRenderTargets(2, set, dsv);
        s_device->ClearRenderTargetView(set[c.slot], seven);
        s_device->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth, 0.25f, 0);
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(Read<float>(targets[t].texture, 0)[5 * 4], c.expected[t])
                << "slot " << c.slot << ", target " << t;
        EXPECT_EQ(Read<float>(depth, 0)[5], 0.25f) << "slot " << c.slot;
    }
    // A draw at depth 0 that passes where the depth is at most 0: none against the cleared 0.25,
    // and both targets take it against a cleared 0.
    const uint32_t both = Program(kFullscreenVs, nullptr, R"(#version 450
        layout(location = 0) out vec4 a;
        layout(location = 1) out vec4 b;
        void main() { a = vec4(2); b = vec4(3); })");
    gpu::DepthStencilDesc depthTest;
    // Passes when the fragment depth is at least the stored one, so a fragment at 0 passes only
    // against a stored 0.
    depthTest.depthFunc = gpu::Comparison::GreaterEqual;
    gpu::DepthStencilState* depthState = nullptr;
    ASSERT_EQ(s_device->CreateDepthStencilState(depthTest, &depthState), gpu::kOk);
    s_device->OMSetDepthStencilState(depthState, 0);
    s_device->OMSetRenderTargets(2, set, dsv);
    // Target 0 is set to 2 by a clear, so it reads 2 whether or not the draw lands; target 1 shows
    // the draw, keeping 7 against depth 0.25 and taking 3 once the depth is 0.
    s_device->ClearRenderTargetView(set[0], two);
    SetViewport(4, 4);
    s_device->UseProgram(both);
    s_device->IASetInputLayout(nullptr);
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    // Rejected everywhere by the depth of 0.25 the cases left.
    s_device->Draw(3, 0);
    EXPECT_EQ(Read<float>(targets[0].texture, 0)[0], 2.0f);
    EXPECT_EQ(Read<float>(targets[1].texture, 0)[0], 7.0f);
    s_device->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth, 0.0f, 0);
    // Now passing: target 1 going from 7 to 3 shows the draw still writes both targets after
    // clears went through the bound set.
    s_device->Draw(3, 0);
    EXPECT_EQ(Read<float>(targets[0].texture, 0)[0], 2.0f);
    EXPECT_EQ(Read<float>(targets[1].texture, 0)[0], 3.0f);
    // A clear ignores the write mask of its own slot, as of slot 0.
    gpu::BlendDesc masked;
    // Slot 1 masked off: the draw below leaves target 1 at 3, and the clear after it must still
    // write 7.
    masked.renderTargetWriteMask[1] = 0;
    gpu::BlendState* blend = nullptr;
    ASSERT_EQ(s_device->CreateBlendState(masked, &blend), gpu::kOk);
    s_device->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
    s_device->Draw(3, 0);
    s_device->ClearRenderTargetView(set[1], seven);
    EXPECT_EQ(Read<float>(targets[1].texture, 0)[0], 7.0f);
    // Blend and depth-stencil state are set back to none before their objects are released.
    s_device->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    blend->Release();
    s_device->OMSetDepthStencilState(nullptr, 0);
    gpu::DeleteGlslProgram(s_device, both);
    depthState->Release();
    dsv->Release();
    depth->Release();
}

// As the shadow blur does: read one slice of an array while writing another of the same texture.
TEST_F(DeviceGpuTest, ReadsOneSliceWhileWritingAnother)
{
    // Two slices of 4x4 two-float texels, with a render target view and a shader view for each
    // slice.
    gpu::Texture2DDesc desc;
    desc.width = desc.height = 4;
    desc.arraySize = 2;
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
    gpu::Texture2D* array = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(desc, nullptr, &array), gpu::kOk);
    gpu::RenderTargetView* slices[2] = {};
    gpu::ShaderResourceView* reads[2] = {};
    for (uint32_t i = 0; i < 2; ++i)
    {
        gpu::RenderTargetViewDesc rtv;
        rtv.format = desc.format;
        rtv.viewDimension = gpu::RtvDimension::Texture2DArray;
        rtv.firstArraySlice = i;
        rtv.arraySize = 1;
        ASSERT_EQ(s_device->CreateRenderTargetView(array, &rtv, &slices[i]), gpu::kOk) << s_device->LastReason();
        gpu::ShaderResourceViewDesc srv;
        srv.format = desc.format;
        srv.viewDimension = gpu::SrvDimension::Texture2DArray;
        srv.firstArraySlice = i;
        srv.arraySize = 1;
        ASSERT_EQ(s_device->CreateShaderResourceView(array, &srv, &reads[i]), gpu::kOk) << s_device->LastReason();
    }
    const float value[4] = {0.5f, 1.0f, 0, 0};
    // Slice 0 holds (0.5, 1) everywhere; the copy program fetches layer 0 of its view and doubles
    // it.
    s_device->ClearRenderTargetView(slices[0], value);
    const uint32_t copy = Program(kFullscreenVs, nullptr, R"(#version 450
        layout(binding = 0) uniform sampler2DArray source;
        layout(location = 0) out vec2 o;
        void main() { o = texelFetch(source, ivec3(gl_FragCoord.xy, 0), 0).rg * 2.0; })");
    // Writing slice 1 while slice 0's view is bound as input: the overlap check must work per
    // slice, not per texture.
    s_device->OMSetRenderTargets(1, &slices[1], nullptr);
    SetViewport(4, 4);
    s_device->SetShaderResources(0, 1, &reads[0]);
    s_device->UseProgram(copy);
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    s_device->Draw(3, 0);
    gpu::ShaderResourceView* bound = nullptr;
    s_device->GetShaderResources(0, 1, &bound);
    EXPECT_EQ(bound, reads[0]) << "another slice of the target's texture stays bound";
    // Subresource 1 is slice 1's only level; its first float is 0.5 doubled.
    EXPECT_EQ(Read<float>(array, 1)[0], 1.0f);
    // The slice being written is what it reads now: that input goes.
    s_device->SetShaderResources(0, 1, &reads[1]);
    s_device->Draw(3, 0);
    s_device->GetShaderResources(0, 1, &bound);
    // The view read is now the slice being written, so the input is removed by the draw and the
    // query gives null.
    EXPECT_EQ(bound, nullptr);
    gpu::DeleteGlslProgram(s_device, copy);
    for (uint32_t i = 0; i < 2; ++i)
    {
        slices[i]->Release();
        reads[i]->Release();
    }
    array->Release();
}

// Caches key on object ids: a new target that reuses the GL names of a released one still
// receives the draws, and the viewport count is kept. After raw GL calls and an invalidated
// state cache, a viewport equal to the last one set still reaches GL.
TEST_F(DeviceGpuTest, RecycledObjectsDoNotHitStaleCacheEntries)
{
    // Each round makes a new target and drops it at the end of the iteration, so round 1 may get
    // GL names round 0 freed; round 0 draws blue and round 1 green, so a draw into a stale object
    // shows.
    for (int round = 0; round < 2; ++round)
    {
        Target target;
        MakeTarget(&target, 4, 4, gpu::Format::R8G8B8A8_UNORM);
        const float black[4] = {0, 0, 0, 0};
        s_device->ClearRenderTargetView(target.rtv, black);
        s_device->OMSetRenderTargets(1, &target.rtv, nullptr);
        if (round == 1)
        {
            // Raw GL sets a 1x1 viewport behind the device; after InvalidateStateCache, the 4x4
            // SetViewport below must reach GL even though the device itself set 4x4 last.
            glViewport(0, 0, 1, 1);
            s_device->InvalidateStateCache();
        }
        SetViewport(4, 4);
        DrawQuad({{-1, -1, 1, 1}, {0, round ? 1.0f : 0.0f, round ? 0.0f : 1.0f, 1}, 0.5f});
        const auto texels = Read<uint8_t>(target.texture, 0);
        // Texel 15 is the bottom-right corner: with the 1x1 viewport still in force only one
        // corner texel would be drawn and this green byte would stay 0.
        EXPECT_EQ(texels[1], round ? 255 : 0) << "round " << round;
        EXPECT_EQ(texels[15 * 4 + 1], round ? 255 : 0) << "bottom-right texel, round " << round;
    }
    // Two viewports; a query with a null array returns the count only, a second copies them out,
    // and the second keeps its minimum depth of 0.5.
    const gpu::Viewport two[2] = {{0, 0, 4, 4, 0, 1}, {1, 1, 2, 2, 0.5f, 1}};
    s_device->RSSetViewports(2, two);
    uint32_t count = 0;
    s_device->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 2u);
    gpu::Viewport back[2];
    s_device->RSGetViewports(&count, back);
    EXPECT_EQ(back[1].minDepth, 0.5f);
}

// A typeless 24/8 texture: depth-stencil target, its depth and its stencil read by programs
// (the stencil view holds the stencil in green, where Direct3D puts it, and in red).
TEST_F(DeviceGpuTest, DepthStencilTexturesReadBackDepthAndStencil)
{
    gpu::Texture2DDesc desc;
    desc.width = desc.height = 4;
    // One typeless 24/8 texture seen as a depth-stencil target, as 24-bit normalised depth for
    // sampling and as 8-bit unsigned stencil.
    desc.format = gpu::Format::R24G8_TYPELESS;
    desc.bindFlags = gpu::Bind::DepthStencil | gpu::Bind::ShaderResource;
    gpu::Texture2D* texture = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(desc, nullptr, &texture), gpu::kOk) << s_device->LastReason();
    gpu::DepthStencilViewDesc dsvDesc;
    dsvDesc.format = gpu::Format::D24_UNORM_S8_UINT;
    dsvDesc.viewDimension = gpu::DsvDimension::Texture2D;
    gpu::DepthStencilView* dsv = nullptr;
    ASSERT_EQ(s_device->CreateDepthStencilView(texture, &dsvDesc, &dsv), gpu::kOk) << s_device->LastReason();
    gpu::ShaderResourceViewDesc srvDesc;
    srvDesc.viewDimension = gpu::SrvDimension::Texture2D;
    srvDesc.format = gpu::Format::R24_UNORM_X8_TYPELESS;
    gpu::ShaderResourceView* depthView = nullptr;
    ASSERT_EQ(s_device->CreateShaderResourceView(texture, &srvDesc, &depthView), gpu::kOk) << s_device->LastReason();
    srvDesc.format = gpu::Format::X24_TYPELESS_G8_UINT;
    gpu::ShaderResourceView* stencilView = nullptr;
    ASSERT_EQ(s_device->CreateShaderResourceView(texture, &srvDesc, &stencilView), gpu::kOk) << s_device->LastReason();
    // Depth 0.5 and stencil 3 everywhere, read back below through the two shader views.
    s_device->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 0.5f, 3);

    Target probe;
    MakeTarget(&probe, 1, 1, gpu::Format::R32G32B32A32_FLOAT);
    // Fetches texel (1, 1) of both views and writes the depth, the stencil's red and its green
    // into one float texel.
    const uint32_t program = Program(kFullscreenVs, nullptr, R"(#version 450
        layout(binding = 0) uniform sampler2D depthTex;
        layout(binding = 1) uniform usampler2D stencilTex;
        layout(location = 0) out vec4 o;
        void main()
        {
            uvec4 stencil = texelFetch(stencilTex, ivec2(1), 0);
            o = vec4(texelFetch(depthTex, ivec2(1), 0).r, float(stencil.r), float(stencil.g), 1);
        })");
    // A linear sampler on the stencil unit must not make the integer texture unreadable.
    gpu::SamplerState* linear = nullptr;
    ASSERT_EQ(s_device->CreateSamplerState(gpu::SamplerDesc{}, &linear), gpu::kOk);
    gpu::SamplerState* samplers[2] = {linear, linear};
    // Depth in slot 0 and stencil in slot 1, matching the shader's bindings.
    gpu::ShaderResourceView* views[2] = {depthView, stencilView};
    s_device->OMSetRenderTargets(1, &probe.rtv, nullptr);
    SetViewport(1, 1);
    s_device->SetShaderResources(0, 2, views);
    s_device->SetSamplers(0, 2, samplers);
    s_device->UseProgram(program);
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    s_device->Draw(3, 0);
    const auto result = Read<float>(probe.texture, 0);
    // The tolerance covers 0.5 stored as a 24-bit normalised value, which cannot hold it exactly.
    EXPECT_NEAR(result[0], 0.5f, 1e-6f);
    EXPECT_EQ(result[1], 3.0f);
    EXPECT_EQ(result[2], 3.0f) << "stencil in green";
    gpu::DeleteGlslProgram(s_device, program);
    linear->Release();
    stencilView->Release();
    depthView->Release();
    dsv->Release();
    texture->Release();
}

// Uploads into an array slice, copies into a cube face and generated mips.
TEST_F(DeviceGpuTest, UploadsCopiesAndMips)
{
    gpu::Texture2DDesc arrayDesc;
    arrayDesc.width = arrayDesc.height = 4;
    arrayDesc.arraySize = 3;
    // mipLevels 0 asks for a full chain: a 4x4 top gives levels of 4, 2 and 1, so 3.
    arrayDesc.mipLevels = 0;
    arrayDesc.format = gpu::Format::R8G8B8A8_UNORM;
    arrayDesc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    arrayDesc.miscFlags = gpu::Misc::GenerateMips;
    gpu::Texture2D* array = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(arrayDesc, nullptr, &array), gpu::kOk) << s_device->LastReason();
    EXPECT_EQ(array->Desc().mipLevels, 3u);
    // Opaque red in RGBA8: bytes 0 and 3 of every texel are 255, the others 0.
    std::vector<uint8_t> red(4 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    // Level 0 of slice 2 in a three-level chain; a row is 4 texels of 4 bytes, 16.
    s_device->UpdateSubresource(array, gpu::CalcSubresource(0, 2, 3), nullptr, red.data(), 16, 0);
    gpu::ShaderResourceViewDesc sliceDesc;
    sliceDesc.format = gpu::Format::R8G8B8A8_UNORM;
    sliceDesc.viewDimension = gpu::SrvDimension::Texture2DArray;
    sliceDesc.firstArraySlice = 2;
    sliceDesc.arraySize = 1;
    gpu::ShaderResourceView* slice = nullptr;
    ASSERT_EQ(s_device->CreateShaderResourceView(array, &sliceDesc, &slice), gpu::kOk) << s_device->LastReason();
    // Mips through a view of slice 2 alone; the other slices' levels must stay as created.
    s_device->GenerateMips(slice);
    EXPECT_EQ(Read<uint8_t>(array, gpu::CalcSubresource(2, 2, 3))[0], 255) << "1 x 1 mip of slice 2";
    // Slice 1 was never written and must still read 0.
    EXPECT_EQ(Read<uint8_t>(array, gpu::CalcSubresource(2, 1, 3))[0], 0) << "slice 1 untouched";

    // A six-face cube of one level, with the array's format and size.
    gpu::Texture2DDesc cubeDesc = arrayDesc;
    cubeDesc.arraySize = 6;
    cubeDesc.mipLevels = 1;
    cubeDesc.miscFlags = gpu::Misc::TextureCube;
    gpu::Texture2D* cube = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(cubeDesc, nullptr, &cube), gpu::kOk) << s_device->LastReason();
    // Level 0 of slice 2 into face 4; with one level, face 4's subresource index is 4, the one
    // read back below.
    s_device->CopySubresourceRegion(cube, gpu::CalcSubresource(0, 4, 1), 0, 0, 0, array, gpu::CalcSubresource(0, 2, 3),
                                    nullptr);
    EXPECT_EQ(Read<uint8_t>(cube, 4)[0], 255);
    EXPECT_EQ(Read<uint8_t>(cube, 3)[0], 0);
    gpu::Texture2D* twin = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(arrayDesc, nullptr, &twin), gpu::kOk);
    // A whole-resource copy: level 2 of slice 2 can only be red in the copy if every level came
    // across.
    s_device->CopyResource(twin, array);
    EXPECT_EQ(Read<uint8_t>(twin, gpu::CalcSubresource(2, 2, 3))[0], 255) << "every mip and slice copied";
    twin->Release();
    gpu::ShaderResourceView* cubeView = nullptr;
    // A view with no description over the cube texture must be accepted.
    EXPECT_EQ(s_device->CreateShaderResourceView(cube, nullptr, &cubeView), gpu::kOk) << s_device->LastReason();
    gpu::SafeRelease(cubeView);
    slice->Release();
    cube->Release();
    array->Release();
}

// Float mips are drawn by the device's own passes: every level and slice of the view the same
// as the driver's generation makes from the same texels, slices outside the view untouched.
// Sizes with odd levels (3 to 1, 37 to 18) and a view over part of an array.
TEST_F(DeviceGpuTest, DrawnFloatMipsMatchTheDriversGeneration)
{
    struct Case
    {
        uint32_t width, height, slices, firstSlice, viewSlices;
        gpu::Format format;
    };
    // Three slices with a view over the first two, leaving slice 2 ungenerated; an odd 37x29 top
    // level; a 16x8 pair with only slice 1 in view.
    const Case cases[] = {
        {24, 24, 3, 0, 2, gpu::Format::R32G32_FLOAT},
        {37, 29, 1, 0, 1, gpu::Format::R32G32B32A32_FLOAT},
        {16, 8, 2, 1, 1, gpu::Format::R32_FLOAT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", slices " << c.firstSlice << " + "
                                        << c.viewSlices << " of " << c.slices);
        gpu::Texture2DDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.arraySize = c.slices;
        desc.mipLevels = 0;
        desc.format = c.format;
        desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        desc.miscFlags = gpu::Misc::GenerateMips;
        // A 32-bit linear congruential step; the top 24 bits over 2^24 give [0, 1), times 4 minus
        // 1 gives [-1, 3).
        uint32_t state = 99;
        gpu::Texture2D* textures[2] = {};
        MakeTwins(
            desc,
            [&] {
                state = state * 1664525u + 1013904223u;
                return float(state >> 8) / float(1u << 24) * 4.0f - 1.0f;
            },
            textures);
        // MakeTwins's ASSERTs only leave MakeTwins, so a failure there ends the test here.
        if (HasFailure())
            return;
        const uint32_t levels = textures[0]->Desc().mipLevels;
        gpu::ShaderResourceViewDesc view;
        view.format = c.format;
        view.viewDimension = gpu::SrvDimension::Texture2DArray;
        view.mipLevels = levels;
        view.firstArraySlice = c.firstSlice;
        view.arraySize = c.viewSlices;
        gpu::ShaderResourceView* drawn = nullptr;
        ASSERT_EQ(s_device->CreateShaderResourceView(textures[0], &view, &drawn), gpu::kOk);
        s_device->GenerateMips(drawn);
        // The driver's generation on the same slices of the twin.
        GLuint driver = 0;
        glGenTextures(1, &driver);
        // A GL texture view over the same levels and slices of the twin, so
        // glGenerateTextureMipmap covers exactly what the device's view did; deleting the view
        // leaves the twin's storage and its new mips.
        glTextureView(driver, GL_TEXTURE_2D_ARRAY, textures[1]->GlName(), gpu::GetFormatInfo(c.format)->glInternal, 0,
                      levels, c.firstSlice, c.viewSlices);
        glGenerateTextureMipmap(driver);
        glDeleteTextures(1, &driver);
        // Raw GL ran outside the device's state tracking, so its cached state is dropped.
        s_device->InvalidateStateCache();

        // Largest absolute difference over every level from 1 and every slice.
        float worst = 0;
        for (uint32_t slice = 0; slice < c.slices; ++slice)
            for (uint32_t level = 1; level < levels; ++level)
            {
                const uint32_t sub = gpu::CalcSubresource(level, slice, levels);
                const std::vector<float> got = Read<float>(textures[0], sub);
                const bool inView = slice >= c.firstSlice && slice < c.firstSlice + c.viewSlices;
                // Slices outside the view were generated by neither, so their lower levels must
                // still be zero as created.
                const std::vector<float> want =
                    inView ? Read<float>(textures[1], sub) : std::vector<float>(got.size(), 0.0f);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i)
                    worst = std::max(worst, std::fabs(got[i] - want[i]));
            }
        EXPECT_LT(worst, 1e-4f); // the filter's weights rounded apart, on values of -1 to 3
        drawn->Release();
        for (gpu::Texture2D* texture : textures)
            texture->Release();
    }
}

// Two slices compare bit for bit: the same texels give an empty rectangle; a texel changed
// anywhere (a corner, the middle, the last one, only its sign bit: -0 against +0) gives the
// 4x4 block around it, cut at the texture's edge; two changes give the rectangle over both.
// Different sizes are not compared.
TEST_F(DeviceGpuTest, ComparedTexelsGiveTheRectangleOfEveryDifference)
{
    // Odd sizes, so the 4-texel blocks at the right and bottom are cut: 67 = 16 * 4 + 3 and 45 =
    // 11 * 4 + 1.
    const uint32_t width = 67, height = 45;
    gpu::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.arraySize = 2;
    desc.mipLevels = 1;
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    gpu::Texture2D* array = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(desc, nullptr, &array), gpu::kOk) << s_device->LastReason();
    gpu::ShaderResourceView* slices[2] = {};
    for (uint32_t i = 0; i < 2; ++i)
    {
        gpu::ShaderResourceViewDesc view;
        view.format = desc.format;
        view.viewDimension = gpu::SrvDimension::Texture2DArray;
        view.firstArraySlice = i;
        view.arraySize = 1;
        ASSERT_EQ(s_device->CreateShaderResourceView(array, &view, &slices[i]), gpu::kOk) << s_device->LastReason();
    }
    // Two floats per texel, filled with a pattern that repeats every 97 floats.
    std::vector<float> texels(size_t(width) * height * 2);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = float(i % 97) * 0.37f - 3.0f;
    // Float index of texel (30, 20)'s first channel, set to +0 so the change below can flip it to
    // -0.
    const size_t zero = 2 * (20 * width + 30);
    texels[zero] = 0.0f;
    auto upload = [&](uint32_t slice, const std::vector<float>& data) {
        s_device->UpdateSubresource(array, gpu::CalcSubresource(0, slice, 1), nullptr, data.data(), width * 8, 0);
    };
    auto compare = [&](gpu::ShaderResourceView* a, gpu::ShaderResourceView* b) {
        // Set to -1 so a rectangle left unwritten would not read as empty.
        gpu::Rect r{-1, -1, -1, -1};
        EXPECT_TRUE(s_device->CompareTexels(a, b, &r));
        return std::vector<int32_t>{r.left, r.top, r.right, r.bottom};
    };
    const std::vector<int32_t> none{0, 0, 0, 0};
    upload(0, texels);
    upload(1, texels);
    EXPECT_EQ(compare(slices[0], slices[1]), none);
    // A view against itself compares equal as well.
    EXPECT_EQ(compare(slices[0], slices[0]), none);

    struct Change
    {
        std::vector<size_t> indices; // floats changed
        std::vector<int32_t> rectangle;
        const char* what;
    };
    // Each rectangle is the 4-aligned block holding a changed texel: (33, 22) lies in x 32 to 36,
    // y 20 to 24; the last texel (66, 44) in 64 to 68 and 44 to 48, cut to 67 and 45; (9, 5) and
    // (50, 41) join to 8, 4 to 52, 44.
    const Change changes[] = {
        {{0}, {0, 0, 4, 4}, "first texel, x"},
        {{2 * (22 * width + 33) + 1}, {32, 20, 36, 24}, "one ulp, y"},
        {{texels.size() - 1}, {64, 44, 67, 45}, "last texel, y"},
        {{zero}, {28, 20, 32, 24}, "+0 against -0"},
        {{2 * (5 * width + 9), 2 * (41 * width + 50)}, {8, 4, 52, 44}, "two texels"},
    };
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.what);
        std::vector<float> changed = texels;
        for (size_t i : c.indices)
            changed[i] = changed[i] == 0.0f ? -0.0f : std::nextafter(changed[i], 100.0f);
        upload(1, changed);
        EXPECT_EQ(compare(slices[0], slices[1]), c.rectangle);
        // Swapping the two views must give the same rectangle.
        EXPECT_EQ(compare(slices[1], slices[0]), c.rectangle);
    }

    gpu::Texture2DDesc smallDesc = desc;
    smallDesc.width = width - 1;
    smallDesc.arraySize = 1;
    gpu::Texture2D* small = nullptr;
    ASSERT_EQ(s_device->CreateTexture2D(smallDesc, nullptr, &small), gpu::kOk) << s_device->LastReason();
    gpu::ShaderResourceView* smallView = nullptr;
    ASSERT_EQ(s_device->CreateShaderResourceView(small, nullptr, &smallView), gpu::kOk) << s_device->LastReason();
    gpu::Rect r;
    // 66 texels wide against 67: no comparison is made, so the call returns false.
    EXPECT_FALSE(s_device->CompareTexels(slices[0], smallView, &r)) << "sizes differ";
    smallView->Release();
    small->Release();
    for (gpu::ShaderResourceView* slice : slices)
        slice->Release();
    array->Release();
}

// The 32-bit float chains take compute dispatches, several levels each; every texel of every
// level and slice must be the one the per-level draws make, bit for bit (the shadow maps' moments
// feed simulations of light that would carry an ulp's difference on). Sizes that tile evenly
// (the shadow maps' 1536: its first level drawn, the rest dispatched), odd and uneven ones that mix dispatches with
// draws (125: drawn, 62: dispatched; 1000 x 6), plain 2D textures and a view over part of an array; the texels are
// noise with edge values among them: zeros of both signs, denormals, the largest finite floats.
TEST_F(DeviceGpuTest, DispatchedFloatMipsAreTheDrawnOnesBitForBit)
{
    struct Case
    {
        uint32_t width, height, slices, firstSlice, viewSlices;
        gpu::Format format;
        bool array;
    };
    // 1536x1536 with a view of slice 0 only; 24x24 viewing slices 1 and 2; odd 37x29; 125x125 and
    // 1000x6 as plain 2D views; 128x64 with four channels.
    const Case cases[] = {
        {1536, 1536, 2, 0, 1, gpu::Format::R32G32_FLOAT, true},
        {24, 24, 3, 1, 2, gpu::Format::R32G32_FLOAT, true},
        {37, 29, 1, 0, 1, gpu::Format::R32G32B32A32_FLOAT, true},
        {125, 125, 1, 0, 1, gpu::Format::R32G32_FLOAT, false},
        {1000, 6, 1, 0, 1, gpu::Format::R32_FLOAT, false},
        {128, 64, 1, 0, 1, gpu::Format::R32G32B32A32_FLOAT, false},
    };
    // Eight values, picked by (state >> 8) % 8 below.
    const float edges[] = {0.0f, -0.0f, 1e-40f, -3e-39f, 3.4e38f, -3.4e38f, 1e30f, 1e-30f};
    // Both generators serve every case: dispatched is default-built and drawn is built with false;
    // each makes one twin's mips, and the twins must then agree bit for bit.
    gpu::detail::MipGenerator dispatched, drawn(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", slices " << c.firstSlice << " + "
                                        << c.viewSlices << " of " << c.slices);
        gpu::Texture2DDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.arraySize = c.slices;
        desc.mipLevels = 0;
        desc.format = c.format;
        desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        desc.miscFlags = gpu::Misc::GenerateMips;
        uint32_t state = 7;
        gpu::Texture2D* textures[2] = {};
        MakeTwins(
            desc,
            [&] {
                state = state * 1664525u + 1013904223u;
                // When the state's top four bits are 0, one time in sixteen on average, an edge
                // value replaces the noise in [-1, 3).
                return (state >> 28) == 0 ? edges[(state >> 8) % 8] : float(state >> 8) / float(1u << 24) * 4.0f - 1.0f;
            },
            textures);
        if (HasFailure())
            return;
        const uint32_t levels = textures[0]->Desc().mipLevels;
        gpu::ShaderResourceViewDesc view;
        view.format = c.format;
        // The plain 2D cases use a Texture2D view; the rest use an array view over the case's
        // slices.
        view.viewDimension = c.array ? gpu::SrvDimension::Texture2DArray : gpu::SrvDimension::Texture2D;
        view.mipLevels = levels;
        view.firstArraySlice = c.firstSlice;
        view.arraySize = c.viewSlices;
        gpu::ShaderResourceView* views[2] = {};
        gpu::detail::MipGenerator* generators[2] = {&dispatched, &drawn};
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(s_device->CreateShaderResourceView(textures[i], &view, &views[i]), gpu::kOk);
            // The generator takes the view's GL texture, target and internal format directly, and
            // must report success.
            EXPECT_TRUE(generators[i]->Generate(s_device, views[i]->GlTexture(), views[i]->GlTarget(),
                                                gpu::GetFormatInfo(c.format)->glInternal));
            // The generator works in GL directly, so the device's cached state is dropped after
            // each one.
            s_device->InvalidateStateCache();
        }
        for (uint32_t slice = 0; slice < c.slices; ++slice)
            for (uint32_t level = 1; level < levels; ++level)
            {
                const uint32_t sub = gpu::CalcSubresource(level, slice, levels);
                // Compared as 32-bit words, so -0 against +0, denormals and NaN bits all count,
                // where float equality would take -0 and +0 as the same.
                const std::vector<uint32_t> got = Read<uint32_t>(textures[0], sub),
                                            want = Read<uint32_t>(textures[1], sub);
                ASSERT_EQ(got.size(), want.size());
                size_t differing = 0;
                for (size_t i = 0; i < got.size(); ++i)
                    differing += got[i] != want[i];
                EXPECT_EQ(differing, 0u) << "level " << level << ", slice " << slice;
            }
        for (int i = 0; i < 2; ++i)
        {
            views[i]->Release();
            textures[i]->Release();
        }
    }
    // Released once, after the last case.
    dispatched.Release();
    drawn.Release();
}

// Mips made again for a region of the top level, after only texels within it changed, are bit
// for bit those of a whole generation: a 1024 map (its first level drawn under the scissor, the
// rest dispatched) and a half-float one (every level drawn under the scissor), with the changed
// texels at an edge, in the middle and on an odd-sized level's border.
TEST_F(DeviceGpuTest, MipsOfAChangedRegionAreThoseOfAWholeGeneration)
{
    struct Case
    {
        uint32_t width, height;
        gpu::Format format;
        gpu::Rect region;
    };
    // Two 1024 R32G32 maps, one region in the middle and one at the left edge over the last rows;
    // two 75x45 half-float maps, one region at the bottom-right corner and one in the middle.
    const Case cases[] = {
        {1024, 1024, gpu::Format::R32G32_FLOAT, {300, 610, 344, 650}},
        {1024, 1024, gpu::Format::R32G32_FLOAT, {0, 1000, 20, 1024}},
        {75, 45, gpu::Format::R16G16B16A16_FLOAT, {60, 30, 75, 45}},
        {75, 45, gpu::Format::R16G16B16A16_FLOAT, {21, 9, 26, 14}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", region " << c.region.left << ", "
                                        << c.region.top << " to " << c.region.right << ", " << c.region.bottom);
        gpu::Texture2DDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.mipLevels = 0;
        desc.format = c.format;
        desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        desc.miscFlags = gpu::Misc::GenerateMips;
        gpu::Texture2D* textures[2] = {};
        gpu::ShaderResourceView* views[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(s_device->CreateTexture2D(desc, nullptr, &textures[i]), gpu::kOk) << s_device->LastReason();
            ASSERT_EQ(s_device->CreateShaderResourceView(textures[i], nullptr, &views[i]), gpu::kOk);
        }
        const uint32_t levels = textures[0]->Desc().mipLevels;
        // 8 bytes per texel for both formats.
        const uint32_t texelBytes = gpu::BytesPerTexel(c.format);
        std::vector<uint8_t> texels(size_t(c.width) * c.height * texelBytes);
        uint32_t state = 7;
        // Writes a 16-bit pattern every two bytes over `count` bytes from `from`; the state
        // carries on between calls, so the region gets new values. count is even here, since
        // texelBytes is 8.
        auto noise = [&](size_t from, size_t count) {
            for (size_t i = from; i < from + count; i += 2)
            {
                state = state * 1664525u + 1013904223u;
                // Half or float bit patterns of ordinary values (exponent bits kept in range).
                const uint16_t half = uint16_t(0x3000 + ((state >> 9) & 0x0FFF));
                std::memcpy(&texels[i], &half, 2);
            }
        };
        // The whole top level is noise, uploaded to both twins and fully generated, so the twins
        // start with equal chains.
        noise(0, texels.size());
        for (int i = 0; i < 2; ++i)
        {
            s_device->UpdateSubresource(textures[i], 0, nullptr, texels.data(), c.width * texelBytes, 0);
            s_device->GenerateMips(views[i]);
        }
        // New texels in the region, into both; one generation for the region, one whole.
        for (int32_t y = c.region.top; y < c.region.bottom; ++y)
            noise((size_t(y) * c.width + c.region.left) * texelBytes,
                  size_t(c.region.right - c.region.left) * texelBytes);
        // Both twins get the whole level again; each region row was rewritten at byte (y * width +
        // left) * 8 for (right - left) * 8 bytes, e.g. 44 texels or 352 bytes per row over 40 rows
        // in the first case.
        for (int i = 0; i < 2; ++i)
            s_device->UpdateSubresource(textures[i], 0, nullptr, texels.data(), c.width * texelBytes, 0);
        // Regenerating from the region alone must reach every level it affects; the twin's whole
        // generation is the reference.
        s_device->GenerateMips(views[0], c.region);
        s_device->GenerateMips(views[1]);
        for (uint32_t level = 1; level < levels; ++level)
        {
            // One slice, so the subresource index is the level.
            const std::vector<uint8_t> got = Read<uint8_t>(textures[0], level);
            const std::vector<uint8_t> want = Read<uint8_t>(textures[1], level);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0) << "level " << level;
        }
        for (int i = 0; i < 2; ++i)
        {
            views[i]->Release();
            textures[i]->Release();
        }
    }
}

// The fixture's check sees GL errors: one raw call GL refuses is reported once, with its text,
// and taking the errors clears them.
TEST_F(DeviceGpuTest, GlErrorsReachTheTestsCheck)
{
    // A capability GL refuses; the test expects exactly one error text for this call.
    glEnable(0x7FFF);
    const std::vector<std::string> errors = gpu::Device::TakeGlErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
    // Taking the errors cleared them, so a second call returns none.
    EXPECT_TRUE(gpu::Device::TakeGlErrors().empty());
}

} // namespace
