// The fire: a grid fluid whose colour volume holds temperature in x (the transfer-function
// coordinate) and density in y (the opacity the volume renderer casts with). Heat and upward
// velocity come in through the bottom cells where the base image glows; velocity and colour
// advect with a MacCormack step (forward, reverse, correction clamped to the source's range),
// and the velocity is made divergence-free by Jacobi sweeps and a projection. Cells beyond the
// grid repeat the edge cells, so smoke leaves the box freely.

#include "SimulationGrid.fxh"

Texture3D TextureVelocity0;
Texture3D TextureVelocity1;
Texture3D TextureVelocityOld;
Texture3D TextureColor0;
Texture3D TextureColor1;
Texture2D TextureBase;
Texture3D TextureTempScalar0;
Texture3D TextureTempScalar1;
Texture3D TexturePressure;
float4 Color;
float4 Color1;
float4 Color2;
float4 Sphere;

// Rows of cells at the bottom that the base image feeds.
static const float InjectionRows = 2.0;
// Temperature lost per second, and the fraction of density kept after one second.
static const float Cooling = 0.3;
static const float DensityKept = 0.6;
// Fraction of velocity kept after one second, so stirred air settles.
static const float VelocityKept = 0.8;

// How strongly the base image feeds the cell: its glow (sRGB-decoded red) under the bed,
// in the bottom rows only. The image lies across x (u) and along z (v).
float Injection(float3 tc, int3 cell)
{
    if (cell.y >= InjectionRows)
        return 0;
    return saturate(TextureBase.SampleLevel(LinearClamp, tc.xz, 0).r);
}

float2 PSDrawBase(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float2 old = TextureColor0.Load(int4(cell, 0)).xy;
    float feed = Injection(i.tc, cell);
    return float2(max(old.x, Color.x * feed), max(old.y, Color.y * feed));
}

// The three velocity sources blend along the bed (z): the first at its near end, the third at
// its far end.
float4 PSDrawBaseVelocity(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float4 old = TextureColor0.Load(int4(cell, 0));
    float3 weights = saturate(1 - abs(3 * i.tc.z - float3(0.5, 1.5, 2.5)));
    float3 source = Color.xyz * weights.x + Color1.xyz * weights.y + Color2.xyz * weights.z;
    source /= max(dot(weights, 1), 1e-3);
    return float4(lerp(old.xyz, source, Injection(i.tc, cell)), 0);
}

// Semi-Lagrangian self-advection of TextureVelocity1.
float4 PSAdvectVelocity(SliceFragment i) : SV_Target
{
    float3 v = TextureVelocity1.Load(int4(CellOf(i), 0)).xyz;
    return float4(TextureVelocity1.SampleLevel(LinearClamp, Departure(i.tc, v, Timestep), 0).xyz, 0);
}

// MacCormack correction: forward in TextureVelocity0, reverse in TextureVelocity1, the step's
// velocity in TextureVelocityOld; Timestep is +dt.
float4 PSAdvectVelocityMc(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float4 old = TextureVelocityOld.Load(int4(cell, 0));
    float4 forward = TextureVelocity0.Load(int4(cell, 0));
    float4 reverse = TextureVelocity1.Load(int4(cell, 0));
    float4 lo, hi;
    TEXEL_RANGE(TextureVelocityOld, Departure(i.tc, old.xyz, -Timestep), lo, hi);
    float4 corrected = clamp(forward + 0.5 * (old - reverse), lo, hi);
    return float4(corrected.xyz * pow(VelocityKept, Timestep), 0);
}

float PSComputeDivergence(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float3 l = TextureVelocity1.Load(Clamped(cell - int3(1, 0, 0))).xyz;
    float3 r = TextureVelocity1.Load(Clamped(cell + int3(1, 0, 0))).xyz;
    float3 d = TextureVelocity1.Load(Clamped(cell - int3(0, 1, 0))).xyz;
    float3 u = TextureVelocity1.Load(Clamped(cell + int3(0, 1, 0))).xyz;
    float3 b = TextureVelocity1.Load(Clamped(cell - int3(0, 0, 1))).xyz;
    float3 f = TextureVelocity1.Load(Clamped(cell + int3(0, 0, 1))).xyz;
    return 0.5 * ((r.x - l.x) + (u.y - d.y) + (f.z - b.z));
}

float PSComputeJacobi(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float sum = 0;
    sum += TexturePressure.Load(Clamped(cell - int3(1, 0, 0))).x;
    sum += TexturePressure.Load(Clamped(cell + int3(1, 0, 0))).x;
    sum += TexturePressure.Load(Clamped(cell - int3(0, 1, 0))).x;
    sum += TexturePressure.Load(Clamped(cell + int3(0, 1, 0))).x;
    sum += TexturePressure.Load(Clamped(cell - int3(0, 0, 1))).x;
    sum += TexturePressure.Load(Clamped(cell + int3(0, 0, 1))).x;
    return (sum - TextureTempScalar0.Load(int4(cell, 0)).x) / 6.0;
}

float4 PSProject(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float3 gradient = float3(
        TexturePressure.Load(Clamped(cell + int3(1, 0, 0))).x - TexturePressure.Load(Clamped(cell - int3(1, 0, 0))).x,
        TexturePressure.Load(Clamped(cell + int3(0, 1, 0))).x - TexturePressure.Load(Clamped(cell - int3(0, 1, 0))).x,
        TexturePressure.Load(Clamped(cell + int3(0, 0, 1))).x - TexturePressure.Load(Clamped(cell - int3(0, 0, 1))).x);
    return float4(TextureVelocity1.Load(int4(cell, 0)).xyz - 0.5 * gradient, 0);
}

// Semi-Lagrangian advection of TextureColor1 by the velocity in TextureVelocity0.
float2 PSAdvectColor(SliceFragment i) : SV_Target
{
    float3 v = TextureVelocity0.Load(int4(CellOf(i), 0)).xyz;
    return TextureColor1.SampleLevel(LinearClamp, Departure(i.tc, v, Timestep), 0).xy;
}

// MacCormack correction of the colour: forward result in TextureVelocity0, the step's
// velocity in TextureVelocityOld, the injected colour in TextureColor1, Timestep +dt. The
// reverse trace is taken here, from the forward result at the point the flow carries the cell
// to. Heat and density then fade.
float2 PSAdvectColorMc(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float3 v = TextureVelocityOld.Load(int4(cell, 0)).xyz;
    float4 forward = TextureVelocity0.Load(int4(cell, 0));
    float4 reverse = TextureVelocity0.SampleLevel(LinearClamp, Departure(i.tc, v, Timestep), 0);
    float4 original = TextureColor1.Load(int4(cell, 0));
    float4 lo, hi;
    TEXEL_RANGE(TextureColor1, Departure(i.tc, v, -Timestep), lo, hi);
    float2 corrected = clamp(forward + 0.5 * (original - reverse), lo, hi).xy;
    return float2(max(corrected.x - Cooling * Timestep, 0), corrected.y * pow(DensityKept, Timestep));
}

// Sphere sources, kept for experiments: inside the sphere (centre and radius in texture space)
// the colour becomes Color, the velocity Color's xyz.
bool InSphere(float3 tc)
{
    return length(tc - Sphere.xyz) < Sphere.w;
}

float2 PSFillSphere(SliceFragment i) : SV_Target
{
    return InSphere(i.tc) ? Color.xy : TextureColor0.Load(int4(CellOf(i), 0)).xy;
}

float4 PSFillSphereVelocity(SliceFragment i) : SV_Target
{
    return InSphere(i.tc) ? float4(Color.xyz, 0) : TextureColor0.Load(int4(CellOf(i), 0));
}

technique10 AdvectColor
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSAdvectColor()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 AdvectColorMc
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSAdvectColorMc()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 AdvectVelocity
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSAdvectVelocity()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 AdvectVelocityMc
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSAdvectVelocityMc()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 ComputeDivergence
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSComputeDivergence()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 ComputeJacobi
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSComputeJacobi()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 Project
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSProject()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 FillSphere
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSFillSphere()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 FillSphereVelocity
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSFillSphereVelocity()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 DrawBase
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSDrawBase()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}

technique10 DrawBaseVelocity
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSlice()));
        SetGeometryShader(CompileShader(gs_4_0, GSSlice()));
        SetPixelShader(CompileShader(ps_4_0, PSDrawBaseVelocity()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(SliceRasterizer);
    }
}
