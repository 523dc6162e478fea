// The ocean's material over "Ocean.fx": per draw it hands the effect the two wave frames with
// their blend, the wave array, the reflection and refraction targets of the outdoor main pass
// and the matrix that carries clip-space positions into those targets' texture coordinates, and
// the array of the frames' texels packed with their neighbours, which the normals come from.
#pragma once

#include "scene/Material.h"

#include "platform/gpu/Views.h"

#include <vector>

struct IndexRun;

class CoreEffectMatrixVariable;
class CoreEffectShaderResourceVariable;

class MaterialOcean : public Material
{
public:
    static constexpr int GaussianNoiseCount = 5;
    static const float GaussianNoise[GaussianNoiseCount];

    // The wave and neighbour views are not owned (OceanModel::WaveNeighbours packs the
    // neighbours; without them the sea is shaded flat). Throws CoreDirectXExc when "Ocean.fx"
    // cannot be had.
    MaterialOcean(Core* core, MaterialProperty* property, gpu::ShaderResourceView* waveView,
                  gpu::ShaderResourceView* neighbourView = nullptr);

    // Frames 0 and 0, blend 0, no targets.
    void Render(const Matrix* world, unsigned indexCount, RenderPass pass) override;
    // Draws the runs of the bound index buffer. targets may be null; one that lacks the
    // reflection (0) or refraction (1) entry counts as none.
    void RenderWaves(const Matrix* world, const std::vector<IndexRun>& runs, int frame0, int frame1, float blend,
                     RenderPass pass, RenderTargetMap* targets);

    // Clip space to target texture coordinates (row-vector convention): u = 0.5 x / w + du,
    // v = -0.5 y / w + dv, row 0 of the target at the top.
    static Matrix ReflectionMatrix(float du, float dv);
    // The half-texel offsets of the reflection target: du = 0.5 + 0.5 / width and dv = 0.5 +
    // 0.5 / height; false (both 0) when the map is missing or lacks one of the two targets.
    static bool TargetOffsets(const RenderTargetMap* targets, float* du, float* dv);

private:
    gpu::ShaderResourceView* m_waveView;
    gpu::ShaderResourceView* m_neighbourView;
    CoreEffectScalarVariable* m_waveTextureOffset = nullptr;
    CoreEffectScalarVariable* m_waveTextureSlide1 = nullptr;
    CoreEffectScalarVariable* m_waveTextureSlide2 = nullptr;
    CoreEffectScalarVariable* m_gaussianNoise = nullptr;
    CoreEffectVectorVariable* m_dmParameters = nullptr;
    CoreEffectMatrixVariable* m_reflectionMatrix = nullptr;
    CoreEffectShaderResourceVariable* m_reflectionTexture = nullptr;
    CoreEffectShaderResourceVariable* m_refractionTexture = nullptr;
    CoreEffectShaderResourceVariable* m_waveTexture = nullptr;
    CoreEffectShaderResourceVariable* m_waveNeighbourTexture = nullptr;
};
