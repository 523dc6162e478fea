// The skybox's material over "Skybox.fx": one draw per face with that face's image. It has no
// surface properties; the camera comes from the shared variables of the effect registry.
#pragma once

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

private:
    std::vector<Texture*> m_textures;
    CoreEffectShaderResourceVariable* m_texture = nullptr;
};
