// Tiny scenes drawn through the real layer: the effect fixture with the repository's shader
// folder, culling off (the scene graph owns culling), identity camera matrices so that world
// coordinates are clip coordinates, and quads made of untextured vertices whose normals are
// chosen freely, so lighting can be probed without geometry in the way.
#pragma once

#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "scene/MaterialColor.h"
#include "scene/StaticModel.h"
#include "scene/VertexLayouts.h"
#include "tests/core/effect/EffectFixture.h"

#include <cstring>
#include <memory>
#include <vector>

class SceneGpuFixture : public EffectFixture
{
protected:
    static constexpr uint32_t Width = 32;
    static constexpr uint32_t Height = 8;

    static void SetUpTestSuite()
    {
        EffectFixture::SetUpTestSuite();
        Effect::ShaderFolder = std::string(VESK_SOURCE_DIR) + "/shader/";
        gpu::RasterizerDesc desc;
        desc.cullMode = gpu::CullMode::None;
        ASSERT_EQ(Device()->CreateRasterizerState(desc, &s_noCulling), gpu::kOk);
    }
    static void TearDownTestSuite()
    {
        gpu::SafeRelease(s_noCulling);
        EffectFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        EffectFixture::SetUp();
        MakeTarget(&m_target, Width, Height);
        Bind(m_target, Width, Height);
        Device()->RSSetState(s_noCulling);
    }
    void TearDown() override
    {
        Effect::CurrentCamera = nullptr;
        Effect::CurrentView = Matrix::Identity();
        Effect::CurrentProjection = Matrix::Identity();
        EffectFixture::TearDown();
    }

    // Broadcasts the camera (identity view and projection unless set) and the lights.
    void SetScene(const Vec3& eye, const std::vector<Vec3>& directions, const std::vector<Vec3>& colors)
    {
        m_camera.Eye = eye;
        Effect::SetSharedVariables(&m_camera, nullptr, directions.data(), colors.data(),
                                   static_cast<int>(directions.size()), nullptr, 0, Vec3(0, 0, 0));
        Effect::SetClipPlane(Vec3(0, 1, 0), 100000.0f);
    }

    struct Quad
    {
        float x0, y0, x1, y1; // clip-space rectangle
        Vec3 normal;
    };

    // Two triangles per quad at depth 0.5, all in one index range per material (rangeEnds).
    static std::vector<uint8_t> QuadVertices(const std::vector<Quad>& quads)
    {
        std::vector<VertexUntextured> vertices;
        for (const Quad& q : quads)
        {
            const float corners[4][2] = {{q.x0, q.y1}, {q.x1, q.y1}, {q.x1, q.y0}, {q.x0, q.y0}};
            for (const auto& c : corners)
            {
                VertexUntextured v{};
                v.Position = Vec3(c[0], c[1], 0.5f);
                v.Normal = q.normal;
                v.Tangent = Vec3(1, 0, 0);
                v.Binormal = Vec3(0, 1, 0);
                vertices.push_back(v);
            }
        }
        std::vector<uint8_t> bytes(vertices.size() * sizeof(VertexUntextured));
        std::memcpy(bytes.data(), vertices.data(), bytes.size());
        return bytes;
    }
    static std::vector<uint32_t> QuadIndices(size_t quadCount)
    {
        std::vector<uint32_t> indices;
        for (uint32_t q = 0; q < quadCount; ++q)
            for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back(q * 4 + corner);
        return indices;
    }

    static MaterialProperty* Property(LightingModel lighting, const Vec3& diffuse, const Vec3& emissive = Vec3())
    {
        MaterialProperty* p = new MaterialProperty;
        p->DiffuseColor = diffuse;
        p->EmissiveColor = emissive;
        p->Lighting = lighting;
        return p;
    }
    static std::unique_ptr<Material> ColorMaterial(MaterialProperty* property, bool skinned = false)
    {
        unsigned count = 0;
        const InputElementDesc* elements =
            VertexLayouts::Elements(skinned ? VertexLayout::SkinnedUntextured : VertexLayout::Untextured, &count);
        return std::make_unique<MaterialColor>(Core::Instance, property, elements, count, skinned);
    }

    // A static model of quads, one material per range end.
    static std::unique_ptr<StaticModel> Quads(const std::string& name, const std::vector<Quad>& quads,
                                              StaticModel::MaterialList materials, std::vector<int> rangeEnds,
                                              bool castsShadow = true)
    {
        const float box[6] = {-1, -1, 0.5f, 1, 1, 0.5f};
        return std::make_unique<StaticModel>(name, Core::Instance, QuadIndices(quads.size()), QuadVertices(quads),
                                             int(sizeof(VertexUntextured)), int(quads.size() * 4), std::move(materials),
                                             std::move(rangeEnds), nullptr, box, nullptr, castsShadow);
    }

    static void Draw(Model& model, RenderPass pass = RenderPass::Main)
    {
        const Matrix identity = Matrix::Identity();
        model.Render(&identity, 0.0f, 0.0f, nullptr, pass, nullptr);
    }

    // The texel at the centre of a clip-space point.
    Vec4 Probe(float x, float y)
    {
        const std::vector<float> texels = ReadFloats(m_target.texture);
        const int column = std::min(int((x + 1) * 0.5f * Width), int(Width) - 1);
        const int row = std::min(int((1 - y) * 0.5f * Height), int(Height) - 1);
        const float* t = &texels[(row * Width + column) * 4];
        return Vec4(t[0], t[1], t[2], t[3]);
    }

    static gpu::RasterizerState* s_noCulling;
    Target m_target;
    CoreCamera m_camera;
};
inline gpu::RasterizerState* SceneGpuFixture::s_noCulling = nullptr;
