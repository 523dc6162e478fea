// The skybox's material over "Skybox.fx": one draw per face with that face's image. It has no
// surface properties; the camera comes from the shared variables of the effect registry.
#pragma once

#include "core/math/Vec4.h"
#include "scene/Material.h"

#include <vector>

class CoreEffectShaderResourceVariable;
class Texture;

class MaterialSkybox : public Material
{
public:
    // The textures are not owned. Throws CoreDirectXExc when "Skybox.fx" cannot be had.
    MaterialSkybox(Core* core, const std::vector<Texture*>& textures);

    // Face 0.
    void Render(const Matrix* world, unsigned indexCount, RenderPass pass) override;
    virtual void RenderFace(const Matrix* world, unsigned indexCount, int face, RenderPass pass);
    // Rows of the target above this one are left as they are (0: none).
    void SetFirstRow(int row);
    // The pixels the sea surely covers are left as they are (OceanModel::SeaCover; x = 0: none).
    void SetSeaCover(const Vec4& cover);

private:
    std::vector<Texture*> m_textures;
    CoreEffectShaderResourceVariable* m_texture = nullptr;
    CoreEffectScalarVariable* m_firstRow = nullptr;
    CoreEffectVectorVariable* m_seaCover = nullptr;
};
