// The environment map through the real GPU layer: coloured markers around the centre land on
// the faces and in the rows the face bases say (which catches face order, up vectors and row
// flips), the skipped model is absent, nothing is drawn with the render flag off, and Core's
// targets and viewports come back. The face bases themselves are checked on the processor.
#include "effects/volume/EnvironmentMap.h"

#include "core/effect/CoreEffect.h"
#include "core/effect/InputElementDesc.h"
#include "core/math/CoreMath.h"
#include "core/math/SphereMesh.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"
#include "tests/effects/volume/VolumeFixture.h"

#include <cstring>
#include <memory>

namespace
{
// A sphere of radius 1 in one flat colour, drawn with the debug-drawing effect and the camera
// the graph broadcasts.
class Marker : public Model
{
public:
    // Builds a 32 × 32 sphere of radius 1, uploads its positions and indices into GPU buffers, and
    // frees the CPU arrays once both buffers exist. It then takes the RenderDebugSphere technique
    // and an input layout of one position element from its first pass.
    Marker(const std::string& name, const Vec3& at, const Vec4& color)
        : Model(Core::Instance, name, kBox, false, nullptr), m_at(at), m_color(color)
    {
        m_effect = Effect::Get("DebugModels.fx");
        Vec3* positions = nullptr;
        uint16_t* indices = nullptr;
        unsigned vertexCount = 0;
        // The index count kept here is the one DrawIndexed uses in Render.
        CreateSphereMesh(32, 32, 1.0f, &positions, &indices, &vertexCount, &m_indexCount);
        gpu::Device* device = Core::Instance->m_device;
        gpu::BufferDesc desc;
        desc.byteWidth = vertexCount * sizeof(Vec3);
        desc.bindFlags = gpu::Bind::VertexBuffer;
        gpu::SubresourceData data{positions, 0, 0};
        EXPECT_EQ(device->CreateBuffer(desc, &data, &m_vertices), gpu::kOk);
        desc.byteWidth = m_indexCount * sizeof(uint16_t);
        desc.bindFlags = gpu::Bind::IndexBuffer;
        data.sysMem = indices;
        EXPECT_EQ(device->CreateBuffer(desc, &data, &m_indices), gpu::kOk);
        delete[] positions;
        delete[] indices;
        m_technique = m_effect->m_effect->GetTechniqueByName("RenderDebugSphere");
        EXPECT_EQ(m_technique->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, &m_layout), 0);
    }
    // Releases the layout and both buffers, then returns the effect through Effect::Release to
    // pair with the Effect::Get in the constructor.
    ~Marker() override
    {
        gpu::SafeRelease(m_layout);
        gpu::SafeRelease(m_vertices);
        gpu::SafeRelease(m_indices);
        Effect::Release(m_effect);
    }

    // Ignores every argument. It sets World, then Color, then applies pass 0 and draws all the
    // indices. The sphere therefore appears wherever m_at says, whatever matrix the caller passes.
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override
    {
        // The translation goes in row 3, so the unit sphere is moved to m_at.
        Matrix world = Matrix::Identity();
        world(3, 0) = m_at.x;
        world(3, 1) = m_at.y;
        world(3, 2) = m_at.z;
        CoreEffect& e = *m_effect->m_effect;
        e.GetVariableByName<CoreEffectMatrixVariable>("World")->m_matrix->SetMatrix(world.Data());
        e.GetVariableByName<CoreEffectVectorVariable>("Color")->m_vector->SetFloatVector(&m_color.x);
        gpu::Device* device = Core::Instance->m_device;
        const uint32_t stride = sizeof(Vec3), offset = 0;
        device->IASetInputLayout(m_layout);
        device->IASetVertexBuffers(0, 1, &m_vertices, &stride, &offset);
        device->IASetIndexBuffer(m_indices, gpu::Format::R16_UINT, 0);
        device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
        m_technique->m_passes[0]->m_pass->Apply(0);
        device->DrawIndexed(m_indexCount, 0, 0);
    }

private:
    // A box of ±1 on each axis, the bounds of the radius-1 sphere, handed to Model as the marker's
    // extent.
    static constexpr float kBox[6] = {-1, -1, -1, 1, 1, 1};
    Vec3 m_at;
    Vec4 m_color;
    Effect* m_effect = nullptr;
    CoreEffectTechnique* m_technique = nullptr;
    gpu::InputLayout* m_layout = nullptr;
    gpu::Buffer* m_vertices = nullptr;
    gpu::Buffer* m_indices = nullptr;
    unsigned m_indexCount = 0;
};

class EnvironmentMapGpuTest : public VolumeFixture
{
protected:
    // A face is FaceSize × FaceSize texels of four floats stored row by row, so texel (x, y)
    // starts at float (y·FaceSize + x)·4.
    static Vec4 At(const std::vector<float>& face, unsigned x, unsigned y)
    {
        const float* p = &face[(size_t(y) * EnvironmentMap::FaceSize + x) * 4];
        return Vec4(p[0], p[1], p[2], p[3]);
    }
};

// Runs on the processor only. For every face, right must equal up × forward exactly. A camera
// built from that basis must then map one unit along forward, up and right to view z, y and x. The
// eye position is arbitrary, which shows the view subtracts it.
TEST(EnvironmentMapTest, FaceBasesAreRightHandedAndViewsLookAlongThem)
{
    for (unsigned face = 0; face < EnvironmentMap::FaceCount; ++face)
    {
        const EnvironmentMap::FaceBasis b = EnvironmentMap::Basis(face);
        Vec3 cross;
        Vec3Cross(&cross, &b.up, &b.forward);
        EXPECT_EQ(cross.x, b.right.x) << face;
        EXPECT_EQ(cross.y, b.right.y) << face;
        EXPECT_EQ(cross.z, b.right.z) << face;
        CoreCamera camera;
        camera.Eye = Vec3(3, -2, 7);
        camera.Forward = b.forward;
        camera.Up = b.up;
        camera.Right = b.right;
        camera.UpdateView();
        const Vec3 points[3] = {camera.Eye + b.forward, camera.Eye + b.up, camera.Eye + b.right};
        const Vec3 expected[3] = {Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(1, 0, 0)};
        for (int i = 0; i < 3; ++i)
        {
            Vec3 view;
            Vec3TransformCoord(&view, &points[i], &camera.View);
            EXPECT_NEAR(view.x, expected[i].x, 1e-6f) << face << " " << i;
            EXPECT_NEAR(view.y, expected[i].y, 1e-6f) << face << " " << i;
            EXPECT_NEAR(view.z, expected[i].z, 1e-6f) << face << " " << i;
        }
    }
}

TEST_F(EnvironmentMapGpuTest, MarkersLandOnTheirFacesAndRows)
{
    const Vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), yellow(1, 1, 0, 1);
    {
        SceneGraph graph(TheCore());
        // The indoor setting is what makes the graph drop its first model, so an EmptyModel takes
        // that place and every marker gets drawn.
        graph.SetIndoor(1);
        // The indoor graph leaves its first model out of every face.
        graph.AddModel(new EmptyModel());
        // Around the centre (2, 1, 3): +X ahead and above the horizon, +Y towards −z, −X skipped.
        graph.AddModel(new Marker("red", Vec3(12, 1, 3), red));
        // Green is 10 ahead and 5 up, so on +X it lands above red. Row 128 checks this.
        graph.AddModel(new Marker("green", Vec3(12, 6, 3), green));
        // Blue is 10 up and 5 towards −z, so it lands on +Y in the half the +Y basis treats as up.
        graph.AddModel(new Marker("blue", Vec3(2, 11, -2), blue));
        // Yellow is 10 units along −x. It is also passed to Render as the model to skip, so −X
        // must stay empty.
        Marker* skipped = new Marker("yellow", Vec3(-8, 1, 3), yellow);
        graph.AddModel(skipped);

        const Vec3 centre(2, 1, 3);
        EnvironmentMap map(TheCore(), &graph, 256, &centre);
        ASSERT_EQ(map.GetCubeTexture()->m_width, EnvironmentMap::FaceSize);
        EXPECT_EQ(map.GetCubeView()->Desc().viewDimension, gpu::SrvDimension::TextureCube);

        // Switched off: nothing is drawn.
        map.Render(nullptr, 0, 0, skipped);
        for (float v : Read<float>(map.GetCubeTexture()->m_texture, 0))
            ASSERT_EQ(v, 0.0f);

        // Core's current targets, its stack sizes and an unusual viewport are recorded first, so
        // the checks after the real render show that Render put all of them back.
        gpu::RenderTargetView* const targetBefore = TheCore()->m_currentRenderTargetView;
        gpu::DepthStencilView* const depthBefore = TheCore()->m_currentDepthStencilView;
        const size_t stacksBefore = TheCore()->m_renderTargetStack.size() + TheCore()->m_depthStencilStack.size();
        const gpu::Viewport viewport{1, 2, 30, 20, 0, 1};
        Device()->RSSetViewports(1, &viewport);
        map.SetRender(true);
        map.Render(nullptr, 0, 0, skipped);
        EXPECT_EQ(TheCore()->m_currentRenderTargetView, targetBefore);
        EXPECT_EQ(TheCore()->m_currentDepthStencilView, depthBefore);
        EXPECT_EQ(TheCore()->m_renderTargetStack.size() + TheCore()->m_depthStencilStack.size(), stacksBefore);
        uint32_t count = 1;
        gpu::Viewport after;
        Device()->RSGetViewports(&count, &after);
        EXPECT_EQ(after.width, viewport.width);

        // Face rows run from the face's top (its up vector) down.
        const std::vector<float> plusX = Read<float>(map.GetCubeTexture()->m_texture, 0);
        // The centre texel of +X is red.
        EXPECT_EQ(At(plusX, 256, 256).x, 1.0f);
        EXPECT_EQ(At(plusX, 256, 256).y, 0.0f);
        // A quarter of the way down from the top edge is green; this fails if rows are flipped or
        // the up vector is wrong.
        EXPECT_EQ(At(plusX, 256, 128).y, 1.0f);
        // Below the horizon nothing is drawn, so alpha stays 0.
        EXPECT_EQ(At(plusX, 256, 384).w, 0.0f);
        // Face index 2 is +Y, given the order implied by the empty faces 1, 3, 4 and 5 checked
        // below.
        const std::vector<float> plusY = Read<float>(map.GetCubeTexture()->m_texture, 2);
        EXPECT_EQ(At(plusY, 256, 128).z, 1.0f);
        EXPECT_EQ(At(plusY, 256, 384).w, 0.0f);
        // −X holds only the skipped model; −Y, +Z and −Z hold nothing.
        for (unsigned face : {1u, 3u, 4u, 5u})
            for (float v : Read<float>(map.GetCubeTexture()->m_texture, face))
                ASSERT_EQ(v, 0.0f) << "face " << face;
    }
}

// The failure hook makes one named device call fail. Each case must then throw CoreDirectXExc with
// that case's message and log its reason. The live object count must also match the count before,
// so whatever was created before the failure has been released.
TEST_F(EnvironmentMapGpuTest, AFailedTextureOrViewThrowsAndLeavesNothing)
{
    const struct
    {
        const char* call;
        const char* message;
        const char* logged;
    } cases[] = {
        {"CreateTexture2D", "D3D Texture Buffer creation failed!", ""},
        {"CreateShaderResourceView", "D3D Texture Buffer SRV creation failed!",
         "Could not create Shader Resource View"},
        {"CreateRenderTargetView", "D3D Texture Buffer RTV creation failed!", "Could not create RenderTargetView"},
        {"CreateDepthStencilView", "D3D Texture Buffer DSV creation failed!", "Could not create DepthStencilView"},
    };
    const uint32_t liveBefore = Device()->LiveObjectCount();
    for (const auto& c : cases)
    {
        m_log.clear();
        // The hook returns true only for the call this case names, so only that call fails.
        gpu::Device::SetFailureHook([&](const char* name) { return std::strcmp(name, c.call) == 0; });
        // If nothing throws, "none" stays here and the message check fails.
        std::string message = "none";
        try
        {
            EnvironmentMap map(TheCore(), nullptr, 512, nullptr);
        }
        catch (const CoreDirectXExc& e)
        {
            message = e.what();
        }
        // The hook is cleared before the checks, so LiveObjectCount and every later device call
        // run normally.
        gpu::Device::SetFailureHook(nullptr);
        EXPECT_EQ(message, c.message) << c.call;
        // The texture case logs nothing to look for: an empty string is found at position 0, so
        // that check always passes.
        EXPECT_NE(m_log.find(c.logged), std::string::npos) << c.call;
        EXPECT_EQ(Device()->LiveObjectCount(), liveBefore) << c.call;
    }
}
} // namespace
