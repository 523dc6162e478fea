/*
 * The ocean material over its effect. The constructor looks up the effect variables, sets the main
 * technique with a position-only layout, and writes the constants that never change: the five
 * noise values and the displacement parameters. RenderWaves sets the frame pair and blend, binds
 * the reflection and refraction targets when both exist, and binds the wave and neighbour arrays
 * and the world and reflection matrices. It then draws each index run and unbinds every texture.
 * Render is RenderWaves with a single run from index 0.
 */
#include "effects/outdoor/MaterialOcean.h"

#include "core/Core.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/InputElementDesc.h"
#include "core/texture/CoreTexture2D.h"
#include "effects/outdoor/OceanModel.h"

const float MaterialOcean::GaussianNoise[GaussianNoiseCount] = {0.24059701f, -0.5288935f, -0.6708195f, -0.12950563f,
                                                                0.3676579f};

namespace
{
void SetResource(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view)
{
    if (variable)
        variable->m_shaderResource->SetResource(view);
}

// An entry counts only when it holds both its texture and its view.
bool HasTarget(const RenderTargetMap& targets, int key)
{
    const auto entry = targets.find(key);
    return entry != targets.end() && entry->second.first && entry->second.second;
}
} // namespace

MaterialOcean::MaterialOcean(Core* core, MaterialProperty* property, gpu::ShaderResourceView* waveView,
                             gpu::ShaderResourceView* neighbourView)
    : Material(core, property, "Ocean.fx"), m_waveView(waveView), m_neighbourView(neighbourView)
{
    CoreEffect& effect = *m_effect->m_effect;
    m_waveTextureOffset = effect.GetVariableByName<CoreEffectScalarVariable>("WaveTextureOffset");
    m_waveTextureSlide1 = effect.GetVariableByName<CoreEffectScalarVariable>("WaveTextureSlide1");
    m_waveTextureSlide2 = effect.GetVariableByName<CoreEffectScalarVariable>("WaveTextureSlide2");
    m_dmParameters = effect.GetVariableByName<CoreEffectVectorVariable>("DMParameters");
    SetTechnique(MaterialPass::Main, "Render", &PositionInputElement, 1);
    m_waveTexture = effect.GetVariableByName<CoreEffectShaderResourceVariable>("WaveTexture");
    m_reflectionTexture = effect.GetVariableByName<CoreEffectShaderResourceVariable>("ReflectionTexture");
    m_reflectionMatrix = effect.GetVariableByName<CoreEffectMatrixVariable>("ReflectionMatrix");
    m_refractionTexture = effect.GetVariableByName<CoreEffectShaderResourceVariable>("RefractionTexture");
    m_gaussianNoise = effect.GetVariableByName<CoreEffectScalarVariable>("GaussianNoise");
    m_waveNeighbourTexture = effect.GetVariableByName<CoreEffectShaderResourceVariable>("WaveNeighbourTexture");

    // Written once here; nothing in this file changes these values per frame.
    if (m_gaussianNoise)
        m_gaussianNoise->m_scalar->SetFloatArray(GaussianNoise, 0, GaussianNoiseCount);
    const float displacement[4] = {0.00015f, 0.0f, 120.0f, 0.0f};
    if (m_dmParameters)
        m_dmParameters->m_vector->SetFloatVector(displacement);
    SetParameters();
}

void MaterialOcean::Render(const Matrix* world, unsigned indexCount, RenderPass pass)
{
    RenderWaves(world, {IndexRun{0, indexCount}}, 0, 0, 0.0f, pass, nullptr);
}

bool MaterialOcean::TargetOffsets(const RenderTargetMap* targets, float* du, float* dv)
{
    *du = 0.0f;
    *dv = 0.0f;
    if (!targets || !HasTarget(*targets, 0) || !HasTarget(*targets, 1))
        return false;
    // Only the reflection target's size is used, for both offsets. Example: 512 by 256 gives du =
    // 0.5 + 0.5 / 512 ≈ 0.50098 and dv = 0.5 + 0.5 / 256 ≈ 0.50195.
    const CoreTexture2D* reflection = targets->at(0).first;
    *du = 0.5f + 0.5f / static_cast<float>(reflection->m_width);
    *dv = 0.5f + 0.5f / static_cast<float>(reflection->m_height);
    return true;
}

// Example: x / w = 1 and y / w = 1, the top right of the screen, map to u = 1 + 0.5 / width and v
// = 0.5 / height, the target's top right corner. m[3][3] = 1 passes w through unchanged.
Matrix MaterialOcean::ReflectionMatrix(float du, float dv)
{
    Matrix m;
    m.m[0][0] = 0.5f;
    m.m[1][1] = -0.5f;
    m.m[2][2] = 0.5f;
    m.m[3][0] = du;
    m.m[3][1] = dv;
    m.m[3][3] = 1.0f;
    return m;
}

void MaterialOcean::RenderWaves(const Matrix* world, const std::vector<IndexRun>& runs, int frame0, int frame1,
                                float blend, RenderPass /*pass*/, RenderTargetMap* targets)
{
    CoreEffectTechnique* technique = GetTechnique(MaterialPass::Main);
    if (!technique)
        return;
    // The frame numbers go to the effect as integer slices of the wave array, and the blend as the
    // offset between them.
    if (m_waveTextureOffset)
        m_waveTextureOffset->m_scalar->SetFloat(blend);
    if (m_waveTextureSlide1)
        m_waveTextureSlide1->m_scalar->SetInt(frame0);
    if (m_waveTextureSlide2)
        m_waveTextureSlide2->m_scalar->SetInt(frame1);

    float du = 0.0f;
    float dv = 0.0f;
    // Without both targets du and dv stay 0, and the reflection and refraction slots are not bound
    // here.
    if (TargetOffsets(targets, &du, &dv))
    {
        SetResource(m_reflectionTexture, targets->at(0).second);
        SetResource(m_refractionTexture, targets->at(1).second);
    }
    SetResource(m_waveTexture, m_waveView);
    SetResource(m_waveNeighbourTexture, m_neighbourView);
    // A null world draws the grid where it is.
    m_effect->SetWorld(world ? *world : Matrix::Identity());
    const Matrix reflection = ReflectionMatrix(du, dv);
    if (m_reflectionMatrix)
        m_reflectionMatrix->m_matrix->SetMatrix(reflection.Data());

    const int main = static_cast<int>(MaterialPass::Main);
    // With no main layout nothing is drawn, but the textures are still unbound below.
    if (m_layouts[main])
    {
        gpu::Device* device = m_core->m_device;
        device->IASetInputLayout(m_layouts[main]);
        technique->m_passes[0]->m_pass->Apply(0);
        // Each run is a contiguous span of the bound index buffer, drawn with base vertex 0.
        for (const IndexRun& run : runs)
            device->DrawIndexed(run.count, run.first, 0);
    }

    // Unbinding and applying the pass again means the reflection and refraction targets are not
    // left bound as shader inputs when they are next rendered into.
    SetResource(m_waveTexture, nullptr);
    SetResource(m_waveNeighbourTexture, nullptr);
    SetResource(m_reflectionTexture, nullptr);
    SetResource(m_refractionTexture, nullptr);
    technique->m_passes[0]->m_pass->Apply(0);
}
