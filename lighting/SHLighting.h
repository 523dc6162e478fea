// Spherical-harmonics soft-shadow lookup tables (order 4, y as the polar axis): the logarithm
// of a spherical blocker's visibility by angular radius, a spherical-cap light's zonal
// harmonics by half-angle, per-direction basis values for rotating zonal harmonics, and the
// coefficients of an exponential approximation. Built once at start-up from the triple-product
// tensor of the basis and uploaded as seven textures whose views every effect receives.
#pragma once

#include "core/math/Vec3.h"
#include "platform/gpu/Ref.h"
#include "platform/gpu/Views.h"

#include <memory>
#include <vector>

class Core;
class CoreEffectMatrixVariable;
class CoreEffectTechnique;
class CoreEffectVectorVariable;
class CoreTexture1D;
class CoreTexture2D;
class Effect;
namespace gpu
{
class InputLayout;
}

// The contents of the seven lookup tables, texel by texel, channels interleaved.
struct SHLookupTables
{
    static constexpr int ZHTexels = 158;         // blocker and light tables
    static constexpr int ExpTexels = 138;        // exp-coefficients table
    static constexpr int RotationFaceSize = 128; // cube faces of the rotation tables

    std::vector<float> blocker;         // ZHTexels × 4
    std::vector<float> light;           // ZHTexels × 4
    std::vector<float> expCoefficients; // ExpTexels × 2
    std::vector<float> rotation[4][6];  // per table, per face +X, −X, +Y, −Y, +Z, −Z: 128 × 128 × 4
};

class SHLighting
{
public:
    static constexpr int Coefficients = 16;

    // Builds the tensor and the seven tables on core's device. Throws CoreExc (with the message
    // of the step that failed) after freeing whatever was built.
    static SHLighting* Create(Core* core);
    // Releases every device object and frees the object.
    void Destroy();
    // Loads the debug drawing (DebugModels) and "SHLightingDebug.fx" once. Throws
    // CoreDirectXExc when the effect does not load, lacks its technique or its input layout
    // cannot be made.
    void InitDebugEffect();

    // The table views in the order the effects receive them: blocker, light, exp coefficients,
    // rotation tables 1 to 4.
    void GetTableViews(gpu::ShaderResourceView* views[7]) const;

    // Only the tensor, for the table contents without a device; Create makes the full object.
    explicit SHLighting(Core* core);
    ~SHLighting();
    SHLighting(const SHLighting&) = delete;
    SHLighting& operator=(const SHLighting&) = delete;

    // T[i][j][k] = ∫ y_i y_j y_k over the sphere, integrated exactly for these polynomials.
    void InitTripleProductTensor();
    float TensorEntry(int i, int j, int k) const { return m_tensor[(i * 16 + j) * 16 + k]; }

    // Normalises direction in place and writes y_i(direction) · √(4π/(2l+1)) for the 16 indices.
    static void EvaluateBasis(Vec3* direction, float out[16]);
    // Zonal harmonics of the visibility of a cap of half-angle angle around the pole.
    static void BlockerVisibilityZH(float angle, float out[4]);
    // Zonal harmonics of a uniform cap light of half-angle angle, band-windowed.
    static void LightZH(float angle, float out[4]);
    // Multiplies bands 1..3 by cos(π/16), cos(π/8), cos(3π/16).
    static void ApplyBandWindow(float zh[4]);

    // m[i][j] = Σ_k f_k T[i][j][k].
    void ProductMatrix(const float f[16], float m[16][16]) const;
    // The eigenpairs of a symmetric matrix, ascending by |λ|; vectors[k] is the unit
    // eigenvector of values[k]. Throws CoreExc when the decomposition does not converge.
    static void EigenDecompose(const float m[16][16], float values[16], float vectors[16][16]);
    // The SH logarithm of f and its zonal restriction.
    void Log(const float f[16], float out[16]) const;
    void LogZH(const float z[4], float out[4]) const;

    // The table contents.
    void BuildBlockerTable(std::vector<float>* texels) const;
    static void BuildLightTable(std::vector<float>* texels);
    static void BuildRotationTables(std::vector<float> (*faces)[6]);
    void BuildExpCoefficientsTable(std::vector<float>* texels) const;
    void BuildLookupTables(SHLookupTables* tables) const;

private:
    void CreateBlockerTable();
    void CreateLightTable();
    void CreateRotationTables();
    void CreateExpCoefficientsTable();
    // One 1D table texture and its view; throws CoreDirectXExc when either cannot be made.
    void UploadTable(const std::vector<float>& texels, uint32_t width, gpu::Format format, CoreTexture1D** texture,
                     gpu::ShaderResourceView** view);

    Core* m_core;
    gpu::Ref<Effect> m_debugEffect;
    CoreEffectVectorVariable* m_debugCoefficients = nullptr; // "shCoeffs"
    CoreEffectTechnique* m_debugTechnique = nullptr;         // "RenderDebugFunction"
    CoreEffectMatrixVariable* m_debugWorld = nullptr;        // "World"
    gpu::Ref<gpu::InputLayout> m_debugLayout;
    gpu::Ref<CoreTexture1D> m_blockerTable;
    gpu::Ref<CoreTexture1D> m_lightTable;
    gpu::Ref<CoreTexture1D> m_expCoefficientsTable;
    gpu::Ref<CoreTexture2D> m_rotationTables[4];
    gpu::Ref<gpu::ShaderResourceView> m_blockerView;
    gpu::Ref<gpu::ShaderResourceView> m_lightView;
    gpu::Ref<gpu::ShaderResourceView> m_expCoefficientsView;
    gpu::Ref<gpu::ShaderResourceView> m_rotationViews[4];
    std::unique_ptr<float[]> m_tensor;
};
