/*
 * The skybox material. The constructor sets the main technique with a position and
 * texture-coordinate layout and finds the texture variable. RenderFace binds one face's image,
 * sets the world, draws, and then unbinds the image.
 */
#include "effects/outdoor/MaterialSkybox.h"

#include "core/Core.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/InputElementDesc.h"
#include "core/texture/Texture.h"

namespace
{
// The TEXCOORD offset of 12 bytes follows the three 4-byte floats of POSITION, so each vertex is
// 20 bytes.
const InputElementDesc kSkyboxLayout[2] = {
    {"POSITION", 0, InputFormat::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertexData, 0},
    {"TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, 12, InputClassification::PerVertexData, 0},
};
} // namespace

MaterialSkybox::MaterialSkybox(Core* core, const std::vector<Texture*>& textures)
    : Material(core, nullptr, "Skybox.fx"), m_textures(textures)
{
    SetTechnique(MaterialPass::Main, "Render", kSkyboxLayout, 2);
    m_texture = m_effect->m_effect->GetVariableByName<CoreEffectShaderResourceVariable>("Texture");
}

void MaterialSkybox::Render(const Matrix* world, unsigned indexCount, RenderPass pass)
{
    RenderFace(world, indexCount, 0, pass);
}

void MaterialSkybox::RenderFace(const Matrix* world, unsigned indexCount, int face, RenderPass /*pass*/)
{
    // An index outside the textures draws nothing; with an empty list even Render's face 0 is
    // skipped.
    if (face < 0 || face >= static_cast<int>(m_textures.size()))
        return;
    if (m_texture)
        m_texture->m_shaderResource->SetResource(m_textures[face]->m_shaderResourceView);
    m_effect->SetWorld(world ? *world : Matrix::Identity());
    Draw(MaterialPass::Main, indexCount);
    if (m_texture)
        m_texture->m_shaderResource->SetResource(nullptr);
}
