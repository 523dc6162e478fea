// Materials turn one index range of a model into a draw call: the surface properties of an
// imported material, the effect technique and input layout per kind of pass (main, main with
// shadow map, shadow depth), the colour upload and the draw. The model binds the buffers, the
// topology and the index range before calling Render. Effects come from the shared registry;
// a draw whose input layout could not be made for the chosen technique is skipped, as Direct3D
// drops a draw without a layout.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "platform/gpu/Ref.h"
#include "scene/RenderPass.h"

class Core;
class CoreEffectScalarVariable;
class CoreEffectTechnique;
class CoreEffectVectorVariable;
class Effect;
struct InputElementDesc;

namespace gpu
{
class InputLayout;
}

// The technique family of a material. No other value is valid.
enum class LightingModel : int
{
    Diffuse = 0,
    Specular = 1,
    SHDiffuse = 2, // spherical-harmonics soft shadows
};

constexpr int LightingModelCount = 3;

// The surface of an imported material, filled by the model parser; owned by its material.
class MaterialProperty
{
public:
    virtual ~MaterialProperty() = default;

    Vec3 AmbientColor;
    Vec3 DiffuseColor;
    Vec3 EmissiveColor;
    Vec3 SpecularColor;
    float Opacity = 1.0f;
    float Shininess = 0.0f;
    float Reflection = 0.0f; // kept, not sent to the effect
    bool SHReceiver = false; // receives spherical-harmonics soft shadows
    LightingModel Lighting = LightingModel::Diffuse;
};

// The three kinds of pass a material draws differently; every RenderPass maps to one.
enum class MaterialPass : int
{
    Main = 0,      // main, reflection and refraction passes
    ShadowMap = 1, // main pass reading the shadow map
    Depth = 2,     // shadow-map depth slice
};

constexpr int MaterialPassCount = 3;

class Material
{
public:
    // Takes ownership of property (may be null: the colour upload is then skipped), also when
    // the constructor throws. Holds effectFile from the shared registry and looks up the six
    // colour variables. Throws CoreDirectXExc "Error creating the material shader!", followed by
    // why (naming the file), when the effect cannot be had.
    Material(Core* core, MaterialProperty* property, const char* effectFile);
    // Deletes the property, releases the input layouts and the effect.
    virtual ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Draws indexCount indices of the bound index buffer from its start, with world as the
    // model's world matrix.
    virtual void Render(const Matrix* world, unsigned indexCount, RenderPass pass) = 0;

    // Uploads the property: each colour as (r, g, b, the first component of the field that
    // follows it in the record: diffuse red, emissive red, opacity, specular red), then
    // "Shininess" and "Opacity".
    void SetParameters();

    MaterialProperty* GetProperty() const { return m_property; }
    Effect* GetEffect() const { return m_effect; }
    CoreEffectTechnique* GetTechnique(MaterialPass pass) const { return m_techniques[static_cast<int>(pass)]; }
    gpu::InputLayout* GetInputLayout(MaterialPass pass) const { return m_layouts[static_cast<int>(pass)]; }

    static MaterialPass PassOf(RenderPass pass);

    // The "Shader.fx" technique a colour or texture material draws with, from one table indexed
    // by surface, lighting model, skinning and kind of pass; null for a lighting model outside
    // the three.
    enum class Surface : int
    {
        Color = 0,
        Texture = 1,
    };
    static const char* ShaderTechniqueName(Surface surface, LightingModel lighting, bool skinned, MaterialPass pass);
    static constexpr const char* ShaderFile = "Shader.fx";

protected:
    // Finds technique name on the effect and builds the input layout of elements against its
    // pass 0 for the kind of pass. A missing technique (or one without passes) is logged as an
    // information entry naming it and throws CoreDirectXExc "Error creating the material
    // shader!"; a layout that cannot be made is logged by the effect pass and stays null.
    void SetTechnique(MaterialPass pass, const char* name, const InputElementDesc* elements, unsigned elementCount);
    // The three techniques of ShaderTechniqueName for the property's lighting model, each with
    // its layout, in the order main, depth, shadow map. A lighting model outside the three is
    // logged and throws CoreDirectXExc "Error creating the material shader!", as a missing
    // technique does.
    void SetShaderTechniques(Surface surface, bool skinned, const InputElementDesc* elements, unsigned elementCount);
    // Binds the pass kind's layout, applies pass 0 of its technique and draws indexCount indices
    // from index 0, base vertex 0. Without a layout nothing is drawn.
    void Draw(MaterialPass pass, unsigned indexCount);

    MaterialProperty* m_property = nullptr;
    gpu::Ref<Effect> m_effect;
    CoreEffectTechnique* m_techniques[MaterialPassCount] = {};
    gpu::Ref<gpu::InputLayout> m_layouts[MaterialPassCount];
    Core* m_core = nullptr;
    CoreEffectVectorVariable* m_ambientColor = nullptr;
    CoreEffectVectorVariable* m_diffuseColor = nullptr;
    CoreEffectVectorVariable* m_specularColor = nullptr;
    CoreEffectVectorVariable* m_emissiveColor = nullptr;
    CoreEffectScalarVariable* m_shininess = nullptr;
    CoreEffectScalarVariable* m_opacity = nullptr;
};
