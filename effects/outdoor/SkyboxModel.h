// The night sky of the outdoor scene: five textured faces of an axis-aligned box around the
// origin (four sides and the top, no bottom), each with its own image and four-vertex buffer and
// one shared index buffer, drawn through MaterialSkybox over "Skybox.fx". The scene graph draws it
// first, before every other model; the effect keeps it behind everything. In the reflection
// pass it leaves out the rows above those the sea can read.
#pragma once

#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"
#include "scene/Model.h"

#include <array>
#include <vector>

class MaterialSkybox;
class OceanModel;
class Texture;

// One corner of a face: position, then texture coordinates.
struct SkyboxVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(SkyboxVertex) == 20, "the skybox vertex layout is 20 bytes");

class SkyboxModel : public Model
{
public:
    static constexpr int FaceCount = 5;
    static constexpr unsigned IndicesPerFace = 6;
    static const uint32_t FaceIndices[IndicesPerFace];

    explicit SkyboxModel(Core* core);
    ~SkyboxModel() override;

    // Builds the faces around (0, height, 0) with half size s, loads "night1.png" to "night5.png"
    // and the material; a second call releases what an earlier one built. False (logged as "Error loading
    // skybox: ...") when any step fails.
    bool Init(float halfSize, float height);
    void CreateBuffers(float halfSize, float height);
    void LoadTextures();
    void Release();

    // Draws the five faces in the main and reflection passes; nothing before Init, in the
    // refraction pass or in the shadow-depth pass.
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    // The four corners of face `face` (0: z = -s, 1: x = +s, 2: z = +s, 3: x = -s, 4: top).
    static std::array<SkyboxVertex, 4> FaceVertices(int face, float halfSize, float height);

    // The sea whose reads of the reflection target bound the rows the reflection pass draws;
    // none (the default): every row.
    void SetReflectionReader(const OceanModel* sea) { m_sea = sea; }

    bool IsInitialised() const { return m_initialised; }
    const std::vector<Texture*>& GetTextures() const { return m_textures; }
    MaterialSkybox* GetMaterial() const { return m_material; }
    unsigned GetStride() const { return m_stride; }

private:
    std::vector<Texture*> m_textures;
    std::vector<gpu::Ref<gpu::Buffer>> m_faceBuffers;
    gpu::Ref<gpu::Buffer> m_indexBuffer;
    MaterialSkybox* m_material = nullptr;
    const OceanModel* m_sea = nullptr;
    bool m_initialised = false;
    unsigned m_stride = 0;
};
