// A textured material on "Shader.fx": a diffuse texture and an optional normal map (which turns
// on parallax mapping), lit by the property's lighting model. The texture variables are set
// before each draw and cleared after it.
#pragma once

#include "scene/Material.h"

class CoreEffectShaderResourceVariable;
class Texture;

class MaterialTexture : public Material
{
public:
    // Owns one hold of diffuse and of normalMap (may be null), released with Texture::Release,
    // also when the constructor throws. Otherwise as MaterialColor.
    MaterialTexture(Core* core, MaterialProperty* property, Texture* diffuse, const InputElementDesc* elements,
                    unsigned elementCount, bool skinned, Texture* normalMap = nullptr);
    ~MaterialTexture() override;

    void Render(const Matrix* world, unsigned indexCount, RenderPass pass) override;

    Texture* GetDiffuse() const { return m_diffuse; }
    Texture* GetNormalMap() const { return m_normalMap; }

private:
    Texture* m_diffuse = nullptr;
    Texture* m_normalMap = nullptr;
    CoreEffectShaderResourceVariable* m_texture = nullptr;
    CoreEffectShaderResourceVariable* m_normalMapVariable = nullptr;
    CoreEffectScalarVariable* m_parallaxMapping = nullptr;
};
