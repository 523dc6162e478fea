/*
 * Builds an untextured material on the shared shader file; each render sets the world matrix and
 * material parameters, then draws with the pass's technique.
 */
#include "scene/MaterialColor.h"

#include "core/effect/Effect.h"

MaterialColor::MaterialColor(Core* core, MaterialProperty* property, const InputElementDesc* elements,
                             unsigned elementCount, bool skinned)
    : Material(core, property, ShaderFile)
{
    SetShaderTechniques(Surface::Color, skinned, elements, elementCount);
}

void MaterialColor::Render(const Matrix* world, unsigned indexCount, RenderPass pass)
{
    m_effect->SetWorld(*world);
    SetParameters();
    Draw(PassOf(pass), indexCount);
}
