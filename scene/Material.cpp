/*
 * Binds one material to an effect from the shared registry and issues its draws. The constructor
 * loads the effect and caches the colour variable handles, which may be null. A subclass then
 * calls SetShaderTechniques, which takes names from the table and passes each to SetTechnique to
 * fill that pass kind's technique and layout slots. At draw time SetParameters uploads the colours
 * and Draw uses the slots of the pass kind it is given.
 */
#include "scene/Material.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"

namespace
{
// Used both as the exception text on its own and as the prefix of the load failure.
constexpr const char* ShaderError = "Error creating the material shader!";

// [surface][lighting model][skinned][kind of pass]. The spherical-harmonics techniques read no
// shadow map, so they draw the main and shadow-map passes alike; no technique skins in the
// depth pass.
const char* const ShaderTechniques[2][LightingModelCount][2][MaterialPassCount] = {
    {
        {{"RenderDiffuse_NoTexture", "RenderDiffuse_NoTextureShadowMap", "Depth"},
         {"RenderDiffuse_NoTexture_Skin", "RenderDiffuse_NoTexture_SkinShadowMap", "Depth"}},
        {{"RenderSpecular_NoTexture", "RenderSpecular_NoTextureShadowMap", "Depth"},
         {"RenderSpecular_NoTexture_Skin", "RenderSpecular_NoTexture_SkinShadowMap", "Depth"}},
        {{"RenderSHDiffuse_NoTexture", "RenderSHDiffuse_NoTexture", "Depth"},
         {"RenderSHDiffuse_NoTexture_Skin", "RenderSHDiffuse_NoTexture_Skin", "Depth"}},
    },
    {
        {{"RenderDiffuse", "RenderDiffuseShadowMap", "Depth"},
         {"RenderDiffuse_Skin", "RenderDiffuse_SkinShadowMap", "Depth"}},
        {{"RenderSpecular", "RenderSpecularShadowMap", "Depth"},
         {"RenderSpecular_Skin", "RenderSpecular_SkinShadowMap", "Depth"}},
        {{"RenderSHDiffuse", "RenderSHDiffuse", "Depth"}, {"RenderSHDiffuse_Skin", "RenderSHDiffuse_Skin", "Depth"}},
    },
};

// An effect that does not declare the variable gives a null handle, and the upload is then
// skipped.
void SetVector(CoreEffectVectorVariable* variable, const Vec3& color, float w)
{
    const float v[4] = {color.x, color.y, color.z, w};
    if (variable)
        variable->m_vector->SetFloatVector(v);
}

void SetFloat(CoreEffectScalarVariable* variable, float value)
{
    if (variable)
        variable->m_scalar->SetFloat(value);
}
} // namespace

Material::Material(Core* core, MaterialProperty* property, const char* effectFile) : m_property(property), m_core(core)
{
    std::string failure;
    m_effect.Reset(Effect::Get(effectFile, &failure));
    if (!m_effect)
    {
        // A throwing constructor never reaches the destructor, so the property is deleted here to
        // keep ownership the same on every path.
        delete m_property;
        m_property = nullptr;
        // The reason names the file and why it did not load.
        throw CoreDirectXExc(std::string(ShaderError) + " " + failure);
    }
    // From here on m_effect is non-null, which SetTechnique relies on when it dereferences it.
    CoreEffect& e = *m_effect->m_effect;
    m_ambientColor = e.GetVariableByName<CoreEffectVectorVariable>("AmbientColor");
    m_diffuseColor = e.GetVariableByName<CoreEffectVectorVariable>("DiffuseColor");
    m_specularColor = e.GetVariableByName<CoreEffectVectorVariable>("SpecularColor");
    m_emissiveColor = e.GetVariableByName<CoreEffectVectorVariable>("EmissiveColor");
    m_shininess = e.GetVariableByName<CoreEffectScalarVariable>("Shininess");
    m_opacity = e.GetVariableByName<CoreEffectScalarVariable>("Opacity");
}

Material::~Material()
{
    delete m_property; // the effect and the layouts release themselves
}

MaterialPass Material::PassOf(RenderPass pass)
{
    switch (pass)
    {
    // Any other RenderPass (main, reflection, refraction) maps to Main.
    case RenderPass::Depth: return MaterialPass::Depth;
    case RenderPass::MainShadowMap: return MaterialPass::ShadowMap;
    default: return MaterialPass::Main;
    }
}

const char* Material::ShaderTechniqueName(Surface surface, LightingModel lighting, bool skinned, MaterialPass pass)
{
    const int model = static_cast<int>(lighting);
    // Only the lighting model gets a range check here. Example: Texture, Specular, skinned and
    // ShadowMap give "RenderSpecular_SkinShadowMap".
    if (model < 0 || model >= LightingModelCount)
        return nullptr;
    return ShaderTechniques[static_cast<int>(surface)][model][skinned ? 1 : 0][static_cast<int>(pass)];
}

void Material::SetParameters()
{
    // Without a property there is nothing to upload.
    if (!m_property)
        return;
    const MaterialProperty& p = *m_property;
    SetVector(m_ambientColor, p.AmbientColor, p.DiffuseColor.x);
    SetVector(m_diffuseColor, p.DiffuseColor, p.EmissiveColor.x);
    SetVector(m_specularColor, p.SpecularColor, p.Opacity);
    SetVector(m_emissiveColor, p.EmissiveColor, p.SpecularColor.x);
    SetFloat(m_shininess, p.Shininess);
    SetFloat(m_opacity, p.Opacity);
}

void Material::SetTechnique(MaterialPass pass, const char* name, const InputElementDesc* elements,
                            unsigned elementCount)
{
    CoreEffectTechnique* technique = m_effect->m_effect->GetTechniqueByName(name);
    if (!technique || technique->m_passCount == 0)
    {
        CoreLog::Info("The material shader has no technique %s", name);
        throw CoreDirectXExc(ShaderError);
    }
    const int index = static_cast<int>(pass);
    m_techniques[index] = technique;
    // The layout is matched to pass 0's input signature, which is the same pass Draw applies.
    technique->m_passes[0]->CreateInputLayout(elements, elementCount, m_layouts[index].Put());
}

void Material::SetShaderTechniques(Surface surface, bool skinned, const InputElementDesc* elements,
                                   unsigned elementCount)
{
    // With no property the Diffuse techniques are used.
    const LightingModel lighting = m_property ? m_property->Lighting : LightingModel::Diffuse;
    // Only the lighting model can make a name null, so one check with Main covers all three
    // lookups below.
    if (!ShaderTechniqueName(surface, lighting, skinned, MaterialPass::Main))
    {
        CoreLog::Info("The material shader has no lighting model %d", static_cast<int>(lighting));
        throw CoreDirectXExc(ShaderError);
    }
    for (MaterialPass pass : {MaterialPass::Main, MaterialPass::Depth, MaterialPass::ShadowMap})
        SetTechnique(pass, ShaderTechniqueName(surface, lighting, skinned, pass), elements, elementCount);
}

void Material::Draw(MaterialPass pass, unsigned indexCount)
{
    const int index = static_cast<int>(pass);
    // A missing technique or layout skips the draw without raising an error.
    if (!m_layouts[index] || !m_techniques[index])
        return;
    gpu::Device* device = m_core->m_device;
    device->IASetInputLayout(m_layouts[index]);
    // Pass 0 is applied because it is the pass the input layout was built against.
    m_techniques[index]->m_passes[0]->m_pass->Apply(0);
    device->DrawIndexed(indexCount, 0, 0);
}
