/*
 * Builds the lookup data for spherical-harmonic lighting with 16 coefficients (bands 0 to 3) and
 * uploads it as GPU textures. A triple-product tensor, integrated once by quadrature, turns a
 * coefficient vector into a product matrix, and Log takes a function's logarithm through that
 * matrix's eigen-decomposition. Four kinds of table follow: windowed log zonal vectors of blockers
 * by angle, zonal light lobes by angle, basis values over cube faces split four coefficients per
 * texture, and exp coefficient pairs. Create must fill the tensor before the blocker and exp
 * tables, which call Log; the debug effect is set up separately, on demand.
 */
#include "lighting/SHLighting.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/DestroyingPtr.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/InputElementDesc.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TextureWithViews.h"
#include "lighting/DebugModels.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr double PiD = 3.14159265358979323846;
// √(4π) is the coefficient at index 0 of the constant function 1, since that basis function is
// 1/(2√π).
constexpr float SqrtFourPi = 3.5449077f;

// The band of each coefficient index.
constexpr int Band[16] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};

// Normalisation constants of the real basis, optionally times √(4π/(2l+1)).
struct BasisConstants
{
    // Per-index constants: unscaled for the tensor, scaled for the values written to the rotation
    // tables.
    double c[16];
    explicit BasisConstants(bool scaled)
    {
        const double k[16] = {
            1.0 / (2.0 * std::sqrt(PiD)),    -std::sqrt(3.0 / (4.0 * PiD)),   std::sqrt(3.0 / (4.0 * PiD)),
            -std::sqrt(3.0 / (4.0 * PiD)),   std::sqrt(15.0 / (4.0 * PiD)),   -std::sqrt(15.0 / (4.0 * PiD)),
            std::sqrt(5.0 / (16.0 * PiD)),   -std::sqrt(15.0 / (4.0 * PiD)),  std::sqrt(15.0 / (16.0 * PiD)),
            -std::sqrt(35.0 / (32.0 * PiD)), std::sqrt(105.0 / (4.0 * PiD)),  -std::sqrt(21.0 / (32.0 * PiD)),
            std::sqrt(7.0 / (16.0 * PiD)),   -std::sqrt(21.0 / (32.0 * PiD)), std::sqrt(105.0 / (16.0 * PiD)),
            -std::sqrt(35.0 / (32.0 * PiD))};
        for (int i = 0; i < 16; ++i)
            c[i] = scaled ? k[i] * std::sqrt(4.0 * PiD / (2 * Band[i] + 1)) : k[i];
    }
};

// The basis polynomials (without constants) of a unit direction.
template <typename T>
void BasisPolynomials(T x, T y, T z, T out[16])
{
    // y is the polar axis: the zonal terms, which depend on y alone, are indices 0, 2, 6 and 12,
    // and LogZH and the exp table rely on this.
    out[0] = 1;
    out[1] = z;
    out[2] = y;
    out[3] = x;
    out[4] = x * z;
    out[5] = y * z;
    out[6] = 3 * y * y - 1;
    out[7] = x * y;
    out[8] = x * x - z * z;
    out[9] = z * (3 * x * x - z * z);
    out[10] = x * y * z;
    out[11] = z * (5 * y * y - 1);
    out[12] = y * (5 * y * y - 3);
    out[13] = x * (5 * y * y - 1);
    out[14] = y * (x * x - z * z);
    out[15] = x * (x * x - 3 * z * z);
}

// Gauss-Legendre nodes and weights on [−1, 1].
void GaussLegendre(int n, double* nodes, double* weights)
{
    for (int i = 0; i < n; ++i)
    {
        // Newton's method on P_n, started from an estimate of the i-th root and run up to 100
        // times or until a step falls below 1e-15; the recurrence leaves P_n in p1 and P_(n−1) in
        // p2. Example n = 1: z starts near cos(π/2) = 0, P_1 = 0, the derivative is 1 and the
        // weight is 2.
        double z = std::cos(PiD * (i + 0.75) / (n + 0.5));
        double derivative = 1.0;
        for (int iteration = 0; iteration < 100; ++iteration)
        {
            double p1 = 1.0, p2 = 0.0;
            for (int j = 1; j <= n; ++j)
            {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            derivative = n * (z * p1 - p2) / (z * z - 1.0);
            const double previous = z;
            z = previous - p1 / derivative;
            if (std::fabs(z - previous) < 1e-15)
                break;
        }
        nodes[i] = z;
        // The weight is 2/((1 − z²)·P_n′(z)²), using the derivative from the last iteration.
        weights[i] = 2.0 / ((1.0 - z * z) * derivative * derivative);
    }
}

// Per-band window factors for bands 1 to 3, applied to zonal vectors in LightZH and
// ApplyBandWindow; band 0 is left unchanged.
const float WindowBand1 = std::cos(0.19634955f);
const float WindowBand2 = std::cos(0.3926991f);
const float WindowBand3 = std::cos(0.5890486f);
} // namespace

// The 16³ tensor starts zeroed, and InitTripleProductTensor fills it.
SHLighting::SHLighting(Core* core) : m_core(core), m_tensor(new float[16 * 16 * 16]()) {}

SHLighting::~SHLighting() = default;

void SHLighting::InitTripleProductTensor()
{
    // The integrands are polynomials of degree at most 9: 12 Gauss-Legendre nodes in y and 24
    // even steps in the azimuth integrate them exactly (up to rounding).
    constexpr int YNodes = 12;
    constexpr int AzimuthSteps = 24;
    double nodes[YNodes], weights[YNodes];
    GaussLegendre(YNodes, nodes, weights);
    const BasisConstants constants(false);
    std::vector<double> samples;
    std::vector<double> sampleWeights;
    // 288 samples (12 nodes in y times 24 azimuth steps), each with 16 basis values and a weight
    // of the Gauss weight times 2π/24.
    for (int a = 0; a < YNodes; ++a)
        for (int b = 0; b < AzimuthSteps; ++b)
        {
            const double y = nodes[a];
            const double phi = 2.0 * PiD * b / AzimuthSteps;
            const double ring = std::sqrt(1.0 - y * y);
            double values[16];
            BasisPolynomials(ring * std::cos(phi), y, ring * std::sin(phi), values);
            for (int i = 0; i < 16; ++i)
                samples.push_back(values[i] * constants.c[i]);
            sampleWeights.push_back(weights[a] * 2.0 * PiD / AzimuthSteps);
        }
    const size_t sampleCount = sampleWeights.size();
    // The tensor is symmetric in its three indices, so each sum is computed once for i ≤ j ≤ k and
    // written to all six permutations; repeated indices just rewrite the same slot. Entry (i, j,
    // k) lives at (i·16 + j)·16 + k, so (1, 2, 3) is at 291.
    for (int i = 0; i < 16; ++i)
        for (int j = i; j < 16; ++j)
            for (int k = j; k < 16; ++k)
            {
                double sum = 0.0;
                for (size_t s = 0; s < sampleCount; ++s)
                {
                    const double* y = &samples[s * 16];
                    sum += sampleWeights[s] * y[i] * y[j] * y[k];
                }
                const float value = static_cast<float>(sum);
                const int permutations[6][3] = {{i, j, k}, {i, k, j}, {j, i, k}, {j, k, i}, {k, i, j}, {k, j, i}};
                for (const auto& p : permutations)
                    m_tensor[(p[0] * 16 + p[1]) * 16 + p[2]] = value;
            }
}

void SHLighting::EvaluateBasis(Vec3* direction, float out[16])
{
    // Built once, on first use.
    static const BasisConstants scaled(true);
    // Normalises the caller's vector in place, so the direction passed in comes back with unit
    // length.
    Vec3Normalize(direction, direction);
    float values[16];
    BasisPolynomials(direction->x, direction->y, direction->z, values);
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(scaled.c[i]) * values[i];
}

void SHLighting::BlockerVisibilityZH(float angle, float out[4])
{
    const float s = std::sin(angle), c = std::cos(angle);
    const float sqrtPi = std::sqrt(static_cast<float>(PiD));
    // At angle 0 this gives (2√π, 0, 0, 0), the coefficients of the constant 1, whose Log is zero.
    out[0] = sqrtPi * (1.0f + c);
    out[1] = -(std::sqrt(3.0f * static_cast<float>(PiD)) / 2.0f) * s * s;
    out[2] = -(std::sqrt(5.0f * static_cast<float>(PiD)) / 2.0f) * s * s * c;
    out[3] = -(std::sqrt(7.0f * static_cast<float>(PiD)) / 16.0f) * (5.0f * std::cos(2.0f * angle) + 3.0f) * s * s;
}

void SHLighting::LightZH(float angle, float out[4])
{
    const float s = std::sin(angle), c = std::cos(angle);
    const float half = std::sin(angle / 2.0f);
    // 2√π·sin²(angle/2) equals √π·(1 − cos angle); at angle 0 every coefficient is 0.
    out[0] = 2.0f * std::sqrt(static_cast<float>(PiD)) * half * half;
    out[1] = (std::sqrt(3.0f * static_cast<float>(PiD)) / 2.0f) * s * s * WindowBand1;
    out[2] = (std::sqrt(5.0f * static_cast<float>(PiD)) / 2.0f) * s * s * c * WindowBand2;
    out[3] = (std::sqrt(7.0f * static_cast<float>(PiD)) / 16.0f) * (5.0f * std::cos(2.0f * angle) + 3.0f) * s * s *
             WindowBand3;
}

void SHLighting::ApplyBandWindow(float zh[4])
{
    zh[1] *= WindowBand1;
    zh[2] *= WindowBand2;
    zh[3] *= WindowBand3;
}

void SHLighting::ProductMatrix(const float f[16], float m[16][16]) const
{
    // m[i][j] = Σ_k f[k]·T(i, j, k), the matrix that multiplies a coefficient vector by f. Only i
    // ≤ j is summed and then mirrored, since the tensor is symmetric.
    for (int i = 0; i < 16; ++i)
        for (int j = i; j < 16; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 16; ++k)
                sum += f[k] * TensorEntry(i, j, k);
            m[i][j] = m[j][i] = sum;
        }
}

void SHLighting::Log(const float f[16], float out[16]) const
{
    float m[16][16];
    ProductMatrix(f, m);
    float values[16];
    float vectors[16][16];
    EigenDecompose(m, values, vectors);
    // Eigenvalues come sorted by magnitude, so values[15] is the largest; each eigenvalue is
    // raised to at least 2% of it before the logarithm.
    const float epsilon = 0.02f * values[15];
    float w[16];
    std::copy(f, f + 16, w);
    // The product matrix maps the coefficients of the constant 1 to f, so log f = ln(M)·1 =
    // g(M)·(M − I)·1 = g(M)·(f − 1), with g(λ) = ln λ/(λ − 1). w holds f − 1, and the loop sums g
    // over the eigenvectors.
    w[0] -= SqrtFourPi;
    std::fill(out, out + 16, 0.0f);
    for (int k = 0; k < 16; ++k)
    {
        const float lambda = std::max(values[k], epsilon);
        // ln λ / (λ − 1) tends to 1 at λ = 1, where the quotient itself is 0/0; an unoccluded
        // texel has all its eigenvalues there.
        const double offset = static_cast<double>(lambda) - 1.0;
        const float g = offset == 0.0 ? 1.0f : static_cast<float>(std::log1p(offset) / offset);
        float projection = 0.0f;
        for (int i = 0; i < 16; ++i)
            projection += vectors[k][i] * w[i];
        for (int i = 0; i < 16; ++i)
            out[i] += g * projection * vectors[k][i];
    }
}

void SHLighting::LogZH(const float z[4], float out[4]) const
{
    // The indices of the zonal coefficients, which depend only on y.
    static const int Zonal[4] = {0, 2, 6, 12};
    float f[16] = {};
    for (int b = 0; b < 4; ++b)
        f[Zonal[b]] = z[b];
    float log[16];
    Log(f, log);
    for (int b = 0; b < 4; ++b)
        out[b] = log[Zonal[b]];
}

void SHLighting::BuildBlockerTable(std::vector<float>* texels) const
{
    // Four log zonal coefficients per texel, one texel per 0.01 of angle, counting up from 0.
    texels->assign(SHLookupTables::ZHTexels * 4, 0.0f);
    float angle = 0.0f;
    for (int i = 0; i < SHLookupTables::ZHTexels; ++i)
    {
        float zh[4];
        BlockerVisibilityZH(angle, zh);
        ApplyBandWindow(zh);
        LogZH(zh, &(*texels)[i * 4]);
        angle += 0.01f;
    }
}

void SHLighting::BuildLightTable(std::vector<float>* texels)
{
    texels->assign(SHLookupTables::ZHTexels * 4, 0.0f);
    float angle = 0.0f;
    for (int i = 0; i < SHLookupTables::ZHTexels; ++i)
    {
        // Light lobes are stored as computed: LightZH applies the window, and no logarithm is
        // taken.
        LightZH(angle, &(*texels)[i * 4]);
        angle += 0.01f;
    }
}

void SHLighting::BuildRotationTables(std::vector<float> (*faces)[6])
{
    constexpr int Size = SHLookupTables::RotationFaceSize;
    for (int table = 0; table < 4; ++table)
        for (int face = 0; face < 6; ++face)
            faces[table][face].assign(Size * Size * 4, 0.0f);
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < Size; ++i)
            for (int j = 0; j < Size; ++j)
            {
                // u and v start at −1, step by 2/Size and stop one step short of 1.
                const float u = 2.0f * j / Size - 1.0f;
                const float v = 2.0f * i / Size - 1.0f;
                // Face directions follow the cube's face order +x, −x, +y, −y, +z, −z;
                // EvaluateBasis normalises each one.
                const Vec3 directions[6] = {Vec3(1, -v, -u), Vec3(-1, -v, u), Vec3(u, 1, v),
                                            Vec3(u, -1, -v), Vec3(u, -v, 1),  Vec3(-u, -v, -1)};
                Vec3 direction = directions[face];
                float basis[16];
                EvaluateBasis(&direction, basis);
                const size_t texel = (static_cast<size_t>(i) * Size + j) * 4;
                // Table t takes coefficients 4t to 4t + 3, as one RGBA texel per direction.
                for (int table = 0; table < 4; ++table)
                    std::copy(basis + 4 * table, basis + 4 * table + 4, &faces[table][face][texel]);
            }
}

void SHLighting::BuildExpCoefficientsTable(std::vector<float>* texels) const
{
    struct Entry
    {
        float t, a, b;
    };
    std::vector<Entry> entries;
    // Angles start at 0.2 and step by 0.01 for ExpTexels entries.
    float angle = 0.2f;
    for (int n = 0; n < SHLookupTables::ExpTexels; ++n)
    {
        float z[4];
        BlockerVisibilityZH(angle, z);
        const float f[16] = {z[0], 0, z[1], 0, 0, 0, z[2], 0, 0, 0, 0, 0, z[3], 0, 0, 0};
        float log[16];
        Log(f, log);
        // h is the exponential of minus the constant log term over √(4π), and the zonal vector is
        // scaled by it.
        const float h = std::exp(-log[0] / SqrtFourPi);
        float scaled[4];
        for (int b = 0; b < 4; ++b)
            scaled[b] = z[b] * h;
        Entry entry;
        entry.a = scaled[0] / SqrtFourPi;
        // t is the squared length of the non-constant zonal log coefficients; b projects bands 1
        // to 3 of the scaled vector onto that log direction and divides by t.
        entry.t = log[2] * log[2] + log[6] * log[6] + log[12] * log[12];
        entry.b = (log[2] * scaled[1] + log[6] * scaled[2] + log[12] * scaled[3]) / entry.t;
        entries.push_back(entry);
        angle += 0.01f;
    }
    // Entries are ordered by t, stably for equal t. t itself is not stored, so a texel's position
    // stands for it, and each texel holds (a, b).
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.t < y.t; });
    texels->clear();
    for (const Entry& entry : entries)
    {
        texels->push_back(entry.a);
        texels->push_back(entry.b);
    }
}

void SHLighting::BuildLookupTables(SHLookupTables* tables) const
{
    BuildBlockerTable(&tables->blocker);
    BuildLightTable(&tables->light);
    BuildRotationTables(tables->rotation);
    BuildExpCoefficientsTable(&tables->expCoefficients);
}

SHLighting* SHLighting::Create(Core* core)
{
    // Destroyed again if a table cannot be made; its members release what it had made.
    DestroyingPtr<SHLighting> lighting(new (std::nothrow) SHLighting(core));
    // A failed allocation surfaces as CoreOutOfMemExc before anything else is built.
    if (!lighting)
        throw CoreOutOfMemExc();
    try
    {
        // The tensor comes first, because the blocker and exp tables call Log, which reads it.
        lighting->InitTripleProductTensor();
        lighting->CreateBlockerTable();
        lighting->CreateLightTable();
        lighting->CreateRotationTables();
        lighting->CreateExpCoefficientsTable();
    }
    catch (CoreExc& e)
    {
        // Failures are rethrown as CoreExc: a CoreExc keeps its message, and a failed allocation
        // gives an empty one.
        throw CoreExc(e.what());
    }
    catch (std::bad_alloc&)
    {
        throw CoreExc("");
    }
    return lighting.release();
}

void SHLighting::Destroy()
{
    // The debug models are released before the object is deleted.
    DebugModels::Release();
    delete this; // the members release the tables, their views and the debug effect
}

void SHLighting::InitDebugEffect()
{
    // Set up once; later calls return early.
    if (m_debugEffect)
        return;
    DebugModels::Init(m_core);
    m_debugEffect.Reset(Effect::Require("SHLightingDebug.fx", "Failed compiling the SHLighting Debug Shader!"));
    CoreEffect* effect = m_debugEffect->m_effect;
    m_debugCoefficients = effect->GetVariableByName<CoreEffectVectorVariable>("shCoeffs");
    m_debugWorld = effect->GetVariableByName<CoreEffectMatrixVariable>("World");
    m_debugTechnique = effect->GetTechniqueByName("RenderDebugFunction");
    // The technique's first pass gives the layout its input signature.
    if (!m_debugTechnique || m_debugTechnique->m_passCount == 0)
        throw CoreDirectXExc("SHLightingDebug.fx has no technique RenderDebugFunction!");
    // Any nonzero result from CreateInputLayout is treated as failure.
    if (m_debugTechnique->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, m_debugLayout.Put()) != 0)
        throw CoreDirectXExc("D3D Buffer layout creation failed!");
}

void SHLighting::GetTableViews(gpu::ShaderResourceView* views[7]) const
{
    // The slot order is fixed: 0 blocker, 1 light, 2 exp coefficients, 3 to 6 the four rotation
    // cubes.
    views[0] = m_blockerView;
    views[1] = m_lightView;
    views[2] = m_expCoefficientsView;
    for (int t = 0; t < 4; ++t)
        views[3 + t] = m_rotationViews[t];
}

void SHLighting::UploadTable(const std::vector<float>& texels, uint32_t width, gpu::Format format,
                             CoreTexture1D** texture, gpu::ShaderResourceView** view)
{
    CreateTexture1DWithView(m_core, texels.data(), width, format, texture, view);
}

void SHLighting::CreateBlockerTable()
{
    std::vector<float> texels;
    BuildBlockerTable(&texels);
    // Four floats per texel, so RGBA32 float.
    UploadTable(texels, SHLookupTables::ZHTexels, gpu::Format::R32G32B32A32_FLOAT, m_blockerTable.Put(),
                m_blockerView.Put());
}

void SHLighting::CreateLightTable()
{
    std::vector<float> texels;
    BuildLightTable(&texels);
    UploadTable(texels, SHLookupTables::ZHTexels, gpu::Format::R32G32B32A32_FLOAT, m_lightTable.Put(),
                m_lightView.Put());
}

void SHLighting::CreateExpCoefficientsTable()
{
    std::vector<float> texels;
    BuildExpCoefficientsTable(&texels);
    // Two floats per texel, (a, b), so RG32 float.
    UploadTable(texels, SHLookupTables::ExpTexels, gpu::Format::R32G32_FLOAT, m_expCoefficientsTable.Put(),
                m_expCoefficientsView.Put());
}

void SHLighting::CreateRotationTables()
{
    constexpr uint32_t Size = SHLookupTables::RotationFaceSize;
    std::vector<float> faces[4][6];
    BuildRotationTables(faces);
    for (int t = 0; t < 4; ++t)
    {
        const void* slices[6];
        for (int face = 0; face < 6; ++face)
            slices[face] = faces[t][face].data();
        Texture2DRequest request;
        request.width = request.height = Size;
        // Six slices flagged as a cube map, in the face order BuildRotationTables uses.
        request.arraySize = 6;
        request.format = gpu::Format::R32G32B32A32_FLOAT;
        request.miscFlags = gpu::Misc::TextureCube;
        request.slices = slices;
        CreateTexture2DWithViews(m_core, request, m_rotationTables[t].Put(), {m_rotationViews[t].Put()});
    }
}
