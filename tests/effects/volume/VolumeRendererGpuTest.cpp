// The ray caster through the real GPU layer: a box of constant density under an orthographic
// camera composites the analytic opacity 1 − (1 − a)^(length / voxel) over the frame, the
// scene depth shortens the ray where it says, a camera inside the box starts its rays at the
// near plane, and pixels the box does not cover keep their exact value. Rays that stop early
// stay within 1/255 of the analytic result.
#include "effects/volume/VolumeModel.h"
#include "effects/volume/VolumeRenderer.h"

#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "tests/effects/volume/BtfFile.h"
#include "tests/effects/volume/VolumeFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
constexpr uint32_t kSide = 16;
const float kBackground[4] = {0.2f, 0.3f, 0.4f, 1.0f};
// The box spans x, y in [−1, 1] and z in [2, 4] in world space.
const float kBox[6] = {-1, -1, 2, 1, 1, 4};
constexpr float kNear = 0.1f, kFar = 10.0f;

class VolumeRendererGpuTest : public VolumeFixture
{
protected:
    void SetUp() override
    {
        VolumeFixture::SetUp();
        m_renderer = VolumeRenderer::Create(TheCore());
    }
    void TearDown() override
    {
        delete m_model;
        if (m_renderer)
            m_renderer->Destroy();
        VolumeFixture::TearDown();
    }

    // A transfer function of colour (1, 0.5, 0.25) whose opacity rises linearly from 0 to 1.
    static TransferFunction LinearOpacity()
    {
        TransferFunction tf;
        std::string keys(8, '\0');
        keys[0] = 2;
        keys[4] = 1;
        auto put = [&keys](const void* p, size_t n) {
            keys.append(static_cast<const char*>(p), n);
        };
        for (int32_t position : {0, TransferFunction::LastPosition})
        {
            const float color[3] = {1.0f, 0.5f, 0.25f};
            put(&position, 4);
            put(color, 12);
        }
        const int32_t last = TransferFunction::LastPosition;
        const float one = 1.0f;
        put(&last, 4);
        put(&one, 4);
        std::istringstream in(keys, std::ios::binary);
        EXPECT_TRUE(tf.Load(in));
        return tf;
    }

    // The skull-like model: a constant volume of sample value `sample` (of 4096).
    void MakeModel(int sample) { MakeModel(sample, std::vector<float>(kSide * kSide * kSide, sample / 4096.0f)); }

    // The model over these kSide³ values, `sample` giving the expected colour and opacity.
    void MakeModel(int sample, const std::vector<float>& values)
    {
        const TransferFunction tf = LinearOpacity();
        std::vector<uint8_t> table(TransferFunction::TableBytes);
        tf.ToRGBA8(table.data());
        for (int c = 0; c < 3; ++c)
            m_color[c] = table[sample * 4 + c] / 255.0f;
        m_voxelAlpha = table[sample * 4 + 3] / 255.0f;
        CoreTexture3D* volume = MakeVolume(kSide, values);
        m_model = new VolumeModel("box", TheCore(), m_renderer, volume, MakeTransfer(tf), kBox);
        Matrix placed = Matrix::Identity();
        placed(3, 0) = kBox[0];
        placed(3, 1) = kBox[1];
        placed(3, 2) = kBox[2];
        m_model->SetParentMatrix(placed);
    }

    static void Broadcast(CoreCamera* camera)
    {
        Effect::SetSharedVariables(camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
    }

    // Looking down +z from the origin over x in [−2, 2] and y in [−1.5, 1.5].
    static CoreCamera Orthographic()
    {
        CoreCamera camera;
        MatrixOrthoOffCenter(&camera.Projection, -2.0f, 2.0f, -1.5f, 1.5f, kNear, kFar);
        return camera;
    }

    // What the cast leaves over the background for a ray of this length in volume units.
    void ExpectComposite(const float* pixel, float length, float alpha, float tolerance, const char* name) const
    {
        const float opacity = (1.0f - std::pow(1.0f - m_voxelAlpha, length * kSide)) * alpha;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], m_color[c] * opacity + (1.0f - opacity) * kBackground[c], tolerance)
                << name << ", channel " << c;
    }

    VolumeRenderer* m_renderer = nullptr;
    VolumeModel* m_model = nullptr;
    float m_color[3] = {};
    float m_voxelAlpha = 0.0f;
};

TEST_F(VolumeRendererGpuTest, OrthographicRaysCompositeTheAnalyticOpacity)
{
    ASSERT_NE(m_renderer, nullptr);
    struct Case
    {
        const char* name;
        int sample;
        float alpha;
        float sceneZ; // world z of the scene depth over the whole frame (kFar: nothing)
        float length; // expected ray length in volume units, 0: the box is hidden
        float tolerance;
    };
    const Case cases[] = {
        {"thin volume, empty scene", 400, 1.0f, kFar, 1.0f, 1e-3f},
        {"thin volume faded to half", 400, 0.5f, kFar, 1.0f, 1e-3f},
        {"scene halfway through the box", 400, 1.0f, 3.0f, 0.5f, 1e-3f},
        {"scene a quarter into the box", 1200, 1.0f, 2.5f, 0.25f, 1e-3f},
        {"scene in front of the box", 400, 1.0f, 1.5f, 0.0f, 0.0f},
        {"scene behind the box", 400, 1.0f, 6.0f, 1.0f, 1e-3f},
        {"dense volume: the ray stops early", 4000, 1.0f, kFar, 1.0f, 1.0f / 255.0f},
        {"moderate volume: a late stop stays within 1/255", 1240, 1.0f, kFar, 1.0f, 1.0f / 255.0f},
    };
    CoreCamera camera = Orthographic();
    for (const Case& c : cases)
    {
        MakeModel(c.sample);
        m_model->Alpha = c.alpha;
        const float depth = c.sceneZ >= kFar ? 1.0f : (c.sceneZ - kNear) / (kFar - kNear);
        PushFrame(kBackground, depth);
        Broadcast(&camera);
        const uint64_t casts = m_renderer->CastCount();
        m_model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
        EXPECT_EQ(m_renderer->CastCount(), casts + 1) << c.name;
        const std::vector<float> frame = ReadFrame();
        // Inside the box's footprint (columns 16..47, rows 8..39) and outside it.
        for (auto [x, y] : {std::pair{32u, 24u}, std::pair{17u, 9u}, std::pair{46u, 38u}})
        {
            if (c.length > 0)
                ExpectComposite(Pixel(frame, x, y), c.length, c.alpha, c.tolerance, c.name);
            else
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(Pixel(frame, x, y)[ch], kBackground[ch]) << c.name;
        }
        for (auto [x, y] : {std::pair{2u, 2u}, std::pair{15u, 24u}, std::pair{32u, 7u}, std::pair{48u, 40u}})
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(Pixel(frame, x, y)[ch], kBackground[ch]) << c.name << " outside at " << x << "," << y;
        ReleaseFrame();
        delete m_model;
        m_model = nullptr;
    }
}

TEST_F(VolumeRendererGpuTest, CameraInsideTheBoxStartsAtTheNearPlane)
{
    ASSERT_NE(m_renderer, nullptr);
    MakeModel(400);
    CoreCamera camera;
    camera.SetPerspective(3.14159265f / 2.0f, float(64) / 48.0f, 0.01f, kFar);
    camera.LookAt(Vec3(0, 0, 3), Vec3(0, 0, 4), Vec3(0, 1, 0));
    PushFrame(kBackground, 1.0f);
    Broadcast(&camera);
    m_model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
    // The centre ray runs from the near plane at z = 3.01 to the back face at z = 4.
    ExpectComposite(Pixel(ReadFrame(), 32, 24), 0.495f, 1.0f, 2e-3f, "centre");
}

// A volume visible in one voxel only (bricks are one voxel a side here, so the box around the
// occupied bricks is as tight as it gets): with skipping, the quad and each ray shrink to that
// box, and the picture stays the one the whole march draws, to the bit. Rays along an axis
// (orthographic) and from inside the box included; an empty volume leaves the frame untouched.
TEST_F(VolumeRendererGpuTest, ACastSkippingToTheOccupiedBoxDrawsAsTheWholeMarch)
{
    ASSERT_NE(m_renderer, nullptr);
    struct Spot
    {
        const char* name;
        int x, y, z; // the visible voxel; -1: none
    };
    const Spot spots[] = {{"first corner", 0, 0, 0},
                          {"last corner", 15, 15, 15},
                          {"middle", 7, 8, 9},
                          {"an edge", 15, 0, 8},
                          {"nothing", -1, -1, -1}};
    CoreCamera oblique;
    oblique.SetPerspective(3.14159265f / 3.0f, float(64) / 48.0f, 0.1f, kFar);
    oblique.LookAt(Vec3(-1.8f, 1.3f, 0.5f), Vec3(0, 0, 3), Vec3(0, 1, 0));
    for (const Spot& spot : spots)
    {
        std::vector<float> values(kSide * kSide * kSide, 0.0f);
        if (spot.x >= 0)
            values[spot.x + kSide * (spot.y + kSide * spot.z)] = 1.0f;
        MakeModel(4095, values);
        // From inside the box, facing the spot (volume coordinates carried to the world).
        const Matrix world = VolumeRenderer::ComposeWorld(nullptr, *m_model, m_model->GetVolumeMatrix());
        const float s = 1.0f / kSide;
        Vec3 eye(0.45f, 0.55f, 0.5f), at((spot.x + 0.5f) * s, (spot.y + 0.5f) * s, (spot.z + 0.5f) * s);
        Vec3TransformCoord(&eye, &eye, &world);
        Vec3TransformCoord(&at, &at, &world);
        CoreCamera inside;
        inside.SetPerspective(3.14159265f / 2.0f, float(64) / 48.0f, 0.01f, kFar);
        inside.LookAt(eye, at, Vec3(0, 1, 0));
        const std::pair<const char*, CoreCamera> views[] = {
            {"along z", Orthographic()}, {"oblique", oblique}, {"inside", inside}};
        for (const auto& [view, camera] : views)
        {
            std::vector<float> frames[2];
            for (bool skipping : {false, true})
            {
                m_renderer->SetEmptySpaceSkipping(skipping);
                PushFrame(kBackground, 1.0f);
                CoreCamera c = camera;
                Broadcast(&c);
                m_model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
                frames[skipping] = ReadFrame();
                ReleaseFrame();
            }
            size_t drawn = 0, differing = 0;
            for (size_t i = 0; i < frames[0].size(); i += 4)
            {
                drawn += frames[0][i] != kBackground[0];
                differing += !std::equal(&frames[0][i], &frames[0][i] + 4, &frames[1][i]);
            }
            EXPECT_EQ(differing, 0u) << spot.name << " seen " << view;
            EXPECT_EQ(drawn > 0, spot.x >= 0) << spot.name << " seen " << view << ": " << drawn << " pixels drawn";
        }
        delete m_model;
        m_model = nullptr;
    }
    m_renderer->SetEmptySpaceSkipping(true);
}

// The entry pass leaves the near-clip entries out where the near plane lies clear of the box.
// Eyes a hair in front of the box's near face, and a hair past it (the near plane then cuts the
// box and rays start on it), looking straight in and askew: each picture is the one the cast
// with every entry computed draws, to the bit, and shows the volume.
TEST_F(VolumeRendererGpuTest, TheNearPlaneCloseToTheBoxGivesTheSameEntries)
{
    ASSERT_NE(m_renderer, nullptr);
    MakeModel(400);
    struct View
    {
        const char* name;
        float eyeZ;     // the near plane lies at eyeZ + kNear; the box's near face at z = 2
        Vec3 direction; // where the camera looks from its eye
    };
    const View views[] = {{"short of the face, straight", 2 - kNear - 3e-3f, Vec3(0, 0, 1)},
                          {"short of the face, askew", 2 - kNear - 3e-3f, Vec3(0.3f, -0.2f, 1)},
                          {"past the face, straight", 2 - kNear + 3e-3f, Vec3(0, 0, 1)},
                          {"past the face, askew", 2 - kNear + 3e-3f, Vec3(0.3f, -0.2f, 1)}};
    for (const View& view : views)
    {
        const Vec3 eye(0.1f, 0.2f, view.eyeZ);
        CoreCamera camera;
        camera.SetPerspective(3.14159265f / 2.0f, float(64) / 48.0f, kNear, kFar);
        camera.LookAt(eye, eye + view.direction, Vec3(0, 1, 0));
        std::vector<float> frames[2];
        for (bool skipping : {false, true})
        {
            m_renderer->SetEmptySpaceSkipping(skipping);
            PushFrame(kBackground, 1.0f);
            Broadcast(&camera);
            m_model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
            frames[skipping] = ReadFrame();
            ReleaseFrame();
        }
        EXPECT_EQ(frames[0], frames[1]) << view.name;
        EXPECT_NE(Pixel(frames[1], 32, 24)[0], kBackground[0]) << view.name;
    }
    m_renderer->SetEmptySpaceSkipping(true);
}

// Bricks of an even side are built from cells of two voxels a side; each texel is the one the
// brick's own voxels give, for a classified cast (a transfer function visible over a narrow band
// of values) and a fire-like one (opacity in the second channel), on the sims' 64³ volume and
// on one of odd and uneven extents whose last bricks and cells are cut short.
TEST_F(VolumeRendererGpuTest, BricksBuiltFromCellsAreThoseBuiltFromTheVoxels)
{
    ASSERT_NE(m_renderer, nullptr);
    std::vector<uint8_t> band(TransferFunction::TableBytes, 0);
    for (int entry = 1500; entry < 1600; ++entry)
        band[entry * 4 + 3] = 200;
    const void* table[1] = {band.data()};
    CoreTexture1D* transfer = nullptr;
    ASSERT_EQ(TheCore()->CreateTexture1D(table, TransferFunction::TableSize, gpu::Format::R8G8B8A8_UNORM, &transfer),
              0);
    const uint32_t extents[][3] = {{64, 64, 64}, {63, 56, 30}};
    for (const auto& extent : extents)
    {
        // A first channel rising slowly through the band with a little noise; a second channel
        // zero, barely above zero or large, voxel by voxel.
        std::vector<float> texels;
        uint32_t hash = 12345;
        for (uint32_t z = 0; z < extent[2]; ++z)
            for (uint32_t y = 0; y < extent[1]; ++y)
                for (uint32_t x = 0; x < extent[0]; ++x)
                {
                    hash = hash * 1664525u + 1013904223u;
                    const float noise = float(hash >> 8) / float(1 << 24);
                    const float opacity = hash % 7 == 0 ? 0.5f : hash % 5 == 0 ? 1e-7f : 0.0f;
                    texels.insert(texels.end(), {float(x + y + z) / 150.0f + 0.01f * noise, opacity, noise, 1});
                }
        CoreTexture3D* volume = new CoreTexture3D();
        volume->m_core = TheCore();
        volume->m_width = extent[0];
        volume->m_height = extent[1];
        volume->m_depth = extent[2];
        volume->m_format = gpu::Format::R32G32B32A32_FLOAT;
        volume->m_mipLevels = 1;
        volume->m_bindFlags = gpu::Bind::ShaderResource;
        gpu::Texture3DDesc desc;
        desc.width = extent[0];
        desc.height = extent[1];
        desc.depth = extent[2];
        desc.format = volume->m_format;
        desc.bindFlags = volume->m_bindFlags;
        const gpu::SubresourceData data{texels.data(), extent[0] * 16, extent[0] * extent[1] * 16};
        ASSERT_EQ(Device()->CreateTexture3D(desc, &data, volume->m_texture.Put()), gpu::kOk);
        transfer->AddRef();
        VolumeModel model("bricks", TheCore(), m_renderer, volume, transfer, kBox);
        CoreCamera camera = Orthographic();
        for (bool alphaInModel : {false, true})
        {
            std::vector<float> bricks[2];
            for (bool cells : {false, true})
            {
                m_renderer->SetBrickCells(cells);
                PushFrame(kBackground, 1.0f);
                Broadcast(&camera);
                m_renderer->RenderVolume(&model, nullptr, alphaInModel, 1.0f);
                ReleaseFrame();
                gpu::ShaderResourceView* view = m_renderer->BricksOf(model.GetVolumeView());
                ASSERT_NE(view, nullptr);
                bricks[cells] = Read<float>(view->GetResource(), 0);
            }
            size_t differing = 0, visible = 0, opaque = 0;
            for (size_t i = 0; i < bricks[0].size(); i += 4)
            {
                differing += bricks[0][i] != bricks[1][i] || bricks[0][i + 1] != bricks[1][i + 1] ||
                             bricks[0][i + 2] != bricks[1][i + 2];
                visible += bricks[0][i] > 0;
                opaque += bricks[0][i + 1] >= 0.5f;
            }
            const std::string what = std::to_string(extent[0]) + "x" + std::to_string(extent[1]) + "x" +
                                     std::to_string(extent[2]) + (alphaInModel ? ", opacity in the volume" : "");
            EXPECT_EQ(differing, 0u) << what;
            EXPECT_GT(opaque, 0u) << what;
            if (!alphaInModel)
            {
                EXPECT_GT(visible, 0u) << what;
                EXPECT_LT(visible, bricks[0].size() / 4 / 2) << what << ": the band shows in some bricks only";
            }
        }
    }
    m_renderer->SetBrickCells(true);
    transfer->Release();
}

TEST_F(VolumeRendererGpuTest, VolumesDrawInTheMainPassOnlyAndLeaveTheTargetsBound)
{
    ASSERT_NE(m_renderer, nullptr);
    MakeModel(400);
    CoreCamera camera = Orthographic();
    PushFrame(kBackground, 1.0f);
    Broadcast(&camera);
    for (RenderPass pass : {RenderPass::Reflection, RenderPass::Refraction, RenderPass::Depth})
        m_model->Render(nullptr, 0, 0, nullptr, pass, nullptr);
    m_model->Visible = false;
    m_model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
    EXPECT_EQ(m_renderer->CastCount(), 0u);
    EXPECT_EQ(Pixel(ReadFrame(), 32, 24)[0], kBackground[0]);

    m_model->Visible = true;
    m_model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
    m_model->Render(nullptr, 0, 0, nullptr, RenderPass::MainShadowMap, nullptr);
    EXPECT_EQ(m_renderer->CastCount(), 2u);
    gpu::RenderTargetView* target = nullptr;
    gpu::DepthStencilView* depth = nullptr;
    Device()->OMGetRenderTargets(1, &target, &depth);
    EXPECT_EQ(target, m_frameTarget);
    EXPECT_EQ(depth, TheCore()->m_currentDepthStencilView);
    gpu::SafeRelease(target);
    gpu::SafeRelease(depth);
}
} // namespace

namespace
{
class VolumeRendererBuildTest : public VolumeFixture
{
};

TEST_F(VolumeRendererBuildTest, AFailedStepThrowsItsMessageAndLeavesNothing)
{
    // The effect is held here, so the renderer's own steps are the only ones that can fail.
    Effect* held = Effect::Get("VolumeRenderer.fx");
    ASSERT_NE(held, nullptr);
    const struct
    {
        const char* call;
        const char* message;
    } cases[] = {
        {"CreateInputLayout", "D3D Buffer layout creation failed!"},
        {"CreateBuffer", "D3D Buffer creation failed!"},
        {"CreateTexture2D", "D3D Texture Buffer creation failed!"},
        {"CreateShaderResourceView", "D3D Texture Buffer SRV creation failed!"},
        {"CreateRenderTargetView", "D3D Texture Buffer RTV creation failed!"},
    };
    const uint32_t liveBefore = Device()->LiveObjectCount();
    const uint32_t depthReferences = TheCore()->m_depthShaderResourceView->RefCount();
    for (const auto& c : cases)
    {
        gpu::Device::SetFailureHook([&](const char* name) { return std::strcmp(name, c.call) == 0; });
        std::string message = "none";
        try
        {
            VolumeRenderer::Create(TheCore());
        }
        catch (const CoreExc& e)
        {
            message = e.what();
        }
        gpu::Device::SetFailureHook(nullptr);
        EXPECT_EQ(message, c.message) << c.call;
        EXPECT_EQ(Device()->LiveObjectCount(), liveBefore) << c.call;
        EXPECT_EQ(TheCore()->m_depthShaderResourceView->RefCount(), depthReferences) << c.call;
    }
    Effect::Release(held);

    const std::string folder = Effect::ShaderFolder;
    Effect::ShaderFolder = "/nonexistent/vesk/";
    std::string message;
    try
    {
        VolumeRenderer::Create(TheCore());
    }
    catch (const CoreExc& e)
    {
        message = e.what();
    }
    Effect::ShaderFolder = folder;
    EXPECT_EQ(message, "Failed compiling the VolumeRenderer Shader! Could not open shader file: "
                       "/nonexistent/vesk/VolumeRenderer.fx (no such file)");
    EXPECT_EQ(TheCore()->m_depthShaderResourceView->RefCount(), depthReferences);
}

TEST_F(VolumeRendererBuildTest, ResizeRebuildsTheTargetsAndForgetsTheDepthView)
{
    gpu::ShaderResourceView* depth = TheCore()->m_depthShaderResourceView;
    const uint32_t references = depth->RefCount();
    VolumeRenderer* renderer = VolumeRenderer::Create(TheCore());
    EXPECT_EQ(renderer->Width(), 64u);
    EXPECT_EQ(renderer->DepthView(), depth);
    EXPECT_EQ(depth->RefCount(), references + 1);
    renderer->Resize(40, 30);
    EXPECT_EQ(renderer->Width(), 40u);
    EXPECT_EQ(renderer->Height(), 30u);
    EXPECT_EQ(renderer->DepthView(), nullptr);
    EXPECT_EQ(depth->RefCount(), references);
    renderer->SetDepthView(depth);
    EXPECT_EQ(depth->RefCount(), references + 1);
    renderer->Destroy();
    EXPECT_EQ(depth->RefCount(), references);
}
} // namespace

namespace
{
// The water: a level set whose lower half (volume y < 0.5) is liquid, seen side-on from far
// away, so the surface met at the box's front face has a normal at right angles to the view
// and shows the reflection alone.
class WaterCastTest : public VolumeFixture
{
protected:
    void SetUp() override
    {
        VolumeFixture::SetUp();
        m_renderer = VolumeRenderer::Create(TheCore());
        MakeLevelSet([](float, float y, float) { return y + 0.5f - kSide / 2.0f; });
        m_model = std::make_unique<VolumeModel>("water", TheCore(), m_renderer, nullptr, nullptr, kBox);
        Matrix placed = Matrix::Identity();
        placed(3, 0) = kBox[0];
        placed(3, 1) = kBox[1];
        placed(3, 2) = kBox[2];
        m_model->SetParentMatrix(placed);
    }
    void TearDown() override
    {
        m_model.reset();
        gpu::SafeRelease(m_levelSetView);
        gpu::SafeRelease(m_levelSet);
        gpu::SafeRelease(m_environmentView);
        ReleaseTexture(m_environment);
        if (m_renderer)
            m_renderer->Destroy();
        VolumeFixture::TearDown();
    }

    // The level set phi(x, y, z) of voxel indices, in place of the one held.
    void MakeLevelSet(float (*phi)(float x, float y, float z))
    {
        gpu::SafeRelease(m_levelSetView);
        gpu::SafeRelease(m_levelSet);
        std::vector<float> texels;
        for (uint32_t z = 0; z < kSide; ++z)
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                    texels.push_back(phi(float(x), float(y), float(z)));
        // One channel, as the water's own level set.
        gpu::Texture3DDesc desc;
        desc.width = desc.height = desc.depth = kSide;
        desc.format = gpu::Format::R32_FLOAT;
        desc.bindFlags = gpu::Bind::ShaderResource;
        const gpu::SubresourceData data{texels.data(), kSide * 4, kSide * kSide * 4};
        ASSERT_EQ(Device()->CreateTexture3D(desc, &data, &m_levelSet), gpu::kOk);
        ASSERT_EQ(Device()->CreateShaderResourceView(m_levelSet, nullptr, &m_levelSetView), gpu::kOk);
    }

    void MakeEnvironment(const float color[4])
    {
        std::vector<float> face;
        for (int i = 0; i < 16; ++i)
            face.insert(face.end(), color, color + 4);
        const void* slices[6] = {face.data(), face.data(), face.data(), face.data(), face.data(), face.data()};
        Texture2DRequest request;
        request.width = request.height = 4;
        request.arraySize = 6;
        request.format = gpu::Format::R32G32B32A32_FLOAT;
        request.miscFlags = gpu::Misc::TextureCube;
        request.slices = slices;
        CreateTexture2DWithViews(TheCore(), request, &m_environment, {&m_environmentView});
    }

    void Cast()
    {
        CoreCamera camera;
        MatrixOrthoOffCenter(&camera.Projection, -2.0f, 2.0f, -1.5f, 1.5f, kNear, kFar);
        camera.Eye = Vec3(0, 0, -1.0e6f);
        Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
        WaterLevelSet water;
        water.model = m_model.get();
        water.volumeMatrix = m_model->GetVolumeMatrix();
        water.width = water.height = water.depth = kSide;
        water.levelSet = m_levelSetView;
        water.environment = m_environmentView;
        m_renderer->RenderWaterLevelSet(water, nullptr);
    }

    VolumeRenderer* m_renderer = nullptr;
    std::unique_ptr<VolumeModel> m_model;
    gpu::Texture3D* m_levelSet = nullptr;
    gpu::ShaderResourceView* m_levelSetView = nullptr;
    CoreTexture2D* m_environment = nullptr;
    gpu::ShaderResourceView* m_environmentView = nullptr;
};

TEST_F(WaterCastTest, LiquidReflectsItsEnvironmentOrNothing)
{
    const float green[4] = {0, 1, 0, 1};
    const struct
    {
        const char* name;
        const float* environment;
        float expected[3];
    } cases[] = {{"no environment map: nothing is bound", nullptr, {0, 0, 0}},
                 {"a green environment", green, {0, 1, 0}}};
    for (const auto& c : cases)
    {
        if (c.environment)
            MakeEnvironment(c.environment);
        PushFrame(kBackground, 1.0f);
        Cast();
        const std::vector<float> frame = ReadFrame();
        // Liquid below the box's middle row (rows 24..39), air above it (rows 8..23).
        for (auto [x, y] : {std::pair{32u, 30u}, std::pair{17u, 38u}})
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(Pixel(frame, x, y)[ch], c.expected[ch], 1e-3f) << c.name << " at " << x << "," << y;
        for (auto [x, y] : {std::pair{32u, 12u}, std::pair{2u, 30u}})
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(Pixel(frame, x, y)[ch], kBackground[ch]) << c.name << " at " << x << "," << y;
        ReleaseFrame();
    }
    EXPECT_EQ(m_log.find("nothing copied"), std::string::npos);
}

// From a brick without liquid the water's march leaves out the cube of bricks around it that
// hold none: each such brick's reach (w) is its distance on the farthest axis to the nearest
// brick with liquid (x: lowest level set below 0), at most 3, bricks past the grid counting as
// empty; 0 for a brick with liquid. Bricks are one voxel here, liquid in a ball near one corner
// and a slab along an edge of the grid. The picture is the one the whole march draws, to the bit.
// The expected bricks come from the level set itself: a brick's lowest value (z) covers its
// voxel and the one around it on each side that filtering reads, clamped to the grid.
TEST_F(WaterCastTest, EachBrickWithoutLiquidReachesToTheNearestLiquid)
{
    const auto phi = [](float x, float y, float z) {
        const float ball = std::sqrt((x - 4) * (x - 4) + (y - 11) * (y - 11) + (z - 5) * (z - 5)) - 1.5f;
        const float slab = std::max(y - 0.5f, 13.5f - x);
        return std::min(ball, slab);
    };
    MakeLevelSet(phi);
    std::vector<float> frames[2];
    for (bool skipping : {false, true})
    {
        m_renderer->SetEmptySpaceSkipping(skipping);
        PushFrame(kBackground, 1.0f);
        Cast();
        frames[skipping] = ReadFrame();
        ReleaseFrame();
    }
    EXPECT_EQ(frames[0], frames[1]);
    gpu::ShaderResourceView* view = m_renderer->BricksOf(m_levelSetView);
    ASSERT_NE(view, nullptr);
    const std::vector<float> texels = Read<float>(view->GetResource(), 0);
    // The brick target holds brick (x, y, z) at column x + 16 y, row z.
    const auto texel = [&](int x, int y, int z) {
        return &texels[4 * (size_t(x + 16 * y) + 256 * size_t(z))];
    };
    const int n = int(kSide);
    // Each brick's lowest level set, worked out here from the values the level set was made of.
    std::vector<float> lowest(size_t(n) * n * n);
    const auto lowestAt = [&](int x, int y, int z) -> float& {
        return lowest[size_t(x + n * (y + n * z))];
    };
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                float low = phi(float(x), float(y), float(z));
                for (int c = std::max(z - 1, 0); c <= std::min(z + 1, n - 1); ++c)
                    for (int b = std::max(y - 1, 0); b <= std::min(y + 1, n - 1); ++b)
                        for (int a = std::max(x - 1, 0); a <= std::min(x + 1, n - 1); ++a)
                            low = std::min(low, phi(float(a), float(b), float(c)));
                lowestAt(x, y, z) = low;
            }
    size_t wrong = 0, wrongLowest = 0, reaches[4] = {};
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                float expected = lowestAt(x, y, z) < 0 ? 0.0f : 3.0f;
                for (int dz = -2; dz <= 2 && expected > 0; ++dz)
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                        {
                            const int a = x + dx, b = y + dy, c = z + dz;
                            if (a >= 0 && b >= 0 && c >= 0 && a < n && b < n && c < n && lowestAt(a, b, c) < 0)
                                expected =
                                    std::min(expected, float(std::max({std::abs(dx), std::abs(dy), std::abs(dz)})));
                        }
                wrong += texel(x, y, z)[3] != expected;
                wrongLowest += texel(x, y, z)[2] != lowestAt(x, y, z);
                ++reaches[int(expected)];
            }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(wrongLowest, 0u) << "bricks whose lowest level set is not the one of their voxels and those around";
    for (int r = 0; r < 4; ++r)
        EXPECT_GT(reaches[r], 0u) << "no brick of reach " << r;
    m_renderer->SetEmptySpaceSkipping(true);
}

// The cast copies only the part of the frame around its quad that it can read. A wall of water
// facing the viewer shows what lies behind it shifted up by the refraction's largest shift, at
// the box's top edge further than the quad's margin, over a frame with a value of its own in
// every pixel, while the copy target holds an older frame. The picture is the one drawn with
// the whole frame copied (skipping off: the quad and the copy cover the whole frame), to the bit.
TEST_F(WaterCastTest, TheCopiedPartOfTheFrameHoldsAllTheCastReads)
{
    constexpr uint32_t kWidth = 512, kHeight = 512;
    MakeLevelSet([](float, float, float z) { return 4.0f - z; });
    m_renderer->Resize(kWidth, kHeight);
    std::vector<float> ones(size_t(kWidth) * kHeight, 1.0f);
    const void* depthSlices[1] = {ones.data()};
    Texture2DRequest depthRequest;
    depthRequest.width = kWidth;
    depthRequest.height = kHeight;
    depthRequest.format = gpu::Format::R32_FLOAT;
    depthRequest.slices = depthSlices;
    CoreTexture2D* depth = nullptr;
    gpu::ShaderResourceView* depthView = nullptr;
    CreateTexture2DWithViews(TheCore(), depthRequest, &depth, {&depthView});
    m_renderer->SetDepthView(depthView);
    std::vector<float> behind;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            behind.insert(behind.end(), {float(x) / kWidth, float(y) / kHeight, float((x * 7 + y * 13) % 64) / 64, 1});
    const float old[4] = {5, 5, 5, 1};

    auto draw = [&](bool skipping) {
        m_renderer->SetEmptySpaceSkipping(false);
        PushFrame(old, 1.0f, gpu::Format::R32G32B32A32_FLOAT, kWidth, kHeight);
        Cast();
        Device()->UpdateSubresource(m_frame->m_texture, 0, nullptr, behind.data(), kWidth * 16, 0);
        m_renderer->SetEmptySpaceSkipping(skipping);
        Cast();
        std::vector<float> frame = ReadFrame();
        ReleaseFrame();
        return frame;
    };
    const std::vector<float> whole = draw(false);
    const std::vector<float> part = draw(true);
    size_t drawn = 0, differing = 0;
    for (size_t i = 0; i < whole.size(); i += 4)
    {
        drawn += whole[i] != behind[i] || whole[i + 1] != behind[i + 1];
        differing += std::memcmp(&whole[i], &part[i], 4 * sizeof(float)) != 0;
    }
    EXPECT_GT(drawn, size_t(kWidth) * kHeight / 8) << "the water covers a good part of the frame";
    EXPECT_EQ(differing, 0u) << "pixels that read outside the copied part";
    EXPECT_EQ(m_log.find("nothing copied"), std::string::npos);
    m_renderer->SetDepthView(nullptr);
    gpu::SafeRelease(depthView);
    ReleaseTexture(depth);
}

TEST_F(WaterCastTest, AFrameOfAnotherFormatIsNotCopiedButTheWaterStillDraws)
{
    PushFrame(kBackground, 1.0f, gpu::Format::R16G16B16A16_FLOAT);
    Cast();
    Cast();
    const size_t first = m_log.find("nothing copied");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(m_log.find("nothing copied", first + 1), std::string::npos) << "logged once, not per frame";
    const std::vector<uint16_t> frame = ReadHalfFrame();
    // Half-float 0 where the black reflection covers the liquid; the air keeps its value.
    EXPECT_EQ(frame[(30 * 64 + 32) * 4 + 1], 0u);
    EXPECT_NE(frame[(12 * 64 + 32) * 4 + 1], 0u);
}
} // namespace

namespace
{
// Loading the skull's kind of model from its two files.
class VolumeModelLoadTest : public VolumeRendererGpuTest
{
protected:
    void SetUp() override
    {
        VolumeRendererGpuTest::SetUp();
        m_dir = std::filesystem::temp_directory_path() / ("vesk-volume-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        VolumeRendererGpuTest::TearDown();
    }

    // A ".dat" of x × y × z samples of one value (or only the header and `samples` values).
    std::string WriteDat(uint16_t x, uint16_t y, uint16_t z, uint16_t value, size_t samples = SIZE_MAX)
    {
        std::string bytes;
        for (uint16_t v : {x, y, z})
            bytes.append(reinterpret_cast<const char*>(&v), 2);
        for (size_t i = 0; i < std::min(samples, size_t(x) * y * z); ++i)
            bytes.append(reinterpret_cast<const char*>(&value), 2);
        return Write("volume.dat", bytes);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return (m_dir / name).string();
    }

    std::filesystem::path m_dir;
};

TEST_F(VolumeModelLoadTest, MissingOrBrokenFilesThrowAndLeaveNothing)
{
    const std::string goodDat = WriteDat(4, 4, 4, 1000);
    const std::string goodBtf = Write("good.btf", BtfBytes({}, {}));
    const std::string shortDat = Write("short.dat", std::string("\x04\x00\x04\x00\x04\x00\x01\x00", 8));
    const std::string shortBtf = Write("short.btf", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
    // A header of 1 x 1 x 1 before 4 MiB: the sizes do not describe the data.
    const std::string longDat =
        Write("long.dat", std::string("\x01\x00\x01\x00\x01\x00", 6) + std::string(4 << 20, '\x10'));
    const struct
    {
        const char* name;
        std::string dat, btf;
        std::string message;
    } cases[] = {
        {"missing volume", (m_dir / "none.dat").string(), goodBtf,
         "Cannot open volume file: " + (m_dir / "none.dat").string() + " (no such file)"},
        {"a folder in place of the volume", m_dir.string(), goodBtf,
         "Cannot open volume file: " + m_dir.string() + " (it is a directory)"},
        {"volume shorter than its header", shortDat, goodBtf,
         "Cannot open volume file: " + shortDat + " (its contents cannot be read)"},
        {"volume longer than its header says", longDat, goodBtf,
         "Cannot open volume file: " + longDat +
             " (it holds 4194302 bytes after the 1 x 1 x 1 samples its header gives)"},
        {"missing transfer function", goodDat, (m_dir / "none.btf").string(),
         "Cannot load transfer function file: " + (m_dir / "none.btf").string()},
        {"transfer function shorter than its counts", goodDat, shortBtf,
         "Cannot load transfer function file: " + shortBtf},
    };
    const uint32_t liveBefore = Device()->LiveObjectCount();
    for (const auto& c : cases)
    {
        std::string message = "none";
        try
        {
            delete VolumeModel::Load(c.dat, c.btf, TheCore(), m_renderer, kBox);
        }
        catch (const CoreInputExc& e)
        {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(Device()->LiveObjectCount(), liveBefore) << c.name;
    }

    gpu::Device::SetFailureHook([](const char* name) { return std::strcmp(name, "CreateTexture1D") == 0; });
    std::string message = "none";
    try
    {
        delete VolumeModel::Load(goodDat, goodBtf, TheCore(), m_renderer, kBox);
    }
    catch (const CoreDirectXExc& e)
    {
        message = e.what();
    }
    gpu::Device::SetFailureHook(nullptr);
    EXPECT_EQ(message, "Transfer function texture creation failed!");
    EXPECT_EQ(Device()->LiveObjectCount(), liveBefore);
}

TEST_F(VolumeModelLoadTest, ALoadedModelIsNamedTurnedAndSizedByItsBox)
{
    std::unique_ptr<VolumeModel> model(
        VolumeModel::Load(WriteDat(4, 4, 4, 1000), Write("tf.btf", BtfBytes({}, {})), TheCore(), m_renderer, kBox));
    EXPECT_EQ(model->GetName(), "volume.dat");
    EXPECT_EQ(VolumeModel::NameFromPath("..\\volume-models\\cthead128x128x128.dat"), "cthead128x128x128.dat");
    EXPECT_EQ(VolumeModel::NameFromPath("../volume-models/cthead128x128x128.dat"), "cthead128x128x128.dat");
    const Matrix& local = model->GetLocalMatrix();
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(local(r, c), expected[r][c], 1e-6f) << r << "," << c;
    const Matrix& volume = model->GetVolumeMatrix();
    EXPECT_EQ(volume(0, 0), 2.0f);
    EXPECT_EQ(volume(2, 2), 2.0f);
    EXPECT_EQ(volume(3, 3), 1.0f);
    EXPECT_TRUE(model->Visible);
    EXPECT_EQ(model->Alpha, 1.0f);
    const float inverted[6] = {1, 0, 0, 0, 1, 1};
    const Matrix empty = TransferFunctionVolumeModel::VolumeMatrixFromBox(inverted);
    EXPECT_EQ(empty(0, 0), 0.0f);
    EXPECT_EQ(empty(1, 1), 0.0f);
    EXPECT_EQ(empty(3, 3), 1.0f);
}

TEST_F(VolumeModelLoadTest, ANonCubicVolumeIsCentredAndMarchedOneVoxelAStep)
{
    // 16 × 16 × 8 samples sit in slices 4..11 of a 16³ cube: a ray along z meets 8 voxels.
    const TransferFunction tf = LinearOpacity();
    std::string btf = BtfBytes({{0, 1, 0.5f, 0.25f}, {TransferFunction::LastPosition, 1, 0.5f, 0.25f}},
                               {{TransferFunction::LastPosition, 1}});
    std::unique_ptr<VolumeModel> model(
        VolumeModel::Load(WriteDat(16, 16, 8, 1200), Write("linear.btf", btf), TheCore(), m_renderer, kBox));
    std::vector<uint8_t> table(TransferFunction::TableBytes);
    tf.ToRGBA8(table.data());
    for (int c = 0; c < 3; ++c)
        m_color[c] = table[1200 * 4 + c] / 255.0f;
    m_voxelAlpha = table[1200 * 4 + 3] / 255.0f;
    // Undo the load's turn so that the volume's z runs along the view.
    model->SetLocalMatrix(Matrix::Identity());
    Matrix placed = Matrix::Identity();
    placed(3, 0) = kBox[0];
    placed(3, 1) = kBox[1];
    placed(3, 2) = kBox[2];
    model->SetParentMatrix(placed);
    CoreCamera camera = Orthographic();
    PushFrame(kBackground, 1.0f);
    Broadcast(&camera);
    model->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
    // The skull's cast places each sample somewhere within its step (differently per pixel), so
    // the samples at the volume's faces blend a little of the empty padding in.
    ExpectComposite(Pixel(ReadFrame(), 32, 24), 0.5f, 1.0f, 2e-3f, "centre");
}
} // namespace
