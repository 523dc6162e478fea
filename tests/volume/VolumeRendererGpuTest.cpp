// The ray caster through the real GPU layer: a box of constant density under an orthographic
// camera composites the analytic opacity 1 − (1 − a)^(length / voxel) over the frame, the
// scene depth shortens the ray where it says, a camera inside the box starts its rays at the
// near plane, and pixels the box does not cover keep their exact value. Rays that stop early
// stay within 1/255 of the analytic result.
#include "effects/volume/VolumeModel.h"
#include "effects/volume/VolumeRenderer.h"

#include "core/CoreCamera.h"
#include "core/CoreMath.h"
#include "tests/volume/VolumeFixture.h"

#include <cmath>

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
        auto put = [&keys](const void* p, size_t n) { keys.append(static_cast<const char*>(p), n); };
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
    void MakeModel(int sample)
    {
        const TransferFunction tf = LinearOpacity();
        std::vector<uint8_t> table(TransferFunction::TableBytes);
        tf.ToRGBA8(table.data());
        for (int c = 0; c < 3; ++c)
            m_color[c] = table[sample * 4 + c] / 255.0f;
        m_voxelAlpha = table[sample * 4 + 3] / 255.0f;
        CoreTexture3D* volume = MakeVolume(kSide, std::vector<float>(kSide * kSide * kSide, sample / 4096.0f));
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
        float sceneZ;     // world z of the scene depth over the whole frame (kFar: nothing)
        float length;     // expected ray length in volume units, 0: the box is hidden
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
