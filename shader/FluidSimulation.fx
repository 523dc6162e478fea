// The water: a level-set liquid. The level set holds the signed distance to the surface in
// cells, in x (its own volume has one channel, its scratch volumes are packed four cells a
// texel (SimulationGrid.fxh); a four-channel volume that holds it for a moment gets the same
// value in every channel, and passes read x): negative in the liquid, zero on the surface,
// carried to at most Band cells either way. Fill passes add a shape by taking the smaller
// distance, so the source sphere and the pool always add liquid; Color only tags what the
// program fills. Redistancing (DetectInterface, then March sweeps) rebuilds true distances from
// the cells next to a sign change.
//
// Velocities are in cells per second; here Timestep is +dt and the departure point of a cell is
// x - Timestep · v. Solid cells (the obstacle volume, and anything beyond the grid) hold zero
// velocity; the pressure is zero in the air and mirrored at solid walls. So that a stencil need
// not read the obstacles of every neighbour, the passes keep three marks: every velocity pass
// writes zero into solid cells, the pressure passes write SolidPressure there, and the divergence
// holds SolidPressure in solid cells and AirDivergence in the air, so that the pressure sweeps
// tell a cell's kind from the one value they read anyway. The extrapolation reads one texel of
// solid marks per cell in place of seven obstacle texels (PSMarkSolids).

#include "States.fxh"
#include "SimulationGrid.fxh"

Texture3D TextureVelocity0;
Texture3D TextureVelocity1;
Texture3D TextureColor0;
Texture3D TextureColor1;
Texture3D TextureTempScalar0;
Texture3D TextureTempScalar1;
Texture3D TexturePressure;
Texture3D TextureObstacles;
Texture3D TextureSolids;
float4 BoxMin;
float4 BoxMax;
float4 Color;
float4 Sphere;

static const float Band = 6.0;
static const float Gravity = 150.0;  // cells per second squared
static const float MaxSpeed = 200.0; // cells per second: a bound that keeps long runs finite
static const float SolidPressure = 32768.0; // no pressure of the liquid comes near it
static const float AirDivergence = -32768.0;  // nor does any divergence of the liquid (speeds are bounded)
static const float ExtrapolationBand = 3.0; // air cells this near the surface take its velocity

bool Solid(int3 cell)
{
    return Outside(cell) || TEXEL(TextureObstacles, cell, GridSize()).x > 0.5;
}

// The solid marks of a cell and its six neighbours, built from the obstacles whenever they
// change: neighbour n (-x, +x, -y, +y, -z, +z) is bit n, the cell itself SolidCell; held as a
// whole number in a half.
static const int SolidCell = 64;

int3 NeighbourOffset(int n)
{
    int3 offset = int3(0, 0, 0);
    offset[n / 2] = (n & 1) ? 1 : -1;
    return offset;
}

float PSMarkSolids(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    int marks = Solid(cell) ? SolidCell : 0;
    for (int n = 0; n < 6; ++n)
        marks += Solid(cell + NeighbourOffset(n)) ? (1 << n) : 0;
    return marks;
}

bool Liquid(float phi)
{
    return phi < 0;
}

float4 Distance4(float d)
{
    d = clamp(d, -Band, Band);
    return float4(d, d, d, d);
}

// Position of a cell's centre in cells.
float3 CellPosition(SliceFragment i)
{
    return i.tc * GridSize();
}

float3 LimitSpeed(float3 v)
{
    float speed = length(v);
    return speed > MaxSpeed ? v * (MaxSpeed / speed) : v;
}

// --- Sources.

// The border of the grid becomes solid; every other voxel keeps what the voxeliser wrote.
float PSBorderBox(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    if (all(cell > 0) && all(cell < int3(GridSize()) - 1))
        discard;
    return 1;
}

// Signed distance in cells to the box BoxMin..BoxMax (texture space), negative inside.
float BoxDistance(float3 p)
{
    float3 q = max(BoxMin.xyz * GridSize() - p, p - BoxMax.xyz * GridSize());
    return length(max(q, 0)) + min(max(q.x, max(q.y, q.z)), 0);
}

float SphereDistance(float3 p)
{
    return length(p - Sphere.xyz * GridSize()) - Sphere.w * GridSize().x;
}

// The fills run between packed volumes, four cells a pixel: the sphere from the level set, the
// box from a packed level set (the sphere's, or the one Reset clears).
float BoxAt(int3 cell)
{
    return BoxDistance(cell + 0.5);
}

float4 PSFillBox(SliceFragment i) : SV_Target
{
    int3 pack = CellOf(i);
    float4 phi = OWN_TEXEL(TextureColor0, i);
    return clamp(min(phi, PACK_OF(BoxAt, FirstCell(pack))), -Band, Band);
}

float FilledSphere(int3 cell)
{
    float phi = TEXEL(TextureColor0, cell, GridSize()).x;
    return Distance4(min(phi, SphereDistance(cell + 0.5))).x;
}

float4 PSFillSphere(SliceFragment i) : SV_Target
{
    int3 first = FirstCell(CellOf(i));
    return PACK_OF(FilledSphere, first);
}

float4 PSFillSphereVelocity(SliceFragment i) : SV_Target
{
    if (SphereDistance(CellPosition(i)) < 0)
        return float4(Color.xyz, 0);
    return OWN_TEXEL(TextureVelocity0, i);
}

// --- Redistancing, on the packed scratch volumes (SimulationGrid.fxh): the interface and three
// sweeps run between them over four cells a pixel, the fourth sweep writes the level set.

bool4 Both(bool4 a, bool4 b)
{
    return bool4(a.x && b.x, a.y && b.y, a.z && b.z, a.w && b.w);
}

// The level set's six neighbours of each of a pack's cells in TextureColor1 (-x, +x, -y, +y,
// -z, +z), and whether each lies inside the grid.
void PackNeighbours(int3 pack, float4 here, out float4 other[6], out bool4 inside[6])
{
    int3 last = PackCount() - 1;
    other[0] = FromLeft(pack, here, TEXEL(TextureColor1, pack - int3(1, 0, 0), PackCount()), 0);
    other[1] = FromRight(pack, here, TEXEL(TextureColor1, pack + int3(1, 0, 0), PackCount()), 0);
    other[2] = TEXEL(TextureColor1, pack - int3(0, 1, 0), PackCount());
    other[3] = TEXEL(TextureColor1, pack + int3(0, 1, 0), PackCount());
    other[4] = TEXEL(TextureColor1, pack - int3(0, 0, 1), PackCount());
    other[5] = TEXEL(TextureColor1, pack + int3(0, 0, 1), PackCount());
    inside[0] = bool4(pack.x > 0, true, true, true);
    inside[1] = bool4(true, true, true, pack.x < last.x);
    inside[2] = (bool4)(pack.y > 0);
    inside[3] = (bool4)(pack.y < last.y);
    inside[4] = (bool4)(pack.z > 0);
    inside[5] = (bool4)(pack.z < last.z);
}

// Cells next to a sign change get their distance to the crossing (linear along each edge, the
// nearest wins); every other cell is Band away on its side.
float4 PSDetectInterface(SliceFragment i) : SV_Target
{
    int3 pack = CellOf(i);
    float4 phi = OWN_TEXEL(TextureColor1, i);
    float4 other[6];
    bool4 inside[6];
    PackNeighbours(pack, phi, other, inside);
    float4 nearest = Band;
    for (int n = 0; n < 6; ++n)
    {
        bool4 crossing = Both(inside[n], (phi < 0) != (other[n] < 0));
        nearest = crossing ? min(nearest, phi / (phi - other[n])) : nearest;
    }
    return clamp(phi < 0 ? -nearest : nearest, -Band, Band);
}

// One sweep of the eikonal update |grad phi| = 1 outwards from the interface cells, which keep
// their values, for the four cells of phi from their neighbours.
float4 Marched(float4 phi, float4 other[6], bool4 inside[6])
{
    float4 nearest[3] = {(float4)Band, (float4)Band, (float4)Band};
    bool4 interface = false;
    for (int n = 0; n < 6; ++n)
    {
        bool4 change = Both(inside[n], (phi < 0) != (other[n] < 0));
        interface = bool4(interface.x || change.x, interface.y || change.y, interface.z || change.z,
                          interface.w || change.w);
        nearest[n / 2] = inside[n] ? min(nearest[n / 2], abs(other[n])) : nearest[n / 2];
    }
    // Sorted neighbour distances a <= b <= c: the one-, two- or three-sided solution.
    float4 a = min(nearest[0], min(nearest[1], nearest[2]));
    float4 c = max(nearest[0], max(nearest[1], nearest[2]));
    float4 b = nearest[0] + nearest[1] + nearest[2] - a - c;
    float4 u = a + 1;
    float4 two = 0.5 * (a + b + sqrt(max(2 - (a - b) * (a - b), 0)));
    float4 s = a + b + c;
    float4 three = (s + sqrt(max(s * s - 3 * (a * a + b * b + c * c - 1), 0))) / 3;
    u = u > b ? (two > c ? three : two) : u;
    float4 d = min(abs(phi), u);
    return clamp(interface ? phi : (phi < 0 ? -d : d), -Band, Band);
}

float4 PSMarch(SliceFragment i) : SV_Target
{
    int3 pack = CellOf(i);
    float4 phi = OWN_TEXEL(TextureColor1, i);
    float4 other[6];
    bool4 inside[6];
    PackNeighbours(pack, phi, other, inside);
    return Marched(phi, other, inside);
}

// The last sweep, from the packed scratch into the level set, one cell a pixel.
float ScratchLevel(int3 cell)
{
    int3 c = clamp(cell, int3(0, 0, 0), int3(GridSize()) - 1);
    return ValueIn(TEXEL(TextureColor1, PackHolding(c), PackCount()), c);
}

float4 PSMarchToLevelSet(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    float4 other[6];
    bool4 inside[6];
    float left, centre, right;
    PACKED_ROW(TextureColor1, cell, left, centre, right);
    other[0] = left;
    other[1] = right;
    for (int n = 0; n < 6; ++n)
    {
        int3 offset = NeighbourOffset(n);
        if (n >= 2)
            other[n] = ScratchLevel(cell + offset);
        inside[n] = !Outside(cell + offset);
    }
    return Marched(centre, other, inside); // the same value in every channel
}

// --- Velocity.

// The liquid keeps its velocity; an air cell takes the mean of its neighbours that lie nearer
// the liquid, so the flow reaches a little further into the air every step. The solid marks
// stand for the seven obstacle reads.
float4 PSExtrapolateVelocity(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    int solids = (int)OWN_TEXEL(TextureSolids, i).x;
    if ((solids & SolidCell) != 0)
        return 0;
    float phi = OWN_TEXEL(TextureColor0, i).x;
    if (phi < 0.5)
        return OWN_TEXEL(TextureVelocity1, i);
    if (phi > ExtrapolationBand)
        return 0;
    float3 sum = 0;
    float count = 0;
    for (int n = 0; n < 6; ++n)
    {
        int3 other = cell + NeighbourOffset(n);
        if ((solids & (1 << n)) != 0 || TEXEL(TextureColor0, other, GridSize()).x >= phi)
            continue;
        sum += TEXEL(TextureVelocity1, other, GridSize()).xyz;
        count += 1;
    }
    return float4(count > 0 ? sum / count : float3(0, 0, 0), 0);
}

// Semi-Lagrangian self-advection, then gravity on the liquid and its surface.
float4 PSAdvectVelocity(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    if (Solid(cell))
        return 0;
    float3 v = OWN_TEXEL(TextureVelocity0, i).xyz;
    float3 moved = TextureVelocity0.SampleLevel(LinearClamp, Departure(i.tc, v, -Timestep), 0).xyz;
    if (OWN_TEXEL(TextureColor0, i).x < 1)
        moved.y -= Gravity * Timestep;
    return float4(LimitSpeed(moved), 0);
}

// Into the packed scratch volume: four cells a pixel.
float AdvectedLevel(int3 cell)
{
    float3 v = TEXEL(TextureVelocity0, cell, GridSize()).xyz;
    float3 tc = (cell + 0.5) / GridSize();
    return Distance4(TextureColor0.SampleLevel(LinearClamp, Departure(tc, v, -Timestep), 0).x).x;
}

float4 PSAdvectColor(SliceFragment i) : SV_Target
{
    int3 first = FirstCell(CellOf(i));
    return PACK_OF(AdvectedLevel, first);
}

// Solid cells hold zero velocity (and cells beyond the grid repeat the solid border), so the
// neighbours are read as they are.
float DivergenceOf(int3 cell)
{
    if (Solid(cell))
        return SolidPressure;
    if (!Liquid(TEXEL(TextureColor0, cell, GridSize()).x))
        return AirDivergence;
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

// The stored pressure of a cell clamped into the grid.
float StoredPressure(int3 cell)
{
    int3 c = clamp(cell, int3(0, 0, 0), int3(GridSize()) - 1);
    return ValueIn(TEXEL(TexturePressure, PackHolding(c), PackCount()), c);
}

// Pressure of a neighbour: mirrored at solid walls (marked), zero in the air (where the sweeps
// write zero).
float4 Mirrored(float4 p, float4 centre)
{
    return p >= SolidPressure ? centre : p;
}

float PressureAt(int3 cell, float centre)
{
    return Mirrored(StoredPressure(cell), centre).x;
}

// One sweep over four cells of a row: cells beyond the grid repeat the edge cell.
float4 PSComputeJacobi(SliceFragment i) : SV_Target
{
    int3 pack = CellOf(i);
    float4 divergence = OWN_TEXEL(TextureTempScalar0, i);
    float4 here = OWN_TEXEL(TexturePressure, i);
    float4 centre = here >= SolidPressure ? 0 : here;
    float4 left = FromLeft(pack, here, TEXEL(TexturePressure, pack - int3(1, 0, 0), PackCount()), here.x);
    float4 right = FromRight(pack, here, TEXEL(TexturePressure, pack + int3(1, 0, 0), PackCount()), here.w);
    float4 sum = Mirrored(left, centre) + Mirrored(right, centre)
               + Mirrored(TEXEL(TexturePressure, pack - int3(0, 1, 0), PackCount()), centre)
               + Mirrored(TEXEL(TexturePressure, pack + int3(0, 1, 0), PackCount()), centre)
               + Mirrored(TEXEL(TexturePressure, pack - int3(0, 0, 1), PackCount()), centre)
               + Mirrored(TEXEL(TexturePressure, pack + int3(0, 0, 1), PackCount()), centre);
    float4 pressure = (sum - divergence) / 6.0;
    pressure = divergence <= AirDivergence ? 0 : pressure;
    return divergence >= SolidPressure ? SolidPressure : pressure;
}

float4 PSProject(SliceFragment i) : SV_Target
{
    int3 cell = CellOf(i);
    if (Solid(cell))
        return 0;
    float3 v = OWN_TEXEL(TextureVelocity1, i).xyz;
    if (!Liquid(OWN_TEXEL(TextureColor0, i).x))
        return float4(LimitSpeed(v), 0);
    float left, centre, right;
    PACKED_ROW(TexturePressure, cell, left, centre, right);
    centre = centre >= SolidPressure ? 0 : centre;
    float3 gradient = float3(Mirrored(right, centre).x - Mirrored(left, centre).x,
                             PressureAt(cell + int3(0, 1, 0), centre) - PressureAt(cell - int3(0, 1, 0), centre),
                             PressureAt(cell + int3(0, 0, 1), centre) - PressureAt(cell - int3(0, 0, 1), centre));
    return float4(LimitSpeed(v - 0.5 * gradient), 0);
}

SLICE_TECHNIQUE(AdvectColor, PSAdvectColor)
SLICE_TECHNIQUE(AdvectVelocity, PSAdvectVelocity)
SLICE_TECHNIQUE(ComputeDivergence, PSComputeDivergence)
SLICE_TECHNIQUE(ComputeJacobi, PSComputeJacobi)
SLICE_TECHNIQUE(Project, PSProject)
SLICE_TECHNIQUE(FillBox, PSFillBox)
SLICE_TECHNIQUE(BorderBox, PSBorderBox)
SLICE_TECHNIQUE(DetectInterface, PSDetectInterface)
SLICE_TECHNIQUE(March, PSMarch)
SLICE_TECHNIQUE(MarchToLevelSet, PSMarchToLevelSet)
SLICE_TECHNIQUE(ExtrapolateVelocity, PSExtrapolateVelocity)
SLICE_TECHNIQUE(MarkSolids, PSMarkSolids)
SLICE_TECHNIQUE(FillSphere, PSFillSphere)
SLICE_TECHNIQUE(FillSphereVelocity, PSFillSphereVelocity)
