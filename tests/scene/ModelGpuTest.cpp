// Models and materials drawn with "Shader.fx" through the real layer on tiny scenes built here:
// lighting probed at texel centres, the material ranges and the model flags, skinning, and the
// materials' refusals.
#include "core/CoreExc.h"
#include "core/math/CoreMath.h"
#include "core/texture/Texture.h"
#include "lighting/SHLighting.h"
#include "scene/MaterialTexture.h"
#include "scene/SkinnedModel.h"
#include "tests/core/files/ImageFixtures.h"
#include "tests/scene/SceneGpuFixture.h"

#include <cmath>

namespace
{
class ModelGpuTest : public SceneGpuFixture
{
};

TEST_F(ModelGpuTest, LitAndUnlitFacesDifferByTheLambertTerm)
{
    // The light travels into the screen; each quad's normal turns further away from it.
    const float degrees[] = {0.0f, 60.0f, 90.0f, 180.0f};
    std::vector<Quad> quads;
    for (int i = 0; i < 4; ++i)
    {
        const float a = degrees[i] * 3.14159265f / 180.0f;
        quads.push_back({-1.0f + 0.5f * i, -1.0f, -0.5f + 0.5f * i, 1.0f, Vec3(std::sin(a), 0, -std::cos(a))});
    }
    MaterialProperty* property = Property(LightingModel::Diffuse, Vec3(0.25f, 0.5f, 0.125f), Vec3(0.1f, 0, 0));
    property->AmbientColor = Vec3(0.05f, 0.05f, 0.05f);
    StaticModel::MaterialList materials;
    materials.push_back(ColorMaterial(property));
    auto model = Quads("faces", quads, std::move(materials), {24});
    const Vec3 light(2.0f, 2.0f, 2.0f);
    SetScene(Vec3(0, 0, -2), {Vec3(0, 0, 1)}, {light});
    Draw(*model);

    for (int i = 0; i < 4; ++i)
    {
        const float lambert = std::max(0.0f, std::cos(degrees[i] * 3.14159265f / 180.0f));
        const Vec4 texel = Probe(-0.75f + 0.5f * i, 0.0f);
        SCOPED_TRACE(degrees[i]);
        EXPECT_NEAR(texel.x, 0.05f + 0.1f + 2.0f * 0.25f * lambert, 1e-4f);
        EXPECT_NEAR(texel.y, 0.05f + 2.0f * 0.5f * lambert, 1e-4f);
        EXPECT_NEAR(texel.z, 0.05f + 2.0f * 0.125f * lambert, 1e-4f);
        EXPECT_NEAR(texel.w, 1.0f, 1e-6f); // opacity
    }
}

TEST_F(ModelGpuTest, SpecularHighlightSitsWhereTheHalfVectorMeetsTheNormal)
{
    // A plane at depth 0.5 facing an eye at z = -1.5: the mirror direction of a light leaning
    // by a along x meets the eye from x = 2a.
    for (float a : {0.25f, -0.25f})
    {
        Bind(m_target, Width, Height);
        MaterialProperty* property = Property(LightingModel::Specular, Vec3(0, 0, 0));
        property->SpecularColor = Vec3(1, 1, 1);
        property->Shininess = 100.0f;
        StaticModel::MaterialList materials;
        materials.push_back(ColorMaterial(property));
        auto model = Quads("plane", {{-1, -1, 1, 1, Vec3(0, 0, -1)}}, std::move(materials), {6});
        SetScene(Vec3(0, 0, -1.5f), {Vec3(-a, 0, 1)}, {Vec3(1, 1, 1)});
        Draw(*model);

        const std::vector<float> texels = ReadFloats(m_target.texture);
        const uint32_t row = Height / 2;
        uint32_t brightest = 0;
        for (uint32_t x = 1; x < Width; ++x)
            if (texels[(row * Width + x) * 4] > texels[(row * Width + brightest) * 4])
                brightest = x;
        const float expected = (2 * a + 1) * 0.5f * Width - 0.5f; // column whose centre is x = 2a
        EXPECT_NEAR(float(brightest), expected, 1.0f) << a;
        EXPECT_GT(texels[(row * Width + brightest) * 4], 0.9f) << a;
        EXPECT_LT(texels[(row * Width + (Width - 1 - brightest)) * 4], 0.1f) << "the mirrored place stays dark";
    }
}

TEST_F(ModelGpuTest, RangesFlagsAndCullingDecideWhatDraws)
{
    // Three quads side by side; each material glows in its own colour.
    const std::vector<Quad> quads = {
        {-1, -1, -0.5f, 1, Vec3(0, 0, -1)}, {-0.5f, -1, 0, 1, Vec3(0, 0, -1)}, {0, -1, 0.5f, 1, Vec3(0, 0, -1)}};
    auto glowing = [&](const Vec3& color) {
        return ColorMaterial(Property(LightingModel::Diffuse, Vec3(), color));
    };

    // A light 2 units in front of the quads' plane, seeing depths 0 to 8.
    CoreCamera light;
    light.Eye = Vec3(0, 0, -1.5f);
    light.Near = 0.0f;
    light.Far = 8.0f;
    struct Case
    {
        const char* what;
        std::vector<int> rangeEnds;
        bool render, castsShadow;
        RenderPass pass;
        const char* expected; // per quad: the colour it glows in, or '-' for nothing drawn
    };
    const Case cases[] = {
        {"an empty range draws nothing and the next starts at its end",
         {6, 6, 18},
         true,
         true,
         RenderPass::Main,
         "RBB"},
        {"ranges past the materials are ignored", {6, 12, 18, 18}, true, true, RenderPass::Main, "RGB"},
        {"a material past the ranges draws nothing", {6, 12}, true, true, RenderPass::Main, "RG-"},
        {"a hidden model draws nothing of its own", {6, 12, 18}, false, true, RenderPass::Main, "---"},
        {"a caster draws into the depth pass", {6, 12, 18}, true, true, RenderPass::Depth, "DDD"},
        {"a non-caster stays out of the depth pass", {6, 12, 18}, true, false, RenderPass::Depth, "---"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bind(m_target, Width, Height);
        StaticModel::MaterialList materials;
        materials.push_back(glowing(Vec3(1, 0, 0)));
        materials.push_back(glowing(Vec3(0, 1, 0)));
        materials.push_back(glowing(Vec3(0, 0, 1)));
        auto model = Quads("model", quads, std::move(materials), c.rangeEnds, c.castsShadow);
        model->SetRender(c.render);
        SetScene(Vec3(0, 0, -2), {}, {});
        Effect::SetShadowVariables(nullptr, 0, Vec4(), nullptr, &light);
        Draw(*model, c.pass);
        for (int q = 0; q < 3; ++q)
        {
            const Vec4 texel = Probe(-0.75f + 0.5f * q, 0);
            const char e = c.expected[q];
            if (e == 'D')
            {
                // The depth technique writes the distance from the light over its range, and
                // its square.
                const float x = -0.75f + 0.5f * q;
                EXPECT_NEAR(texel.x, std::sqrt(x * x + 4.0f) / 8.0f, 2e-3f) << "quad " << q;
                EXPECT_NEAR(texel.y, texel.x * texel.x, 1e-5f) << "quad " << q;
                continue;
            }
            EXPECT_EQ(texel.x, e == 'R' ? 1.0f : 0.0f) << "quad " << q;
            EXPECT_EQ(texel.y, e == 'G' ? 1.0f : 0.0f) << "quad " << q;
            EXPECT_EQ(texel.z, e == 'B' ? 1.0f : 0.0f) << "quad " << q;
        }
    }
}

TEST_F(ModelGpuTest, HiddenAndCulledParentsStillDrawTheirChildren)
{
    // The camera looks along +z from z = -5; the parent's box lies far behind it.
    m_camera.SetPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    m_camera.LookAt(Vec3(0, 0, -5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    m_camera.View = Matrix::Identity();
    m_camera.Projection = Matrix::Identity();
    SetScene(Vec3(0, 0, -5), {}, {});
    const float behind[6] = {-1, -1, -50, 1, 1, -40};
    for (bool hidden : {true, false})
    {
        SCOPED_TRACE(hidden ? "hidden" : "culled");
        Bind(m_target, Width, Height);
        StaticModel::MaterialList parentMaterials;
        parentMaterials.push_back(ColorMaterial(Property(LightingModel::Diffuse, Vec3(), Vec3(1, 0, 0))));
        auto parent = std::make_unique<StaticModel>("parent", Core::Instance, QuadIndices(1),
                                                    QuadVertices({{-1, -1, 0, 1, Vec3(0, 0, -1)}}),
                                                    int(sizeof(VertexUntextured)), 4, std::move(parentMaterials),
                                                    std::vector<int>{6}, nullptr, behind, nullptr, true);
        // A skinned child without bones is never culled, whatever its box says.
        StaticModel::MaterialList childMaterials;
        childMaterials.push_back(ColorMaterial(Property(LightingModel::Diffuse, Vec3(), Vec3(0, 1, 0)), true));
        std::vector<uint8_t> childVertices = QuadVertices({{0, -1, 1, 1, Vec3(0, 0, -1)}});
        auto* child = new SkinnedModel("child", Core::Instance, QuadIndices(1), std::move(childVertices),
                                       int(sizeof(VertexUntextured)), 4, std::move(childMaterials), {6}, nullptr,
                                       behind, nullptr, {}, nullptr, true);
        ASSERT_TRUE(parent->AddChild(child));
        parent->SetRender(!hidden);
        Draw(*parent);
        EXPECT_EQ(Probe(-0.5f, 0).x, 0.0f) << "the parent";
        EXPECT_EQ(Probe(0.5f, 0).y, 1.0f) << "the child";
    }
}

TEST_F(ModelGpuTest, SkinnedQuadFollowsItsRotatedBone)
{
    // Quad 0 (right of the centre) hangs on bone 0, quad 1 (left) on bone 1; the take turns
    // bone 0 by 90 degrees about z, which carries +x onto +y, and leaves bone 1 alone.
    const std::vector<Quad> quads = {{0.2f, -0.3f, 0.8f, 0.3f, Vec3(0, 0, -1)},
                                     {-0.8f, -0.3f, -0.2f, 0.3f, Vec3(0, 0, -1)}};
    std::vector<std::unique_ptr<Bone>> bones;
    for (int i = 0; i < 2; ++i)
    {
        bones.push_back(std::make_unique<Bone>());
        bones[i]->Index = i;
        for (int v = 0; v < 4; ++v)
        {
            bones[i]->ControlPointIndices.push_back(i * 4 + v);
            bones[i]->Weights.push_back(1.0f);
        }
    }
    bones[0]->NextSibling = bones[1].get();
    Bone* root = bones[0].get();
    StaticModel::MaterialList materials;
    materials.push_back(ColorMaterial(Property(LightingModel::Diffuse, Vec3(), Vec3(1, 1, 1)), true));
    const float box[6] = {-1, -1, 0.5f, 1, 1, 0.5f};
    SkinnedModel model("skinned", Core::Instance, QuadIndices(2), QuadVertices(quads), int(sizeof(VertexUntextured)), 8,
                       std::move(materials), {12}, nullptr, box, nullptr, std::move(bones), root, true);
    EXPECT_EQ(model.GetStride(), 84);
    SetScene(Vec3(0, 0, -2), {}, {});

    Draw(model);
    EXPECT_EQ(Probe(0.5f, 0).x, 1.0f) << "bind pose";
    EXPECT_EQ(Probe(0, 0.5f).x, 0.0f);

    auto animation = std::make_unique<Animation>("turn", 30, 1, 2);
    const float h = std::sqrt(0.5f);
    for (int bone = 0; bone < 2; ++bone)
    {
        AnimationKey& key = animation->Key(0, bone);
        key.BoneIndex = bone;
        key.Scale[0] = key.Scale[1] = key.Scale[2] = 1.0f;
        key.Rotation = bone == 0 ? Vec4(0, 0, h, h) : Vec4(0, 0, 0, 1);
    }
    model.AddAnimation(std::move(animation));
    model.Update(0.1f, 0.1f);
    Bind(m_target, Width, Height);
    Draw(model);
    EXPECT_EQ(Probe(0, 0.5f).x, 1.0f) << "turned onto +y";
    EXPECT_EQ(Probe(0.5f, 0).x, 0.0f) << "gone from +x";
    EXPECT_EQ(Probe(-0.5f, 0).x, 1.0f) << "the other bone's quad stays";
}

TEST_F(ModelGpuTest, InfluencesKeepTheFirstFourBonesInPreOrder)
{
    // root{A{C}, B} plus a fifth bone D after B: pre-order root, A, C, B, D. Every bone lists
    // vertex 0 (A twice); no bone lists vertex 1.
    std::vector<std::unique_ptr<Bone>> bones;
    const float weights[5] = {0.5f, 0.25f, 0.125f, 0.0625f, 1.0f};
    for (int i = 0; i < 5; ++i)
    {
        bones.push_back(std::make_unique<Bone>());
        bones[i]->Index = i;
        bones[i]->ControlPointIndices = {0};
        bones[i]->Weights = {weights[i]};
        bones[i]->Position = Vec3(float(i), 0, 0);
        bones[i]->SkinMatrix.m[3][1] = float(i + 1); // moves vertex 0 up by i + 1
    }
    Bone *root = bones[0].get(), *a = bones[1].get(), *b = bones[2].get(), *c = bones[3].get(), *d = bones[4].get();
    root->FirstChild = a;
    a->FirstChild = c;
    a->NextSibling = b;
    b->NextSibling = d;
    a->ControlPointIndices = {0, 0};
    a->Weights = {0.25f, 0.75f};
    std::vector<uint8_t> vertices = QuadVertices({{0, 0, 1, 1, Vec3(0, 0, -1)}});
    StaticModel::MaterialList materials;
    materials.push_back(ColorMaterial(Property(LightingModel::Diffuse, Vec3()), true));
    const float box[6] = {0, 0, 0, 1, 1, 1};
    SkinnedModel model("skinned", Core::Instance, QuadIndices(1), std::move(vertices), int(sizeof(VertexUntextured)), 4,
                       std::move(materials), {6}, nullptr, box, nullptr, std::move(bones), root, true);

    const SkinnedModel::Influence& first = model.GetInfluences()[0];
    const Bone* expected[4] = {root, a, c, b};
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ(first.Bones[slot], expected[slot]) << slot;
        EXPECT_EQ(first.Entries[slot], 0u) << "the first place a bone lists the vertex";
    }
    for (const Bone* bone : model.GetInfluences()[1].Bones)
        EXPECT_EQ(bone, nullptr);

    Vec3 position;
    model.GetPosition(&position);
    // Vertex 0 sits at y = 1; each bone lifts it by its index + 1.
    EXPECT_NEAR(position.y, 0.5f * 2 + 0.25f * 3 + 0.0625f * 5 + 0.125f * 4, 1e-5f);
    // B (x = 2) and C (x = 3) are equally near; C comes first in pre-order.
    EXPECT_EQ(model.FindNearestBone(Vec3(2.5f, 0, 0)), c);
}

TEST_F(ModelGpuTest, ColoursGoUpWithTheNextFieldOfTheRecordAsFourthComponent)
{
    MaterialProperty* p = Property(LightingModel::Diffuse, Vec3(4, 5, 6), Vec3(7, 8, 9));
    p->AmbientColor = Vec3(1, 2, 3);
    p->SpecularColor = Vec3(10, 11, 12);
    p->Opacity = 13;
    p->Shininess = 14;
    auto material = ColorMaterial(p);
    material->SetParameters();
    CoreEffect& effect = *material->GetEffect()->m_effect;
    const struct
    {
        const char* name;
        float expected[4];
    } vectors[] = {{"AmbientColor", {1, 2, 3, 4}},
                   {"DiffuseColor", {4, 5, 6, 7}},
                   {"SpecularColor", {10, 11, 12, 13}},
                   {"EmissiveColor", {7, 8, 9, 10}}};
    for (const auto& v : vectors)
    {
        float values[4] = {};
        effect.GetVariableByName<CoreEffectVectorVariable>(v.name)->m_vector->GetFloatVector(values);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], v.expected[i]) << v.name << " " << i;
    }
    float shininess = 0, opacity = 0;
    effect.GetVariableByName<CoreEffectScalarVariable>("Shininess")->m_scalar->GetFloat(&shininess);
    effect.GetVariableByName<CoreEffectScalarVariable>("Opacity")->m_scalar->GetFloat(&opacity);
    EXPECT_EQ(shininess, 14.0f);
    EXPECT_EQ(opacity, 13.0f);
}

TEST_F(ModelGpuTest, MaterialsRefuseWhatTheShaderCannotDraw)
{
    unsigned count = 0;
    const InputElementDesc* elements = VertexLayouts::Elements(VertexLayout::Untextured, &count);
    // reason: what the exception adds to the material's message (a file that does not load).
    auto expectRefusal = [&](LightingModel lighting, const std::string& logged, const std::string& reason = "") {
        m_log.clear();
        try
        {
            MaterialColor material(Core::Instance, Property(lighting, Vec3()), elements, count, false);
            ADD_FAILURE() << "no refusal";
        }
        catch (const CoreDirectXExc& e)
        {
            EXPECT_EQ(e.what(), "Error creating the material shader!" + reason);
        }
        EXPECT_NE(m_log.find(logged), std::string::npos) << m_log;
        EXPECT_TRUE(Effect::Registry.empty()) << "the refused material gave its effect back";
    };
    expectRefusal(static_cast<LightingModel>(3), "lighting model 3");
    expectRefusal(static_cast<LightingModel>(-1), "lighting model -1");

    // A shader file with only the diffuse main technique.
    Effect::ShaderFolder = s_folder.string() + "/";
    WriteShader("Shader.fx", R"(
float4x4 WorldViewProjection;
float4 VS(float3 p : POSITION) : SV_Position { return mul(float4(p, 1), WorldViewProjection); }
float4 PS() : SV_Target { return 1; }
technique10 RenderDiffuse_NoTexture { pass P0 { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
)");
    expectRefusal(LightingModel::Diffuse, "no technique Depth");
    expectRefusal(LightingModel::Specular, "no technique RenderSpecular_NoTexture");
    std::filesystem::remove(s_folder / "Shader.fx");
    expectRefusal(LightingModel::Diffuse, "Could not open shader file",
                  " Could not open shader file: " + Effect::PathOf("Shader.fx") + " (no such file)");
    Effect::ShaderFolder = std::string(VESK_SOURCE_DIR) + "/shader/";
}

TEST_F(ModelGpuTest, DrawWithoutInputLayoutIsSkipped)
{
    // A skinned material on unskinned vertices: its main layout cannot be made (no blend data),
    // so the main pass draws nothing, while the depth layout reads positions only and draws.
    unsigned count = 0;
    const InputElementDesc* elements = VertexLayouts::Elements(VertexLayout::Untextured, &count);
    StaticModel::MaterialList materials;
    materials.push_back(std::make_unique<MaterialColor>(
        Core::Instance, Property(LightingModel::Diffuse, Vec3(), Vec3(1, 1, 1)), elements, count, true));
    EXPECT_NE(m_log.find("Error creating the InputLayout"), std::string::npos) << m_log;
    EXPECT_EQ(materials[0]->GetInputLayout(MaterialPass::Main), nullptr);
    EXPECT_NE(materials[0]->GetInputLayout(MaterialPass::Depth), nullptr);
    auto model = Quads("model", {{-1, -1, 1, 1, Vec3(0, 0, -1)}}, std::move(materials), {6});
    SetScene(Vec3(0, 0, -2), {}, {});
    Draw(*model, RenderPass::Main);
    EXPECT_EQ(Probe(0, 0).x, 0.0f);
    EXPECT_EQ(Probe(0, 0).w, 0.0f);
}
} // namespace

namespace
{
TEST_F(ModelGpuTest, SphereBlockerDarkensTheReceiverBehindItMoreThanBesideIt)
{
    SHLighting* lighting = SHLighting::Create(Core::Instance);
    gpu::ShaderResourceView* tables[Effect::SHTableCount];
    lighting->GetTableViews(tables);
    StaticModel::MaterialList materials;
    materials.push_back(ColorMaterial(Property(LightingModel::SHDiffuse, Vec3(1, 1, 1))));
    auto model = Quads("receiver", {{-1, -1, 1, 1, Vec3(0, 0, -1)}}, std::move(materials), {6});
    // The light shines onto the receiver's face; the "SHLight" point sits behind the receiver,
    // so it adds nothing. The blocker hangs in front of the texel probed on the left, filling
    // 30 degrees around the light's direction.
    const Vec3 direction(0, 0, 1), color(1, 1, 1);
    const Vec4 blocker(-0.46875f, -0.125f, 0.1f, 0.2f);
    m_camera.Eye = Vec3(0, 0, -2);
    Effect::SetSharedVariables(&m_camera, tables, &direction, &color, 1, &blocker, 1, Vec3(0, 0, 100));
    Effect::SetClipPlane(Vec3(0, 1, 0), 100000.0f);
    Draw(*model);
    const float behind = Probe(-0.5f, 0).x;
    const float beside = Probe(0.5f, 0).x;
    const float far = Probe(0.97f, 0.9f).x;
    // From the tables: exp(g0 / sqrt(4 pi)) (a + b sum_l g_l c_l / (c_0 sqrt(4 pi))) = 0.36 for a
    // blocker of 0.52 rad on the axis of a light of 0.2 rad.
    EXPECT_NEAR(behind, 0.36f, 0.04f);
    EXPECT_GT(beside, 0.95f);
    EXPECT_LE(beside, far + 1e-4f) << "the further away, the less the blocker takes";
    lighting->Destroy();
}
} // namespace

namespace
{
TEST_F(ModelGpuTest, TexturedDrawsSampleTheTextureAndLetGoOfItAfterwards)
{
    // A magenta diffuse texture; a normal map that turns every normal onto the tangent (+x),
    // away from the light that meets the quad head on.
    const std::string textureFolder = Texture::TextureFolder;
    Texture::TextureFolder = s_folder.string() + "/";
    const auto writeTga = [&](const std::string& name, uint8_t b, uint8_t g, uint8_t r) {
        fixtures::TgaSpec tga;
        tga.width = tga.height = 2;
        for (int i = 0; i < 4; ++i)
            tga.pixels.insert(tga.pixels.end(), {b, g, r});
        std::ofstream(s_folder / name, std::ios::binary) << fixtures::MakeTga(tga);
    };
    writeTga("diffuse.tga", 255, 0, 255);
    writeTga("tilted.tga", 128, 128, 255);

    std::vector<VertexTextured> vertices(4);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        vertices[i].Position = Vec3(corners[i][0], corners[i][1], 0.5f);
        vertices[i].Normal = Vec3(0, 0, -1);
        vertices[i].TexCoord[0] = (corners[i][0] + 1) / 2;
        vertices[i].TexCoord[1] = (1 - corners[i][1]) / 2;
        vertices[i].Tangent = Vec3(1, 0, 0);
        vertices[i].Binormal = Vec3(0, 1, 0);
    }
    std::vector<uint8_t> bytes(sizeof(VertexTextured) * 4);
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    unsigned count = 0;
    const InputElementDesc* elements = VertexLayouts::Elements(VertexLayout::Textured, &count);

    for (bool tilted : {false, true})
    {
        SCOPED_TRACE(tilted ? "normal map" : "no normal map");
        Bind(m_target, Width, Height);
        StaticModel::MaterialList materials;
        materials.push_back(std::make_unique<MaterialTexture>(
            Core::Instance, Property(LightingModel::Diffuse, Vec3(0.5f, 0.5f, 0.5f)), Texture::Get("diffuse.tga", true),
            elements, count, false, tilted ? Texture::Get("tilted.tga", false) : nullptr));
        Material& material = *materials[0];
        const float box[6] = {-1, -1, 0.5f, 1, 1, 0.5f};
        StaticModel model("textured", Core::Instance, QuadIndices(1), bytes, int(sizeof(VertexTextured)), 4,
                          std::move(materials), {6}, nullptr, box, nullptr, true);
        SetScene(Vec3(0, 0, -2), {Vec3(0, 0, 1)}, {Vec3(1, 1, 1)});
        Draw(model);

        // (The map's 128 is 0.004 above the middle: the tilted normal keeps a trace of light.)
        const Vec4 texel = Probe(0, 0);
        const float lit = tilted ? 0.0f : 0.5f;
        EXPECT_NEAR(texel.x, lit, 3e-3f);
        EXPECT_NEAR(texel.y, 0.0f, 1e-6f);
        EXPECT_NEAR(texel.z, lit, 3e-3f);
        CoreEffect& effect = *material.GetEffect()->m_effect;
        int parallax = -1;
        effect.GetVariableByName<CoreEffectScalarVariable>("bParallaxMapping")->m_scalar->GetInt(&parallax);
        EXPECT_EQ(parallax, tilted ? 1 : 0);
        for (const char* name : {"Texture", "NormalMap"})
            EXPECT_EQ(effect.GetVariableByName<CoreEffectShaderResourceVariable>(name)->m_shaderResource->GetResource(),
                      nullptr)
                << name;
    }
    EXPECT_TRUE(Texture::Cache.empty()) << "the materials gave their textures back";
    Texture::TextureFolder = textureFolder;
}
} // namespace
