// Ray casting of 3D textures. A volume is the unit cube placed by "World". RenderNearClip and
// RenderBox write the volume coordinates where each pixel's ray enters (txFront) and leaves
// (txBack) the cube, with alpha 1 where the cube covers the pixel; the casts march from entry
// to exit, stop at the scene depth, and blend their premultiplied result over the target.
// Every pass sets every state it depends on.

#include "States.fxh"
#include "SceneVariables.fxh"

float4x4 InvWorld;
float4x4 InvView;
float4x4 InvProjection;
float4 CameraPos;
float invWidth;
float invHeight;
float invDepth;
float Alpha;

Texture2D txFront;
Texture2D txBack;
Texture3D txObject;
Texture1D txTransfer;
Texture2D txDepth;
Texture2D txWaterDistortion;
TextureCube txEnvironmentMap;

// Where the quads of the near-clip and cast passes lie on the screen (normalised device
// coordinates: minimum x, y, maximum x, y): the box's screen rectangle with a margin, so that
// pixels the box cannot cover are not shaded at all.
float4 ScreenRect = float4(-1, -1, 1, 1);

// Empty-space skipping. The volume is cut into bricks of BrickSize voxels a side, BrickCount per
// axis (w: 0 turns skipping off), at most BricksPerAxis; txBricks holds one texel per brick,
// brick (x, y, z) at column x + BricksPerAxis · y, row z, so that the marches find it by a point
// sample at the texel's centre, worked out in floats (a Load costs llvmpipe twice the work, and
// an integer index its division and remainder). A brick's texel
// covers every voxel a sample inside the brick can read (trilinear filtering reaches one voxel
// around it): x is 1 when the transfer function may give such a sample an opacity above zero,
// y the largest second channel (the fire's opacity), z the smallest first channel (the water's
// level set). txAlphaCount holds, for entry i of the transfer function, how many entries up to
// i have an opacity above zero.
Texture2D txBricks;
Texture2D txAlphaCount;
float4 BrickCount = float4(0, 0, 0, 0);
float4 BrickSize = float4(1, 1, 1, 0);
static const int BricksPerAxis = 16;
// For the water, txBricks is a copy of the bricks whose w holds each unoccupied brick's reach:
// r when every brick less than r bricks from it on each axis holds no liquid (at most
// MaxReach; bricks past the grid count as empty), so that a ray skips the whole cube of those
// bricks at once (the samples it leaves out all lie in bricks without liquid).
static const float MaxReach = 3;
SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
// Fire bricks whose opacity stays at or below this are skipped: over the at most 111 samples of
// a 64³ ray, with colours up to 10, what they could add or hide stays under 1/255 / 7.
static const float FireEmptyOpacity = 1.0 / 4194304.0;
// The occupied part of the volume, built from txBricks: column `kind` (one of the Occupied*
// below) holds in row 0 the smallest and in row 1 the largest brick index (x, y, z) over the
// bricks occupied in that sense; the smallest lies above the largest when no brick is. (Three
// columns by two rows lie in one block of eight pixels, which llvmpipe shades at once.)
Texture2D txBrickBox;
static const int OccupiedClassified = 0; // the transfer function may make a sample visible
static const int OccupiedFire = 1;       // the fire's opacity may exceed FireEmptyOpacity
static const int OccupiedWater = 2;      // the brick may hold liquid
static const int OccupiedKinds = 3;
// The margin kept around the screen rectangle of the occupied part, in normalised device
// coordinates (the same few pixels as around ScreenRect).
float2 RectMargin = float2(0, 0);

// Linear within a level, the nearest level between levels.
SamplerState LinearClampMipPoint { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// Premultiplied "over": a pixel the cast adds nothing to (0, 0, 0, 0) stays exactly as it was.
BlendState Over
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
    RenderTargetWriteMask[0] = 0x0F;
};
// Writes a fragment of alpha 1 exactly as it is and leaves the target under one of alpha 0 exactly
// as it was (finite values times 0 and 1 are exact).
BlendState Replace
{
    BlendEnable[0] = TRUE;
    BlendEnable[1] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
    RenderTargetWriteMask[0] = 0x0F;
    RenderTargetWriteMask[1] = 0x0F;
};

// Most steps a ray takes: the diagonal of a 2048³ volume.
static const int MaxSteps = 3548;
// Transfer-function coordinate of a sample: entry i of the 4096-entry table holds value i/4096.
static const float TransferOffset = 0.5 / 4096.0;
// A ray stops once its transmittance falls below this: what it could still add (at most the
// transmittance times the brightest colour, or times the frame behind) stays under half of
// 1/255 for colours and frames up to 2 (the skull's table is at most 1).
static const float OpaqueTransmittance = 1.0 / 1024.0;
// The fire's table reaches 10, so its rays run ten times longer before they stop.
static const float FireOpaqueTransmittance = 1.0 / 10240.0;
// The water's extinction per unit of volume coordinates (red, green, blue) and the colour of the
// light it scatters towards the eye, relative to the brightness of what lies behind it.
static const float3 WaterExtinction = float3(14.0, 5.0, 3.5);
static const float3 WaterScatter = float3(0.25, 0.75, 0.8);
// The largest shift, as a fraction of the frame on each axis, that the surface's normal gives
// what the water shows behind it (the renderer copies the frame only that far around the quad).
static const float RefractionShift = 0.03;

struct BoxVertex
{
    float4 pos : SV_Position;
    float3 coord : TEXCOORD0;
};

struct QuadVertex
{
    float4 pos : SV_Position;
    float2 ndc : TEXCOORD0;
};

// The entry and exit targets at once: over the box's screen rectangle, the near-clip quad readies
// both before the box's faces (outside it nothing reads them); then the faces write each into
// one of them.
struct EntryExit
{
    float4 entry : SV_Target0;
    float4 exit : SV_Target1;
};

BoxVertex VSBox(float3 position : POSITION)
{
    BoxVertex o;
    o.pos = mul(mul(mul(float4(position, 1), World), View), Projection);
    o.coord = position;
    return o;
}

// The front faces write the entry (txFront), the back faces the exit (txBack). Each writes 0 to
// the other target, which the blend ("Replace") leaves as it was; in a convex box, each pixel
// meets one face of each.
EntryExit PSBox(BoxVertex i, bool front : SV_IsFrontFace)
{
    EntryExit o;
    o.entry = front ? float4(i.coord, 1) : 0;
    o.exit = front ? 0 : float4(i.coord, 1);
    return o;
}

QuadVertex VSQuad(float3 position : POSITION)
{
    QuadVertex o;
    float2 ndc = lerp(ScreenRect.xy, ScreenRect.zw, position.xy * 0.5 + 0.5);
    o.pos = float4(ndc, 0, 1);
    o.ndc = ndc;
    return o;
}

bool SkipsEmptySpace()
{
    return BrickCount.w > 0;
}

// The extent of one brick in volume coordinates.
float3 BrickExtent()
{
    return BrickSize.xyz * float3(invWidth, invHeight, invDepth);
}

// Whether a brick's texel (see txBricks) may add to the picture of a cast of this kind.
bool Occupied(float4 brick, int kind)
{
    // Written as the negation of the empty tests so that a NaN counts as occupied.
    if (kind == OccupiedClassified)
        return !(brick.x == 0);
    if (kind == OccupiedFire)
        return !(brick.y <= FireEmptyOpacity);
    return !(brick.z >= 0);
}

// The box, in volume coordinates, around every brick occupied for a cast of this kind; false
// when there is none. Every sample outside it lies in an unoccupied brick.
bool OccupiedBox(int kind, out float3 low, out float3 high)
{
    float3 first = txBrickBox.Load(int3(kind, 0, 0)).xyz;
    float3 last = txBrickBox.Load(int3(kind, 1, 0)).xyz;
    float3 extent = BrickExtent();
    low = first * extent;
    high = min((last + 1) * extent, 1);
    return all(first <= last);
}

// The cast's quad: the box's screen rectangle (ScreenRect), narrowed to the screen rectangle of
// the occupied part of the volume when that lies wholly in front of the eye, and nothing when
// no brick is occupied. A pixel outside it has a ray that meets only unoccupied bricks. (The
// water keeps the box's quad: the scene depth cuts its rays through "ndc", interpolated over
// the quad, and where the liquid meets a wall the slightest change in that can move the
// surface the ray finds.)
QuadVertex CastQuad(float3 position, int kind)
{
    float4 rect = ScreenRect;
    float3 low, high;
    if (SkipsEmptySpace())
    {
        if (!OccupiedBox(kind, low, high))
            rect = float4(2, 2, 2, 2);
        else
        {
            float4 occupied = float4(1e30, 1e30, -1e30, -1e30);
            bool inFront = true;
            for (int c = 0; c < 8; ++c)
            {
                float3 corner = lerp(low, high, float3(c & 1, (c >> 1) & 1, (c >> 2) & 1));
                float4 clip = mul(mul(mul(float4(corner, 1), World), View), Projection);
                inFront = inFront && clip.w > 1e-4;
                float2 ndc = clip.xy / clip.w;
                occupied = float4(min(occupied.xy, ndc), max(occupied.zw, ndc));
            }
            if (inFront)
                rect = float4(max(rect.xy, occupied.xy - RectMargin), min(rect.zw, occupied.zw + RectMargin));
            if (rect.x >= rect.z || rect.y >= rect.w)
                rect = float4(2, 2, 2, 2);
        }
    }
    QuadVertex o;
    float2 ndc = lerp(rect.xy, rect.zw, position.xy * 0.5 + 0.5);
    o.pos = float4(ndc, 0, 1);
    o.ndc = ndc;
    return o;
}

QuadVertex VSCastClassified(float3 position : POSITION)
{
    return CastQuad(position, OccupiedClassified);
}

QuadVertex VSCastFire(float3 position : POSITION)
{
    return CastQuad(position, OccupiedFire);
}

// The volume coordinate of a point given in normalised device coordinates with its depth.
float3 VolumeFromScreen(float2 ndc, float depth)
{
    float4 view = mul(float4(ndc, depth, 1), InvProjection);
    float4 world = mul(view / view.w, InvView);
    float4 volume = mul(world, InvWorld);
    return volume.xyz / volume.w;
}


// Where the near plane cuts the cube: the entry of rays that start inside the volume, else no
// entry (0); no exit (0).
EntryExit PSNearClip(QuadVertex i)
{
    EntryExit o;
    float3 coord = VolumeFromScreen(i.ndc, 0);
    o.entry = any(coord < 0) || any(coord > 1) ? 0 : float4(coord, 1);
    o.exit = 0;
    return o;
}

// No entry and no exit (0): what PSNearClip writes where the near plane lies far enough from
// the box that no pixel's near-plane point can fall inside it.
EntryExit PSNoEntryNoExit(QuadVertex i)
{
    EntryExit o;
    o.entry = 0;
    o.exit = 0;
    return o;
}

struct Ray
{
    float3 entry;
    float3 dir;    // unit length, in volume coordinates
    float length;  // from entry to the exit or the scene, whichever is nearer
};

// The pixel's ray, or false when the cube does not cover the pixel or the scene hides all of it.
bool PixelRay(QuadVertex i, out Ray ray)
{
    int3 texel = int3(i.pos.xy, 0);
    float4 front = txFront.Load(texel);
    float4 back = txBack.Load(texel);
    ray.entry = front.xyz;
    ray.dir = back.xyz - front.xyz;
    ray.length = length(ray.dir);
    if (front.a == 0 || back.a == 0 || ray.length <= 0)
        return false;
    ray.dir /= ray.length;
    float depth = txDepth.Load(texel).r;
    if (depth < 1)
    {
        float3 scene = VolumeFromScreen(i.ndc, depth);
        ray.length = min(ray.length, dot(scene - ray.entry, ray.dir));
    }
    return ray.length > 0;
}

float VoxelSize()
{
    return min(invWidth, min(invHeight, invDepth));
}

// The part [first, last] of the ray that crosses the occupied box, widened by half a voxel;
// false when the ray misses it. Without skipping, the whole ray.
bool OccupiedSpan(Ray ray, int kind, float voxel, out float first, out float last)
{
    first = 0;
    last = ray.length;
    if (!SkipsEmptySpace())
        return true;
    float3 low, high;
    if (!OccupiedBox(kind, low, high))
        return false;
    low -= 0.5 * voxel;
    high += 0.5 * voxel;
    float3 a = (low - ray.entry) / ray.dir;
    float3 b = (high - ray.entry) / ray.dir;
    // An axis the ray runs parallel to: all of the ray or none of it, by where it lies.
    bool3 along = abs(ray.dir) <= 1e-12;
    float3 inside = step(low, ray.entry) * step(ray.entry, high);
    float3 near = along ? (inside > 0 ? -1e30 : 1e30) : min(a, b);
    float3 far = along ? (inside > 0 ? 1e30 : -1e30) : max(a, b);
    first = max(max(near.x, near.y), max(near.z, 0));
    last = min(min(far.x, far.y), min(far.z, ray.length));
    return first <= last;
}

// What the walk through the bricks needs of a ray, worked out once so that each look at a
// brick costs no division. Positions are in brick units (brick b spans b … b + 1 on each axis).
struct BrickWalk
{
    float3 start;    // the ray's entry
    float3 step;     // the ray's direction: brick units per unit of distance
    float3 ahead;    // 1 on the axes the ray moves up, where it leaves a brick
    float3 distance; // distance per brick unit on each axis; 0 on an axis the ray runs along
    float3 never;    // 1e30 on the axes the ray runs along: it never leaves a brick there
    float3 away;     // 1 on the axes the ray moves up, -1 on the others
    float3 count;    // bricks per axis
    float perVoxel;  // samples per unit of distance
    float end;       // beyond the last sample
};

BrickWalk WalkBricks(Ray ray, float voxel)
{
    BrickWalk walk;
    float3 toBrick = 1 / BrickExtent();
    walk.start = ray.entry * toBrick;
    walk.step = ray.dir * toBrick;
    walk.ahead = ray.dir > 0 ? 1.0 : 0.0;
    bool3 along = abs(ray.dir) <= 1e-12;
    walk.distance = along ? 0 : 1 / walk.step;
    walk.never = along ? 1e30 : 0;
    walk.away = ray.dir > 0 ? 1.0 : -1.0;
    walk.count = BrickCount.xyz;
    walk.perVoxel = 1 / voxel;
    walk.end = ray.length + voxel;
    return walk;
}

// The texel of brick (x, y, z) (see txBricks). The coordinates are exact: the texel's centre, in
// units of a power of two.
float4 LookUpBrick(float3 brick)
{
    float2 texel = float2(brick.x + BricksPerAxis * brick.y, brick.z) + 0.5;
    return txBricks.SampleLevel(PointClamp, texel / float2(BricksPerAxis * BricksPerAxis, BricksPerAxis), 0);
}

// The brick under the ray's point at distance t: its texel, and in `next` the first sample
// (sample s lying at (s + offset) · voxel) past where the ray leaves the brick, at least s + 1;
// reaching: past where it leaves the cube of the brick's reach (see MaxReach) instead.
// Rounding may put a sample next to a brick's side in the brick beside it: the texels cover
// one voxel around their brick, more than such a sample can read beyond it.
float4 BrickAt(BrickWalk walk, float t, float offset, int s, bool reaching, out int next)
{
    float3 brick = clamp(floor(walk.start + walk.step * t), 0, walk.count - 1);
    float4 texel = LookUpBrick(brick);
    float3 side = brick + walk.ahead;
    if (reaching)
        side += walk.away * (max(texel.w, 1) - 1);
    float3 crossing = (side - walk.start) * walk.distance + walk.never;
    float exit = min(min(crossing.x, crossing.y), min(crossing.z, walk.end));
    next = max(int(floor(exit * walk.perVoxel - offset)) + 1, s + 1);
    return texel;
}

// One sample of the classified volume at distance t along the ray: its colour, and its opacity
// for a whole step. alphaInModel: the volume's second channel is the opacity.
float4 Classify(Ray ray, float t, bool alphaInModel)
{
    float4 v = txObject.SampleLevel(LinearClampMipPoint, ray.entry + ray.dir * t, 0);
    float4 classified = txTransfer.SampleLevel(LinearClampMipPoint, v.r + TransferOffset, 0);
    return float4(classified.rgb, saturate(alphaInModel ? v.g : classified.a));
}

// Marches the ray through the classified volume: one step per voxel, each sample's opacity
// corrected to the length of its step. alphaInModel: the volume's second channel is the opacity.
// offset: where in its step each sample lies (0 … 1, 0.5 the middle). Only the samples within
// the occupied span [first, last] are taken, those in empty bricks are skipped: both add nothing and leave the
// transmittance as it is. Every step but the last is a whole voxel long; the last, taken apart,
// is the only one whose opacity needs correcting.
float4 March(Ray ray, bool alphaInModel, float opaque, float offset, float first, float last)
{
    float voxel = VoxelSize();
    float3 color = 0;
    float transmittance = 1;
    int steps = min(int(ceil(ray.length / voxel)), MaxSteps);
    // Sample s lies at (s + offset) · voxel; those before `begin` lie before `first`, those from
    // `end` on past `last`.
    int begin = max(int(floor(first / voxel - offset)), 0);
    int end = min(int(floor(last / voxel - offset)) + 2, steps);
    int whole = min(end, steps - 1);
    int check = SkipsEmptySpace() ? begin : MaxSteps; // the sample at which the next brick is looked at
    BrickWalk walk = WalkBricks(ray, voxel);
    for (int s = begin; s < whole && transmittance >= opaque; ++s)
    {
        float t = s * voxel + offset * voxel;
        if (s == check)
        {
            float4 brick = BrickAt(walk, t, offset, s, false, check);
            if (!Occupied(brick, alphaInModel ? OccupiedFire : OccupiedClassified))
            {
                s = check - 1;
                continue;
            }
        }
        float4 sample = Classify(ray, t, alphaInModel);
        color += transmittance * sample.a * sample.rgb;
        transmittance *= 1 - sample.a;
    }
    if (end == steps && begin < steps && transmittance >= opaque)
    {
        float start = (steps - 1) * voxel;
        float span = min(voxel, ray.length - start);
        float4 sample = Classify(ray, start + offset * span, alphaInModel);
        if (span < voxel)
            sample.a = 1 - pow(1 - sample.a, span / voxel);
        color += transmittance * sample.a * sample.rgb;
        transmittance *= 1 - sample.a;
    }
    return float4(color, 1 - transmittance) * Alpha;
}

float4 PSCast(QuadVertex i) : SV_Target
{
    Ray ray;
    if (!PixelRay(i, ray))
        discard;
    // Samples at the same depth in every pixel draw the layers of a surface whose colour changes
    // with depth as rings; an offset that differs from pixel to pixel (interleaved gradient
    // noise) turns them into a fine, even grain.
    float offset = frac(52.9829189 * frac(dot(i.pos.xy, float2(0.06711056, 0.00583715))));
    float first, last;
    if (!OccupiedSpan(ray, OccupiedClassified, VoxelSize(), first, last))
        discard;
    return March(ray, false, OpaqueTransmittance, offset, first, last);
}

float4 PSCastAlphaInModel(QuadVertex i) : SV_Target
{
    Ray ray;
    float first, last;
    if (!PixelRay(i, ray) || !OccupiedSpan(ray, OccupiedFire, VoxelSize(), first, last))
        discard;
    return March(ray, true, FireOpaqueTransmittance, 0.5, first, last);
}

// The level set of the water: negative inside the liquid.
float LevelSet(float3 coord)
{
    return txObject.SampleLevel(LinearClampMipPoint, coord, 0).x;
}

float4 PSWaterCast(QuadVertex i) : SV_Target
{
    Ray ray;
    float voxel = VoxelSize();
    float first, last;
    if (!PixelRay(i, ray) || !OccupiedSpan(ray, OccupiedWater, voxel, first, last))
        discard;
    int steps = min(int(ceil(ray.length / voxel)), MaxSteps);
    // Sample s lies at s · voxel (the last at the ray's end), sample 0 at the entry. Only those in
    // the occupied span can lie in liquid: the march starts at the first of them, from the sample
    // before it, and stops after the last.
    int begin = max(int(floor(first / voxel)), 1);
    int end = min(int(floor(last / voxel)) + 2, steps);
    float previous = LevelSet(ray.entry + ray.dir * min((begin - 1) * voxel, ray.length));
    bool hit = previous < 0;
    // A ray starting in liquid hits at its entry; else the march keeps the two samples the
    // surface lies between, and the crossing is worked out once, after the loop.
    float before = 0, after = 0, phiBefore = 1, phiAfter = 0;
    int check = SkipsEmptySpace() ? begin : MaxSteps + 1; // the sample at which the next brick is looked at
    BrickWalk walk = WalkBricks(ray, voxel);
    for (int s = begin; s <= end && !hit; ++s)
    {
        // Each step reads the level set once: at sample s, or past a brick without liquid, where
        // no sample crosses the surface, at the brick's last sample, from which the march
        // resumes. (Nested: HLSL evaluates both sides of &&, and BrickAt moves `check`.)
        int at = s;
        bool skipped = false;
        if (s == check)
        {
            skipped = !Occupied(BrickAt(walk, min(s * voxel, ray.length), 0, s, true, check), OccupiedWater);
            if (skipped)
                at = check - 1;
        }
        float next = min(at * voxel, ray.length);
        float phi = LevelSet(ray.entry + ray.dir * next);
        if (!skipped && phi < 0)
        {
            before = (s - 1) * voxel;
            after = next;
            phiBefore = previous;
            phiAfter = phi;
            hit = true;
        }
        previous = phi;
        s = at;
    }
    if (!hit)
        discard;
    // The zero crossing between the two samples, by linear interpolation.
    float t = lerp(before, after, phiBefore / (phiBefore - phiAfter));
    float3 h = ray.entry + ray.dir * t;
    float3 d = float3(invWidth, invHeight, invDepth);
    float3 gradient = float3(LevelSet(h + float3(d.x, 0, 0)) - LevelSet(h - float3(d.x, 0, 0)),
                             LevelSet(h + float3(0, d.y, 0)) - LevelSet(h - float3(0, d.y, 0)),
                             LevelSet(h + float3(0, 0, d.z)) - LevelSet(h - float3(0, 0, d.z)));
    // Normals go by the inverse transpose; a flat level set faces the viewer.
    float3 normal = mul((float3x3)InvWorld, gradient);
    float3 world = mul(float4(h, 1), World).xyz;
    float3 view = normalize(world - CameraPos.xyz);
    normal = dot(normal, normal) > 0 ? normalize(normal) : -view;
    float3 reflection = txEnvironmentMap.SampleLevel(LinearClampMipPoint, reflect(view, normal), 0).rgb;
    float width, height;
    txWaterDistortion.GetDimensions(width, height);
    float2 uv = i.pos.xy / float2(width, height) + normal.xz * RefractionShift;
    // Light seen through the water loses red first and gains a little scattered blue-green, the
    // more the longer its way under the surface (to the scene behind or out of the volume), so a
    // still pool reads as a body of water and not as bare floor.
    float underwater = max(ray.length - t, 0);
    float3 transmitted = exp(-underwater * WaterExtinction);
    float3 behind = txWaterDistortion.SampleLevel(LinearClampMipPoint, uv, 0).rgb;
    float3 refraction = behind * transmitted + dot(behind, 1.0 / 3.0) * WaterScatter * (1 - transmitted);
    float fresnel = 0.02 + 0.98 * pow(1 - saturate(dot(-view, normal)), 5);
    return float4(lerp(refraction, reflection, fresnel), 1) * Alpha;
}

// What a brick's texel (see txBricks) says of a block of voxels whose first channel ranges over
// lowest … highest and whose second channel reaches at most highestG; txAlphaCount holds the
// opacity counts of a classified volume's transfer function.
float4 BrickTexel(float lowest, float highest, float highestG)
{
    // The table entries filtering can blend for values lowest … highest, with a margin of two
    // for rounding.
    uint entries, height, tableLevels;
    txAlphaCount.GetDimensions(0, entries, height, tableLevels);
    float top = float(entries) - 1;
    int low = int(clamp(floor(lowest * entries) - 2, 0, top));
    int high = int(clamp(floor(highest * entries) + 3, 0, top));
    float below = low > 0 ? txAlphaCount.Load(int3(low - 1, 0, 0)).r : 0;
    float visible = txAlphaCount.Load(int3(high, 0, 0)).r > below ? 1 : 0;
    return float4(visible, highestG, lowest, 0);
}

// The brick of this pixel of the brick target (see txBricks); false where no brick lies.
bool BrickOfPixel(float4 pos, out int3 brick)
{
    int column = int(pos.x);
    brick = int3(column % BricksPerAxis, column / BricksPerAxis, int(pos.y));
    return all(brick < int3(BrickCount.xyz));
}

// One texel per brick into the brick target (see txBricks), from the volume in txObject
// and, for classified volumes, the opacity counts of the transfer function in txAlphaCount.
float4 PSBuildBricks(QuadVertex i) : SV_Target
{
    int3 brick;
    if (!BrickOfPixel(i.pos, brick))
        return 0;
    uint width, height, depth, levels;
    txObject.GetDimensions(0, width, height, depth, levels);
    int3 size = int3(BrickSize.xyz);
    int3 first = max(brick * size - 1, 0);
    int3 last = min(brick * size + size, int3(width, height, depth) - 1);
    float4 lowest = txObject.Load(int4(first, 0));
    float4 highest = lowest;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x)
            {
                float4 v = txObject.Load(int4(x, y, z, 0));
                lowest = min(lowest, v);
                highest = max(highest, v);
            }
    return BrickTexel(lowest.r, highest.r, highest.g);
}

// Bricks of an even number of voxels a side in two steps. A brick's texel covers its voxels and
// one more on each side: from an odd voxel to an even one, which cells of two voxels a side,
// cell c spanning voxels 2c - 1 and 2c (clamped to the volume), tile exactly. txBrickCells holds
// per cell the smallest and the largest first channel and the largest second one, cell
// (x, y, z) at column x + CellCount.x · y, row z; each brick then reads (BrickSize / 2 + 1)³
// cells in place of (BrickSize + 2)³ voxels. Minima and maxima are exact, so the texels are
// those the voxels give directly.
Texture2D txBrickCells;
float4 CellCount = float4(1, 1, 1, 0);

// One texel of txBrickCells from the volume in txObject.
float4 PSBuildBrickCells(QuadVertex i) : SV_Target
{
    int3 count = int3(CellCount.xyz);
    int column = int(i.pos.x);
    int3 cell = int3(column % count.x, column / count.x, int(i.pos.y));
    uint width, height, depth, levels;
    txObject.GetDimensions(0, width, height, depth, levels);
    int3 first = max(cell * 2 - 1, 0);
    int3 last = min(cell * 2, int3(width, height, depth) - 1);
    float4 lowest = txObject.Load(int4(first, 0));
    float4 highest = lowest;
    for (int c = 1; c < 8; ++c)
    {
        int3 corner = first + int3(c & 1, (c >> 1) & 1, (c >> 2) & 1) * (last - first);
        float4 v = txObject.Load(int4(corner, 0));
        lowest = min(lowest, v);
        highest = max(highest, v);
    }
    return float4(lowest.r, highest.r, highest.g, 0);
}

// One texel per brick, as PSBuildBricks, from the cells in txBrickCells.
float4 PSBuildBricksFromCells(QuadVertex i) : SV_Target
{
    int3 brick;
    if (!BrickOfPixel(i.pos, brick))
        return 0;
    int3 count = int3(CellCount.xyz);
    int3 half = int3(BrickSize.xyz) / 2;
    int3 first = brick * half;
    int3 last = min(first + half, count - 1);
    float3 range = txBrickCells.Load(int3(first.x + count.x * first.y, first.z, 0)).xyz;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x)
            {
                float3 v = txBrickCells.Load(int3(x + count.x * y, z, 0)).xyz;
                range = float3(min(range.x, v.x), max(range.yz, v.yz));
            }
    return BrickTexel(range.x, range.y, range.z);
}

// A technique of one pass over a screen quad from `vertexShader`, written through `blend`.
#define SCREEN_RECT_TECHNIQUE(name, vertexShader, pixelShader, blend)         \
    technique10 name                                                          \
    {                                                                         \
        pass P0                                                               \
        {                                                                     \
            SetVertexShader(CompileShader(vs_4_0, vertexShader()));           \
            SetGeometryShader(NULL);                                          \
            SetPixelShader(CompileShader(ps_4_0, pixelShader()));             \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);             \
            SetDepthStencilState(NoDepth, 0);                                 \
            SetRasterizerState(CullNone);                                     \
        }                                                                     \
    }

// One texel of txBrickBox (an OccupiedKinds × 2 target), from the bricks in txBricks.
float4 PSBuildBrickBox(QuadVertex i) : SV_Target
{
    int kind = int(i.pos.x);
    float3 count = BrickCount.xyz;
    float3 first = count;
    float3 last = -1;
    for (float z = 0; z < count.z; ++z)
        for (float y = 0; y < count.y; ++y)
            for (float x = 0; x < count.x; ++x)
            {
                float3 brick = float3(x, y, z);
                if (Occupied(LookUpBrick(brick), kind))
                {
                    first = min(first, brick);
                    last = max(last, brick);
                }
            }
    return float4(i.pos.y < 1 ? first : last, 0);
}

// One texel of the water's copy of the bricks (see MaxReach), from the bricks in txBricks.
float4 PSBuildBrickReach(QuadVertex i) : SV_Target
{
    int3 brick;
    if (!BrickOfPixel(i.pos, brick))
        return 0;
    float4 texel = LookUpBrick(brick);
    float reach = 0;
    if (!Occupied(texel, OccupiedWater))
    {
        reach = MaxReach;
        float3 count = BrickCount.xyz;
        for (float z = -MaxReach + 1; z < MaxReach; ++z)
            for (float y = -MaxReach + 1; y < MaxReach; ++y)
                for (float x = -MaxReach + 1; x < MaxReach; ++x)
                {
                    float3 near = brick + float3(x, y, z);
                    if (all(near >= 0) && all(near < count) && Occupied(LookUpBrick(near), OccupiedWater))
                        reach = min(reach, max(max(abs(x), abs(y)), abs(z)));
                }
    }
    return float4(texel.xyz, reach);
}

technique10 BuildBricks
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSQuad()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBuildBricks()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
    pass P1
    {
        SetVertexShader(CompileShader(vs_4_0, VSQuad()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBuildBrickBox()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
    pass P2
    {
        SetVertexShader(CompileShader(vs_4_0, VSQuad()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBuildBrickCells()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
    pass P3
    {
        SetVertexShader(CompileShader(vs_4_0, VSQuad()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBuildBricksFromCells()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
    pass P4
    {
        SetVertexShader(CompileShader(vs_4_0, VSQuad()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBuildBrickReach()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
}

technique10 RenderBox
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSBox()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBox()));
        SetBlendState(Replace, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
}

SCREEN_RECT_TECHNIQUE(RenderNearClip, VSQuad, PSNearClip, NoBlending)
SCREEN_RECT_TECHNIQUE(RenderNoEntryNoExit, VSQuad, PSNoEntryNoExit, NoBlending)
SCREEN_RECT_TECHNIQUE(RenderCast, VSCastClassified, PSCast, Over)
SCREEN_RECT_TECHNIQUE(RenderCastAlphaInModel, VSCastFire, PSCastAlphaInModel, Over)
SCREEN_RECT_TECHNIQUE(RenderWaterLevelSetCast, VSQuad, PSWaterCast, Over)
