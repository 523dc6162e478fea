/*
 * Builds a textured material on the shared shader file and draws it. The constructor looks up the
 * diffuse, normal-map and parallax variables once. Each render binds the textures, sets the world
 * matrix and parameters, draws, then unbinds both texture slots.
 */
#include "scene/MaterialTexture.h"

#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/texture/Texture.h"

namespace
{
void SetResource(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view)
{
    // A null variable is skipped, so a lookup that found nothing leads to no binding.
    if (variable)
        variable->m_shaderResource->SetResource(view);
}
} // namespace

MaterialTexture::MaterialTexture(Core* core, MaterialProperty* property, Texture* diffuse,
                                 const InputElementDesc* elements, unsigned elementCount, bool skinned,
                                 Texture* normalMap)
try : Material(core, property, ShaderFile), m_diffuse(diffuse), m_normalMap(normalMap)
{
    CoreEffect& e = *m_effect->m_effect;
    m_texture = e.GetVariableByName<CoreEffectShaderResourceVariable>("Texture");
    m_normalMapVariable = e.GetVariableByName<CoreEffectShaderResourceVariable>("NormalMap");
    m_parallaxMapping = e.GetVariableByName<CoreEffectScalarVariable>("bParallaxMapping");
    SetShaderTechniques(Surface::Texture, skinned, elements, elementCount);
}
catch (...)
{
    // The members are gone when this handler runs, so it releases what it was handed.
    Texture::Release(diffuse);
    Texture::Release(normalMap);
}

MaterialTexture::~MaterialTexture()
{
    Texture::Release(m_diffuse);
    Texture::Release(m_normalMap);
}

void MaterialTexture::Render(const Matrix* world, unsigned indexCount, RenderPass pass)
{
    SetResource(m_texture, m_diffuse ? m_diffuse->m_shaderResourceView.Get() : nullptr);
    if (m_normalMap)
        SetResource(m_normalMapVariable, m_normalMap->m_shaderResourceView);
    // Parallax mapping is switched on exactly when a normal map is present, and off otherwise.
    if (m_parallaxMapping)
        m_parallaxMapping->m_scalar->SetBool(m_normalMap != nullptr);
    m_effect->SetWorld(*world);
    SetParameters();
    Draw(PassOf(pass), indexCount);
    // Both slots are cleared after the draw, so no later draw sees this material's textures.
    SetResource(m_texture, nullptr);
    SetResource(m_normalMapVariable, nullptr);
}
