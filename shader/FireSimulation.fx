// The fire: a grid fluid whose colour volume holds temperature in x (the transfer-function
// coordinate) and density in y (the opacity the volume renderer casts with). Heat, density and
// upward velocity come in through the bottom cells where the base image glows; hot gas is then
// lifted by its own buoyancy, so flames rise from the logs, cool and redden as they climb, and
// leave grey smoke that thins out fast. Velocity and colour advect with a MacCormack step
// (forward, reverse, correction clamped to the source's range), and the velocity is made
// divergence-free by Jacobi sweeps and a projection. Beyond the sides and the top of the box
// lies open air (pressure 0), so the plume draws air in from the sides and leaves through the
// top; below is the bed, a wall. The density fades to nothing over the last cells before the
// sides and the top, so the faces of the box never show.

#include "States.fxh"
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
// Upward acceleration of hot gas per unit of temperature, in cells per second squared.
static const float Buoyancy = 80.0;
// Temperature lost per second.
static const float Cooling = 0.9;
// Fraction of density kept after one second: hot flames thin as they rise, cooled smoke goes
// almost at once, a thin grey veil just above the flames.
static const float FlameDensityKept = 0.12;
static const float SmokeDensityKept = 0.005;
// Temperature from which gas counts as flame rather than smoke.
static const float FlameTemperature = 0.3;
// Fraction of velocity kept after one second, so stirred air settles.
static const float VelocityKept = 0.8;
// The upward push of the bed's sources varies between these factors over gusts about
// GustCells across; each step the injected velocity moves GustFollow of the way to the new push.
static const float GustLow = 0.0;
static const float GustHigh = 1.8;
static const float GustCells = 10.0;
static const float GustFollow = 0.5;
// Cells over which the density fades to 0 towards the sides and the top of the box.
static const float BorderCells = 8.0;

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
    float2 old = OWN_TEXEL(TextureColor0, i).xy;
    float feed = Injection(i.tc, cell);
    return float2(max(old.x, Color.x * feed), max(old.y, Color.y * feed));
}

// A smooth noise over the bed's plane (lattice spacing one unit of p), in [0, 1].
float Hash(float2 p)
{
    return frac(sin(dot(p, float2(127.1, 311.7))) * 43758.5453);
}

float BedNoise(float2 p)
{
    float2 base = floor(p);
    float2 f = smoothstep(0, 1, p - base);
    float a = Hash(base), b = Hash(base + float2(1, 0));
    float c = Hash(base + float2(0, 1)), d = Hash(base + float2(1, 1));
    return lerp(lerp(a, b, f.x), lerp(c, d, f.x), f.y);
}

// The three velocity sources blend along the bed (z): the first at its near end, the third at
// its far end. Their upward push is broken into gusts: a noise pattern over the bed, moved to a
// new place every step by the step's random sources, makes some columns push far harder than
// others, and the injected velocity follows it only part of the way each step, so a gust lasts
// a few steps and lifts a tongue of flame.
float4 PSDrawBaseVelocity(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float4 old = OWN_TEXEL(TextureColor0, i);
    float3 weights = saturate(1 - abs(3 * i.tc.z - float3(0.5, 1.5, 2.5)));
    float3 source = Color.xyz * weights.x + Color1.xyz * weights.y + Color2.xyz * weights.z;
    source /= max(dot(weights, 1), 1e-3);
    float2 shift = float2(Color.x + Color1.z, Color.z + Color2.x) * 3.7;
    source.y *= lerp(GustLow, GustHigh, BedNoise(cell.xz / GustCells + shift));
    return float4(lerp(old.xyz, source, GustFollow * Injection(i.tc, cell)), 0);
}

// Semi-Lagrangian self-advection of TextureVelocity1.
float4 PSAdvectVelocity(SliceFragment i) : SV_Target
{
    float3 v = OWN_TEXEL(TextureVelocity1, i).xyz;
    return float4(TextureVelocity1.SampleLevel(LinearClamp, Departure(i.tc, v, Timestep), 0).xyz, 0);
}

// MacCormack correction: forward in TextureVelocity0, reverse in TextureVelocity1, the step's
// velocity in TextureVelocityOld, the injected colour in TextureColor1; Timestep is +dt.
float4 PSAdvectVelocityMc(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float4 old = OWN_TEXEL(TextureVelocityOld, i);
    float4 forward = OWN_TEXEL(TextureVelocity0, i);
    float4 reverse = OWN_TEXEL(TextureVelocity1, i);
    float4 lo, hi;
    POINT_RANGE(TextureVelocityOld, Departure(i.tc, old.xyz, -Timestep), lo, hi);
    float4 corrected = clamp(forward + 0.5 * (old - reverse), lo, hi);
    // Hot gas rises: the injected temperature (still bound from the injection) lifts it.
    float temperature = OWN_TEXEL(TextureColor1, i).x;
    corrected.y += Timestep * Buoyancy * temperature;
    return float4(corrected.xyz * pow(VelocityKept, Timestep), 0);
}

float DivergenceOf(int3 cell)
{
    float3 l = TEXEL(TextureVelocity1, cell - int3(1, 0, 0), GridSize()).xyz;
    float3 r = TEXEL(TextureVelocity1, cell + int3(1, 0, 0), GridSize()).xyz;
    float3 d = TEXEL(TextureVelocity1, cell - int3(0, 1, 0), GridSize()).xyz;
    float3 u = TEXEL(TextureVelocity1, cell + int3(0, 1, 0), GridSize()).xyz;
    float3 b = TEXEL(TextureVelocity1, cell - int3(0, 0, 1), GridSize()).xyz;
    float3 f = TEXEL(TextureVelocity1, cell + int3(0, 0, 1), GridSize()).xyz;
    return 0.5 * ((r.x - l.x) + (u.y - d.y) + (f.z - b.z));
}

// The divergence, the pressure and its scratch volume are packed (SimulationGrid.fxh).
float4 PSComputeDivergence(SliceFragment i) : SV_Target
{
    int3 first = FirstCell(CellOf(i));
    return PACK_OF(DivergenceOf, first);
}

// Pressure of a cell or of its neighbour beyond the grid: open air (0) beyond the sides and the
// top, the bed's own cell below the bottom (a wall).
float PressureAt(int3 cell)
{
    cell.y = max(cell.y, 0);
    return Outside(cell) ? 0 : ValueIn(TEXEL(TexturePressure, PackHolding(cell).xyz, PackCount()), cell);
}

// One sweep over four cells of a row.
float4 PSComputeJacobi(SliceFragment i) : SV_Target
{
    int3 pack = CellOf(i);
    int3 top = PackCount() - 1;
    float4 here = OWN_TEXEL(TexturePressure, i);
    float4 sum = 0;
    sum += FromLeft(pack, here, TEXEL(TexturePressure, pack - int3(1, 0, 0), PackCount()), 0);
    sum += FromRight(pack, here, TEXEL(TexturePressure, pack + int3(1, 0, 0), PackCount()), 0);
    sum += TEXEL(TexturePressure, pack - int3(0, 1, 0), PackCount());
    sum += pack.y < top.y ? TEXEL(TexturePressure, pack + int3(0, 1, 0), PackCount()) : 0;
    sum += pack.z > 0 ? TEXEL(TexturePressure, pack - int3(0, 0, 1), PackCount()) : 0;
    sum += pack.z < top.z ? TEXEL(TexturePressure, pack + int3(0, 0, 1), PackCount()) : 0;
    return (sum - OWN_TEXEL(TextureTempScalar0, i)) / 6.0;
}

float4 PSProject(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float3 gradient = float3(PressureAt(cell + int3(1, 0, 0)) - PressureAt(cell - int3(1, 0, 0)),
                             PressureAt(cell + int3(0, 1, 0)) - PressureAt(cell - int3(0, 1, 0)),
                             PressureAt(cell + int3(0, 0, 1)) - PressureAt(cell - int3(0, 0, 1)));
    return float4(OWN_TEXEL(TextureVelocity1, i).xyz - 0.5 * gradient, 0);
}

// Semi-Lagrangian advection of TextureColor1 by the velocity in TextureVelocity0.
float2 PSAdvectColor(SliceFragment i) : SV_Target
{
    float3 v = OWN_TEXEL(TextureVelocity0, i).xyz;
    return TextureColor1.SampleLevel(LinearClamp, Departure(i.tc, v, Timestep), 0).xy;
}

// 0 in the outermost cells of the sides and the top, rising smoothly to 1 BorderCells inside
// the sides and twice as far below the top, where rising smoke thins out gradually rather than
// under a level ceiling. Applied to the density every step, it drains whatever reaches the
// faces of the box.
float BorderFade(int3 cell)
{
    float3 centre = cell + 0.5;
    float3 size = GridSize();
    float side = min(min(centre.x, size.x - centre.x), min(centre.z, size.z - centre.z));
    float top = 0.5 + 0.5 * (size.y - centre.y - 0.5);
    return smoothstep(0.5, BorderCells, min(side, top));
}

// MacCormack correction of the colour: forward result in TextureVelocity0, the step's
// velocity in TextureVelocityOld, the injected colour in TextureColor1, Timestep +dt. The
// reverse trace is taken here, from the forward result at the point the flow carries the cell
// to. Heat then fades; density fades slowly while hot and fast once cooled to smoke.
float2 PSAdvectColorMc(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float3 v = OWN_TEXEL(TextureVelocityOld, i).xyz;
    float4 forward = OWN_TEXEL(TextureVelocity0, i);
    float4 reverse = TextureVelocity0.SampleLevel(LinearClamp, Departure(i.tc, v, Timestep), 0);
    float4 original = OWN_TEXEL(TextureColor1, i);
    float4 lo, hi;
    POINT_RANGE(TextureColor1, Departure(i.tc, v, -Timestep), lo, hi);
    float2 corrected = clamp(forward + 0.5 * (original - reverse), lo, hi).xy;
    float temperature = max(corrected.x - Cooling * Timestep, 0);
    float kept = lerp(SmokeDensityKept, FlameDensityKept, saturate(temperature / FlameTemperature));
    return float2(temperature, corrected.y * pow(kept, Timestep) * BorderFade(cell));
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

SLICE_TECHNIQUE(AdvectColor, PSAdvectColor)
SLICE_TECHNIQUE(AdvectColorMc, PSAdvectColorMc)
SLICE_TECHNIQUE(AdvectVelocity, PSAdvectVelocity)
SLICE_TECHNIQUE(AdvectVelocityMc, PSAdvectVelocityMc)
SLICE_TECHNIQUE(ComputeDivergence, PSComputeDivergence)
SLICE_TECHNIQUE(ComputeJacobi, PSComputeJacobi)
SLICE_TECHNIQUE(Project, PSProject)
SLICE_TECHNIQUE(FillSphere, PSFillSphere)
SLICE_TECHNIQUE(FillSphereVelocity, PSFillSphereVelocity)
SLICE_TECHNIQUE(DrawBase, PSDrawBase)
SLICE_TECHNIQUE(DrawBaseVelocity, PSDrawBaseVelocity)
