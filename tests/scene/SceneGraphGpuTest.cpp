// The scene graph's passes on llvmpipe, through the real models, materials and "Shader.fx":
// shadows of boxes on a plate fall where the light says and nowhere else, with one split and
// with four, and one split draws the same through its fixed index as through the general choice; the reflection mirrors
// a box about the water plane and clips what lies below it; the refraction clips above the water (above 15.6 when the
// eye is over it); a blocker sphere darkens a spherical-harmonics receiver under it more than beside it, and the
// receiver's ambient light beside it; the skip model and the first model by graph kind; the debug spheres land where
// their model puts them, and only there; a nested model is drawn but not updated. Also the graph's bookkeeping: names,
// lights, refused models, the empty graph and resizing.
#include "tests/core/effect/EffectFixture.h"
#include "tests/core/math/MathTestUtil.h"
#include "tests/scene/SceneBuilders.h"

#include "core/CoreExc.h"
#include "core/texture/CoreTexture2D.h"
#include "lighting/DebugModels.h"
#include "lighting/SHLighting.h"
#include "lighting/ShadowMap.h"
#include "scene/SceneGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
using scenetest::BoxSpec;
using scenetest::MakeBox;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;

// A node drawn before the receivers that switches the one-split map back to the per-pixel split
// choice for the main pass.
class GeneralSplitChoice : public Model
{
public:
    GeneralSplitChoice() : Model(nullptr, "general split choice", kNoBox, false, nullptr) {}
    void Render(const Matrix*, float, float, SHLighting*, RenderPass pass, RenderTargetMap*) override
    {
        if (pass == RenderPass::MainShadowMap)
            Effect::Registry.at("Shader.fx")
                ->m_effect->GetVariableByName<CoreEffectScalarVariable>("bSingleSplit")
                ->m_scalar->SetBool(false);
    }

private:
    static constexpr float kNoBox[6] = {0, 0, 0, 0, 0, 0};
};

class SceneGraphGpuTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        MakeTarget(&m_target, kWidth, kHeight);
        Core* core = Core::Instance;
        ASSERT_EQ(core->CreateTexture2D(nullptr, kWidth, kHeight, 1, 1, gpu::Format::D32_FLOAT, 0, 0,
                                        gpu::Usage::Default, gpu::Bind::DepthStencil, 1, 0, &m_depth),
                  0);
        ASSERT_EQ(Device()->CreateDepthStencilView(m_depth->m_texture, nullptr, &m_depthView), gpu::kOk);
        core->PushRenderTarget(m_target.rtv);
        core->PushDepthStencil(m_depthView);
        core->ApplyRenderTargets();
        const gpu::Viewport vp{0, 0, float(kWidth), float(kHeight), 0, 1};
        Device()->RSSetViewports(1, &vp);
        Effect::SetClipPlane(Vec3(0, 1, 0), 100000.0f);
        m_camera.SetPerspective(1.0f, float(kWidth) / kHeight, 1.0f, 60.0f);
    }
    void TearDown() override
    {
        m_graph.reset();
        m_shadowMap.reset();
        if (m_lighting)
            m_lighting->Destroy();
        DebugModels::Release(); // nothing when not loaded
        Core* core = Core::Instance;
        core->PopDepthStencil();
        core->PopRenderTarget();
        gpu::SafeRelease(m_depthView);
        if (m_depth)
            m_depth->Release();
        EffectFixture::TearDown();
    }

    // A graph over the test's target (resized to it), with shadows when splits > 0.
    void MakeGraph(bool indoor, int splits)
    {
        try
        {
            m_graph = std::make_unique<SceneGraph>(Core::Instance);
            m_graph->Resize(kWidth, kHeight);
            m_graph->SetIndoor(indoor ? 1 : 0);
            if (splits > 0)
            {
                m_shadowMap = std::make_unique<ShadowMap>(Core::Instance, 512, splits);
                m_graph->SetShadowMap(m_shadowMap.get());
                m_graph->SetLightCamera(&m_lightCamera);
            }
        }
        catch (const CoreExc& e)
        {
            FAIL() << e.what() << "\n" << m_log;
        }
    }

    void Add(const BoxSpec& spec)
    {
        try
        {
            Model* model = MakeBox(Core::Instance, spec);
            m_graph->AddModel(model);
            m_graph->RegisterModel(model);
        }
        catch (const CoreExc& e)
        {
            FAIL() << e.what() << "\n" << m_log;
        }
    }

    void Render()
    {
        const float black[4] = {0, 0, 0, 0};
        Device()->ClearRenderTargetView(m_target.rtv, black);
        Device()->ClearDepthStencilView(m_depthView, gpu::ClearFlag::Depth, 1.0f, 0);
        m_graph->Render(&m_camera, m_lighting, 0.0f, 0.0f, nullptr);
        m_frame = ReadFloats(m_target.texture);
    }

    // The texel of texels (kWidth × kHeight, four floats each) where the camera sees world point p.
    const float* At(const std::vector<float>& texels, const Vec3& p) const
    {
        Matrix viewProjection;
        MatrixMultiply(&viewProjection, &m_camera.View, &m_camera.Projection);
        Vec3 ndc;
        Vec3TransformCoord(&ndc, &p, &viewProjection);
        const int x = static_cast<int>((ndc.x + 1.0f) * 0.5f * kWidth);
        const int y = static_cast<int>((1.0f - ndc.y) * 0.5f * kHeight);
        EXPECT_TRUE(x >= 0 && x < int(kWidth) && y >= 0 && y < int(kHeight)) << p.x << " " << p.y << " " << p.z;
        const int cx = std::clamp(x, 0, int(kWidth) - 1), cy = std::clamp(y, 0, int(kHeight) - 1);
        return &texels[(cy * kWidth + cx) * 4];
    }
    float Green(const Vec3& p) const { return At(m_frame, p)[1]; }

    static std::vector<float> ReadTexture(CoreTexture2D* texture)
    {
        // The graph's targets are half floats.
        const std::vector<uint16_t> halves = Read<uint16_t>(texture->m_texture, 0);
        std::vector<float> out(halves.size());
        for (size_t i = 0; i < halves.size(); ++i)
            out[i] = HalfToFloat(halves[i]);
        return out;
    }
    static float HalfToFloat(uint16_t h)
    {
        const int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
        const float sign = (h & 0x8000) ? -1.0f : 1.0f;
        if (exponent == 0)
            return sign * std::ldexp(static_cast<float>(mantissa), -24);
        if (exponent == 31)
            return sign * INFINITY;
        return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    }

    // Green plate, grey boxes at increasing distance from the camera, so that with four splits
    // (about 7, 15 and 29 units deep) the shadows land in splits 1, 2 and 3. The light travels
    // towards +x and down at 45°: a box of height h shades the plate from its +x face to h beyond it.
    struct ShadowBox
    {
        float x0, z0, size, height;
    };
    static constexpr ShadowBox kShadowBoxes[] = {
        {-1.0f, 2.0f, 1.0f, 1.2f}, {-1.5f, 9.0f, 1.5f, 2.0f}, {-2.5f, 26.0f, 2.5f, 3.5f}};

    // The plate and boxes in an indoor graph with a shadow map of splits, after first, which
    // the graph draws before them.
    void BoxShadowScene(int splits, Model* first = nullptr)
    {
        MakeGraph(true, splits);
        m_graph->AddLight(Vec3(0.70710678f, -0.70710678f, 0.0f), Vec3(1, 1, 1));
        if (first)
            m_graph->AddModel(first);
        Add({"plate", Vec3(-20, -0.5f, -5), Vec3(20, 0, 40), Vec3(0, 1, 0), LightingModel::Diffuse, false});
        for (const ShadowBox& b : kShadowBoxes)
            Add({"box", Vec3(b.x0, 0, b.z0), Vec3(b.x0 + b.size, b.height, b.z0 + b.size), Vec3(0.5f, 0.5f, 0.5f)});
        m_camera.LookAt(Vec3(0, 8, -6), Vec3(0, 0, 12), Vec3(0, 1, 0));
        scenetest::AimLight(&m_lightCamera, Vec3(1.0f, -1.0f, 0.0f), Vec3(0, 0, 14), 60.0f, 44.0f);
    }

    // "bSingleSplit" of "Shader.fx" as the last upload left it.
    static int SingleSplit()
    {
        int value = -1;
        const auto it = Effect::Registry.find("Shader.fx");
        if (it != Effect::Registry.end())
            it->second->m_effect->GetVariableByName<CoreEffectScalarVariable>("bSingleSplit")->m_scalar->GetInt(&value);
        return value;
    }

    // A green spherical-harmonics receiver floor (top at y 0) seen from above, one blocker
    // sphere over it and the pixie's light at pixie; light 0 shines straight down when asked.
    void RenderReceiverFloor(const Vec4& blocker, const Vec3& pixie, bool light)
    {
        try
        {
            m_lighting = SHLighting::Create(Core::Instance);
        }
        catch (const CoreExc& e)
        {
            FAIL() << e.what();
        }
        MakeGraph(true, 0);
        if (light)
            m_graph->AddLight(Vec3(0, -1, 0), Vec3(1, 1, 1));
        Add({"floor", Vec3(-10, -0.5f, -10), Vec3(10, 0, 10), Vec3(0, 1, 0), LightingModel::SHDiffuse, false, true});
        auto* pixieNode = new scenetest::SphereNode("pixieBodie", {}, pixie);
        m_graph->AddModel(new scenetest::SphereNode("blocker", {blocker}));
        m_graph->AddModel(pixieNode);
        m_graph->RegisterModel(pixieNode);
        m_camera.LookAt(Vec3(0, 12, -0.01f), Vec3(0, 0, 0), Vec3(0, 0, 1));
        Render();
        ASSERT_TRUE(m_log.empty()) << m_log;
    }

    Target m_target;
    CoreTexture2D* m_depth = nullptr;
    gpu::DepthStencilView* m_depthView = nullptr;
    CoreCamera m_camera;
    CoreCamera m_lightCamera;
    SHLighting* m_lighting = nullptr;
    std::unique_ptr<ShadowMap> m_shadowMap;
    std::unique_ptr<SceneGraph> m_graph;
    std::vector<float> m_frame;
};

TEST_F(SceneGraphGpuTest, BoxShadowsFallWhereTheLightSays)
{
    for (int splits : {1, 4})
    {
        SCOPED_TRACE(splits);
        BoxShadowScene(splits);
        Render();
        ASSERT_TRUE(m_log.empty()) << m_log;
        EXPECT_EQ(SingleSplit(), splits == 1 ? 1 : 0);

        const float lit = Green(Vec3(-4, 0, 4));
        EXPECT_GT(lit, 0.2f);
        for (const ShadowBox& b : kShadowBoxes)
        {
            const float zMid = b.z0 + 0.5f * b.size;
            const float x1 = b.x0 + b.size;
            SCOPED_TRACE(b.z0);
            // In the shadow: between the box's +x face and the shadow's end, level with the box.
            EXPECT_LT(Green(Vec3(x1 + 0.5f * b.height, 0, zMid)), 0.6f * lit);
            // None outside it: before the box, past the shadow's end, beside it in z.
            EXPECT_NEAR(Green(Vec3(b.x0 - 0.6f * b.size, 0, zMid)), lit, 0.05f * lit);
            EXPECT_NEAR(Green(Vec3(x1 + b.height + 1.2f, 0, zMid)), lit, 0.05f * lit);
            EXPECT_NEAR(Green(Vec3(x1 + 0.5f * b.height, 0, b.z0 - 1.2f)), lit, 0.05f * lit);
        }
        m_graph.reset();
        m_shadowMap.reset();
    }
}

TEST_F(SceneGraphGpuTest, OneSplitDrawsTheSameThroughItsFixedIndexAsThroughTheSplitChoice)
{
    // Drawn through the split choice, the frame must not change by a bit.
    std::vector<float> frames[2];
    for (int general = 0; general < 2; ++general)
    {
        BoxShadowScene(1, general ? new GeneralSplitChoice : nullptr);
        Render();
        ASSERT_TRUE(m_log.empty()) << m_log;
        EXPECT_EQ(SingleSplit(), 1 - general);
        frames[general] = m_frame;
        m_graph.reset();
        m_shadowMap.reset();
    }
    // The scene has shadows to read: the plate is darker behind the nearest box than beside it.
    const ShadowBox& b = kShadowBoxes[0];
    m_frame = frames[0];
    EXPECT_LT(Green(Vec3(b.x0 + b.size + 0.5f * b.height, 0, b.z0 + 0.5f * b.size)),
              0.6f * Green(Vec3(b.x0 - 0.6f * b.size, 0, b.z0 + 0.5f * b.size)));
    EXPECT_TRUE(frames[0] == frames[1]);
}

TEST_F(SceneGraphGpuTest, ReflectionMirrorsAndClipsRefractionClips)
{
    // Outdoor graph, water plane y = 0: a dark backdrop drawn first (as the sky is), a red box
    // above the water, a blue box below it and a white box above 15.6. The light travels away
    // from the camera and down, so the faces the camera sees are lit, mirrored or not.
    MakeGraph(false, 0);
    m_graph->AddLight(Vec3(0, -0.4472136f, 0.8944272f), Vec3(1, 1, 1));
    Add({"backdrop", Vec3(-200, -200, 55), Vec3(200, 200, 56), Vec3(0.05f, 0.05f, 0.05f)});
    Add({"red", Vec3(-3, 1, 8), Vec3(-1, 3, 10), Vec3(1, 0, 0)});
    Add({"blue", Vec3(1, -3, 8), Vec3(3, -1, 10), Vec3(0, 0, 1)});
    Add({"white", Vec3(-1, 16, 30), Vec3(1, 18, 32), Vec3(1, 1, 1)});

    struct Case
    {
        const char* name;
        Vec3 eye, at;
        bool redInRefraction, whiteInRefraction;
    };
    const Case cases[] = {
        // Above the water the refraction keeps everything below 15.6.
        {"eye above the water", Vec3(0, 6, -8), Vec3(0, 5, 20), true, false},
        // At or below it the reflection's clip stays: nothing above the water.
        {"eye below the water", Vec3(0, -6, -8), Vec3(0, 0, 20), false, false},
    };
    const Vec3 red(-2, 2, 8), redMirrored(-2, -2, 8), blue(2, -2, 8), blueMirrored(2, 2, 8), white(0, 17, 30);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_camera.LookAt(c.eye, c.at, Vec3(0, 1, 0));
        Render();
        ASSERT_TRUE(m_log.empty()) << m_log;
        const std::vector<float> reflection = ReadTexture(m_graph->GetReflectionTexture());
        const std::vector<float> refraction = ReadTexture(m_graph->GetRefractionTexture());
        // The red box is mirrored about the water plane; the blue one below the water is
        // clipped from the reflection, and nothing stays where the unmirrored boxes stand.
        EXPECT_GT(At(reflection, redMirrored)[0], 0.2f);
        EXPECT_LT(At(reflection, red)[0], 0.1f);
        EXPECT_LT(At(reflection, blueMirrored)[2], 0.1f);
        EXPECT_LT(At(reflection, blue)[2], 0.1f);
        // The refraction keeps what lies below its clip plane.
        EXPECT_GT(At(refraction, blue)[2], 0.2f);
        EXPECT_EQ(At(refraction, red)[0] > 0.2f, c.redInRefraction);
        EXPECT_EQ(At(refraction, white)[1] > 0.2f, c.whiteInRefraction);
        // The main pass has them all.
        EXPECT_GT(At(m_frame, red)[0], 0.2f);
        EXPECT_GT(At(m_frame, blue)[2], 0.2f);
        EXPECT_GT(At(m_frame, white)[1], 0.2f);
    }
}

// A green spherical-harmonics receiver floor (top at y 0) seen from above, one blocker sphere
// over it and the pixie's light at pixie; light 0 shines straight down when given.
TEST_F(SceneGraphGpuTest, BlockerSphereDarkensTheReceiverUnderIt)
{
    RenderReceiverFloor(Vec4(0, 1.5f, 0, 1.0f), Vec3(0, 6, 0), true);
    const float under = Green(Vec3(0, 0, 0));
    const float beside = Green(Vec3(4.5f, 0, 0));
    // The point under the blocker is nearer the light than the one beside it: only the
    // blocker can make it the darker one.
    EXPECT_GT(beside, 0.0f);
    EXPECT_LT(under, 0.85f * beside);
}

// The ambient light of a receiver passes the blockers too: with the pixie's light below the
// floor and no other light, the floor beside a sphere resting on it is darker than in the open.
TEST_F(SceneGraphGpuTest, BlockerSphereDarkensTheAmbientLightBesideIt)
{
    RenderReceiverFloor(Vec4(0, 1.2f, 0, 1.0f), Vec3(0, -6, 0), false);
    const float beside = Green(Vec3(1.3f, 0, 0));
    const float open = Green(Vec3(6, 0, 0));
    EXPECT_GT(open, 0.0f);
    EXPECT_LT(beside, 0.85f * open);
    EXPECT_LT(Green(Vec3(0, 0, 1.1f)), Green(Vec3(0, 0, 2.5f)));
}

TEST_F(SceneGraphGpuTest, SkipModelAndTheFirstModel)
{
    // Three boxes side by side facing the camera; which of them a frame shows, by graph kind
    // and skip model. An outdoor graph draws its first model whatever the skip model; an
    // indoor one leaves the first model out with the skip model (an environment-map face).
    struct Case
    {
        bool indoor;
        int skip; // index of the skipped model, −1: none
        bool shown[3];
    };
    const Case cases[] = {
        {true, -1, {true, true, true}}, {true, 2, {false, true, false}}, {false, -1, {true, true, true}},
        {false, 0, {true, true, true}}, {false, 1, {true, false, true}},
    };
    const float xs[3] = {-4.0f, 0.0f, 4.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "indoor " << c.indoor << ", skip " << c.skip);
        MakeGraph(c.indoor, 0);
        m_graph->AddLight(Vec3(0, 0, 1), Vec3(1, 1, 1));
        for (float x : xs)
            Add({"box", Vec3(x - 1, 1, 5), Vec3(x + 1, 3, 7), Vec3(0, 0, 1)});
        m_camera.LookAt(Vec3(0, 2, -6), Vec3(0, 2, 6), Vec3(0, 1, 0));
        const float black[4] = {0, 0, 0, 0};
        Device()->ClearRenderTargetView(m_target.rtv, black);
        Device()->ClearDepthStencilView(m_depthView, gpu::ClearFlag::Depth, 1.0f, 0);
        Model* skip = c.skip >= 0 ? m_graph->GetModels()[c.skip] : nullptr;
        m_graph->Render(&m_camera, nullptr, 0.0f, 0.0f, skip);
        m_frame = ReadFloats(m_target.texture);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(At(m_frame, Vec3(xs[i], 2, 5))[2] > 0.2f, c.shown[i]) << i;
        m_graph.reset();
    }
}

// States a model drawn before may leave behind (a volume cast leaves depth testing off): depth
// off, front faces culled and additive blending.
struct LeftBehindStates
{
    gpu::DepthStencilState* depth = nullptr;
    gpu::RasterizerState* rasterizer = nullptr;
    gpu::BlendState* blend = nullptr;

    LeftBehindStates()
    {
        gpu::Device* device = Core::Instance->m_device;
        gpu::DepthStencilDesc noDepth;
        noDepth.depthEnable = false;
        noDepth.depthWriteMask = gpu::DepthWriteMask::Zero;
        gpu::RasterizerDesc cullFront;
        cullFront.cullMode = gpu::CullMode::Front;
        gpu::BlendDesc adding;
        adding.blendEnable[0] = true;
        adding.destBlend = gpu::Blend::One;
        EXPECT_EQ(device->CreateDepthStencilState(noDepth, &depth), gpu::kOk);
        EXPECT_EQ(device->CreateRasterizerState(cullFront, &rasterizer), gpu::kOk);
        EXPECT_EQ(device->CreateBlendState(adding, &blend), gpu::kOk);
    }
    ~LeftBehindStates()
    {
        gpu::SafeRelease(depth);
        gpu::SafeRelease(rasterizer);
        gpu::SafeRelease(blend);
    }
    void Bind() const
    {
        gpu::Device* device = Core::Instance->m_device;
        device->OMSetDepthStencilState(depth, 0);
        device->RSSetState(rasterizer);
        device->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
    }
};

TEST_F(SceneGraphGpuTest, DebugSpheresLandWhereTheirModelPutsThem)
{
    DebugModels::Init(Core::Instance);
    ASSERT_NE(DebugModels::GetEffect(), nullptr) << m_log;
    // A blue box inside the first of its two spheres, a green box without spheres, and a grey
    // wall nearer the camera in front of part of where the second sphere starts. Fixed draws of
    // the generator give the spheres two different, clearly visible colours.
    std::srand(7);
    MakeGraph(true, 0);
    m_graph->AddLight(Vec3(0, 0, 1), Vec3(1, 1, 1));
    Add({"plain", Vec3(-5, -0.5f, -0.5f), Vec3(-4, 0.5f, 0.5f), Vec3(0, 1, 0)});
    Add({"caster",
         Vec3(-0.5f, -0.5f, -0.5f),
         Vec3(0.5f, 0.5f, 0.5f),
         Vec3(0, 0, 1),
         LightingModel::Diffuse,
         true,
         false,
         1,
         {Vec4(0, 0, 0, 0.75f), Vec4(0, 1.5f, 0, 0.4f)}});
    Add({"wall", Vec3(-2, 0.84f, -3.2f), Vec3(-0.105f, 1.75f, -3), Vec3(0.5f, 0.5f, 0.5f)});
    Model* caster = m_graph->GetModel("caster");
    const Vec4* colors = caster->GetSphereRepresentation()->GetColors();
    for (int i = 0; i < 2; ++i)
        ASSERT_GT(std::max({colors[i].x, colors[i].y, colors[i].z}), 0.2f) << i;
    m_camera.LookAt(Vec3(0, 0, -10), Vec3(0, 0, 0), Vec3(0, 1, 0));
    const LeftBehindStates leftBehind;

    Matrix scaleThenLower = Matrix::Identity(); // scale 2 about the origin, then down 1
    scaleThenLower(0, 0) = scaleThenLower(1, 1) = scaleThenLower(2, 2) = 2.0f;
    scaleThenLower(3, 1) = -1.0f;
    struct Case
    {
        const char* name;
        Matrix local, parent;
        Vec3 centres[2]; // where the spheres belong in the world, worked out by hand
        float radii[2];
        std::vector<Vec3> hidden; // points of a sphere behind the wall
    };
    // The local matrix acts first: right 1, then scaled 2 and lowered 1.
    const Case cases[] = {
        {"in place",
         Matrix::Identity(),
         Matrix::Identity(),
         {Vec3(0, 0, 0), Vec3(0, 1.5f, 0)},
         {0.75f, 0.4f},
         {Vec3(-0.3f, 1.5f, 0)}},
        {"moved and scaled", Translation(1, 0, 0), scaleThenLower, {Vec3(2, -1, 0), Vec3(2, 2, 0)}, {1.5f, 0.8f}, {}},
    };
    Matrix viewProjection;
    MatrixMultiply(&viewProjection, &m_camera.View, &m_camera.Projection);
    const auto pixel = [&viewProjection](const Vec3& p) {
        Vec3 ndc;
        Vec3TransformCoord(&ndc, &p, &viewProjection);
        return Vec3((ndc.x + 1.0f) * 0.5f * kWidth, (1.0f - ndc.y) * 0.5f * kHeight, 0.0f);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        caster->SetLocalMatrix(c.local);
        caster->SetParentMatrix(c.parent);
        Render();
        const std::vector<float> before = m_frame;
        m_graph->DrawDebugSpheres();
        const std::vector<float> after = ReadFloats(m_target.texture);
        ASSERT_TRUE(m_log.empty()) << m_log;
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            const Vec3& centre = c.centres[i];
            const float r = c.radii[i];
            const auto shows = [&](const Vec3& p) {
                const float* texel = At(after, p);
                return texel[0] == colors[i].x && texel[1] == colors[i].y && texel[2] == colors[i].z;
            };
            // The sphere covers its centre and most of its radius, in front of the box, and no more.
            for (const Vec3& inside : {centre, centre + Vec3(0.8f * r, 0, 0), centre + Vec3(0, -0.8f * r, 0)})
                EXPECT_TRUE(shows(inside)) << inside.x << " " << inside.y;
            for (const Vec3& outside : {centre + Vec3(1.25f * r, 0, 0), centre + Vec3(-1.25f * r, 0, 0)})
                EXPECT_FALSE(shows(outside)) << outside.x << " " << outside.y;
        }
        for (const Vec3& p : c.hidden)
            EXPECT_TRUE(std::equal(At(before, p), At(before, p) + 4, At(after, p))) << "seen through the wall";
        // Nothing else changes: not beyond the spheres' outlines, not at the box without spheres.
        int changedElsewhere = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                const size_t texel = (y * kWidth + x) * 4;
                if (std::equal(&before[texel], &before[texel] + 4, &after[texel]))
                    continue;
                bool onSphere = false;
                for (int i = 0; i < 2; ++i)
                {
                    const Vec3 centre = pixel(c.centres[i]);
                    const Vec3 rim = pixel(c.centres[i] + Vec3(c.radii[i], 0, 0));
                    onSphere |= std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y) < 1.1f * (rim.x - centre.x) + 1.0f;
                }
                changedElsewhere += !onSphere;
            }
        EXPECT_EQ(changedElsewhere, 0);
        // The debug drawing leaves nothing behind that changes the scene's next frame, and it
        // draws the same whatever the pass before it left.
        Render();
        EXPECT_TRUE(m_frame == before) << "the next frame differs";
        leftBehind.Bind();
        m_graph->DrawDebugSpheres();
        EXPECT_TRUE(ReadFloats(m_target.texture) == after) << "the spheres depend on the states left behind";
    }
}

// Counts the calls the graph makes on it and draws nothing.
class CountingNode : public Model
{
public:
    explicit CountingNode(const std::string& name) : Model(nullptr, name, kBox, false, nullptr) {}
    void Update(float, float) override { ++updates; }
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override { ++renders; }

    int updates = 0;
    int renders = 0;

private:
    static constexpr float kBox[6] = {0, 0, 0, 0, 0, 0};
};

TEST_F(SceneGraphGpuTest, NestedModelsAreDrawnButNotUpdated)
{
    MakeGraph(true, 0);
    m_graph->AddLight(Vec3(0, 0, 1), Vec3(1, 1, 1));
    Add({"parent", Vec3(-1, 1, 5), Vec3(1, 3, 7), Vec3(0, 0, 1)});
    auto* nested = new CountingNode("nested");
    ASSERT_TRUE(m_graph->GetModels()[0]->AddChild(nested));
    auto* top = new CountingNode("top");
    ASSERT_TRUE(m_graph->AddModel(top));
    m_camera.LookAt(Vec3(0, 2, -6), Vec3(0, 2, 6), Vec3(0, 1, 0));

    m_graph->Update(0.1f, 1.0f);
    Render();
    EXPECT_EQ(top->updates, 1);
    EXPECT_EQ(nested->updates, 0);
    EXPECT_GT(top->renders, 0);
    EXPECT_EQ(nested->renders, top->renders) << "the parent draws its child in every pass it is drawn in";
    EXPECT_GT(At(m_frame, Vec3(0, 2, 5))[2], 0.2f) << "the parent itself is drawn";
}

TEST_F(SceneGraphGpuTest, NamesModelsAndTheEmptyGraph)
{
    MakeGraph(false, 2);
    // An empty graph draws nothing and renders no shadow map (its scratch would be touched).
    const float marker[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Device()->ClearRenderTargetView(m_target.rtv, marker);
    m_graph->Render(&m_camera, nullptr, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(ReadFloats(m_target.texture)[2], 0.75f);

    auto* first = new scenetest::SphereNode("same", {});
    auto* second = new scenetest::SphereNode("same", {});
    auto* child = new scenetest::SphereNode("child", {});
    EXPECT_TRUE(first->AddChild(child));
    EXPECT_FALSE(m_graph->AddModel(child)) << "a child belongs to its parent";
    EXPECT_FALSE(m_graph->AddModel(nullptr));
    EXPECT_TRUE(m_graph->AddModel(first));
    EXPECT_TRUE(m_graph->AddModelFront(second));
    for (Model* model : {first, second, child})
        m_graph->RegisterModel(model);
    EXPECT_EQ(m_graph->GetModel("same"), first);
    EXPECT_EQ(m_graph->GetModel("child"), child);
    EXPECT_EQ(m_graph->GetModel("never"), nullptr);
    EXPECT_EQ(m_graph->GetModels().front(), second);

    for (int i = 0; i < 3; ++i)
        m_graph->AddLight(Vec3(0, -1, 0), Vec3(float(i), 0, 0));
    EXPECT_EQ(m_graph->GetLightCount(), 3u);
    EXPECT_EQ(m_graph->GetLightColors()[2].x, 2.0f);
    // A fourth light is a fatal error; the hook stands in for the end of the process.
    struct Ended
    {
        int code;
    };
    std::string shown; // the log is not started here: the entry goes to a message box
    CoreLog::SetMessageBoxHook([&shown](const char*, const char* text) { shown += text; });
    CoreLog::SetExitHook([](int code) { throw Ended{code}; });
    try
    {
        m_graph->AddLight(Vec3(0, -1, 0), Vec3(9, 9, 9));
        ADD_FAILURE() << "a fourth light was taken";
    }
    catch (const Ended& e)
    {
        EXPECT_EQ(e.code, 1);
    }
    CoreLog::SetExitHook(nullptr);
    CoreLog::SetMessageBoxHook(nullptr);
    EXPECT_NE((m_log + shown).find("More than 3 lights"), std::string::npos) << m_log;
    EXPECT_EQ(m_graph->GetLightCount(), 3u);

    // A zero size keeps the targets; a real one replaces them.
    CoreTexture2D* before = m_graph->GetReflectionTexture();
    m_graph->Resize(0, 10);
    EXPECT_EQ(m_graph->GetReflectionTexture(), before);
    m_graph->Resize(32, 16);
    EXPECT_EQ(m_graph->GetReflectionTexture()->m_width, 32u);
    EXPECT_EQ(m_graph->GetRefractionTexture()->m_height, 16u);
}

} // namespace
