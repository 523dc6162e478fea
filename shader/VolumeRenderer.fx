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
// axis (w: 0 turns skipping off); txBricks holds one texel per brick, brick (x, y, z) at index
// x + count.x · (y + count.y · z), column index % BrickRow, row index / BrickRow. A brick's texel
// covers every voxel a sample inside the brick can read (trilinear filtering reaches one voxel
// around it): x is 1 when the transfer function may give such a sample an opacity above zero,
// y the largest second channel (the fire's opacity), z the smallest fourth channel (the water's
// level set). txAlphaCount holds, for entry i of the transfer function, how many entries up to
// i have an opacity above zero.
Texture2D txBricks;
Texture2D txAlphaCount;
float4 BrickCount = float4(0, 0, 0, 0);
float4 BrickSize = float4(1, 1, 1, 0);
static const int BrickRow = 512;
// Fire bricks whose opacity stays at or below this are skipped: over the at most 111 samples of
// a 64³ ray, with colours up to 10, what they could add or hide stays under 1/255 / 7.
static const float FireEmptyOpacity = 1.0 / 4194304.0;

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
RasterizerState CullFront { FillMode = SOLID; CullMode = FRONT; FrontCounterClockwise = FALSE; DepthClipEnable = TRUE; };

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

BoxVertex VSBox(float3 position : POSITION)
{
    BoxVertex o;
    o.pos = mul(mul(mul(float4(position, 1), World), View), Projection);
    o.coord = position;
    return o;
}

float4 PSBox(BoxVertex i) : SV_Target
{
    return float4(i.coord, 1);
}

QuadVertex VSQuad(float3 position : POSITION)
{
    QuadVertex o;
    float2 ndc = lerp(ScreenRect.xy, ScreenRect.zw, position.xy * 0.5 + 0.5);
    o.pos = float4(ndc, 0, 1);
    o.ndc = ndc;
    return o;
}

// The volume coordinate of a point given in normalised device coordinates with its depth.
float3 VolumeFromScreen(float2 ndc, float depth)
{
    float4 view = mul(float4(ndc, depth, 1), InvProjection);
    float4 world = mul(view / view.w, InvView);
    float4 volume = mul(world, InvWorld);
    return volume.xyz / volume.w;
}

// Where the near plane cuts the cube: the entry of rays that start inside the volume.
float4 PSNearClip(QuadVertex i) : SV_Target
{
    float3 coord = VolumeFromScreen(i.ndc, 0);
    if (any(coord < 0) || any(coord > 1))
        discard;
    return float4(coord, 1);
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

bool SkipsEmptySpace()
{
    return BrickCount.w > 0;
}

// The brick under the ray's point at distance t: its texel, and in `next` the first sample
// (sample s lying at (s + offset) · voxel) past where the ray leaves the brick, at least s + 1.
float4 BrickAt(Ray ray, float t, float voxel, float offset, int s, out int next)
{
    float3 extent = BrickSize.xyz * float3(invWidth, invHeight, invDepth);
    int3 count = int3(BrickCount.xyz);
    int3 brick = clamp(int3(floor((ray.entry + ray.dir * t) / extent)), int3(0, 0, 0), count - 1);
    float3 side = (brick + (ray.dir > 0 ? 1.0 : 0.0)) * extent;
    float3 crossing = abs(ray.dir) > 1e-12 ? (side - ray.entry) / ray.dir : 1e30;
    float exit = min(min(crossing.x, crossing.y), min(crossing.z, ray.length + voxel));
    next = max(int(floor(exit / voxel - offset)) + 1, s + 1);
    int index = brick.x + count.x * (brick.y + count.y * brick.z);
    return txBricks.Load(int3(index % BrickRow, index / BrickRow, 0));
}

// Marches the ray through the classified volume: one step per voxel, each sample's opacity
// corrected to the length of its step. alphaInModel: the volume's second channel is the opacity.
// offset: where in its step each sample lies (0 … 1, 0.5 the middle).
float4 March(Ray ray, bool alphaInModel, float opaque, float offset)
{
    float voxel = VoxelSize();
    int steps = min(int(ceil(ray.length / voxel)), MaxSteps);
    float3 color = 0;
    float transmittance = 1;
    int check = SkipsEmptySpace() ? 0 : MaxSteps; // the sample at which the next brick is looked at
    for (int s = 0; s < steps; ++s)
    {
        float start = s * voxel;
        float span = min(voxel, ray.length - start);
        if (s == check)
        {
            // Samples in an empty brick add nothing and leave the transmittance as it is.
            float4 brick = BrickAt(ray, start + offset * span, voxel, offset, s, check);
            if (alphaInModel ? brick.y <= FireEmptyOpacity : brick.x == 0)
            {
                s = check - 1;
                continue;
            }
        }
        float4 v = txObject.SampleLevel(LinearClampMipPoint, ray.entry + ray.dir * (start + offset * span), 0);
        float4 classified = txTransfer.SampleLevel(LinearClampMipPoint, v.r + TransferOffset, 0);
        float a = saturate(alphaInModel ? v.g : classified.a);
        if (span < voxel)
            a = 1 - pow(1 - a, span / voxel);
        color += transmittance * a * classified.rgb;
        transmittance *= 1 - a;
        if (transmittance < opaque)
            break;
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
    return March(ray, false, OpaqueTransmittance, offset);
}

float4 PSCastAlphaInModel(QuadVertex i) : SV_Target
{
    Ray ray;
    if (!PixelRay(i, ray))
        discard;
    return March(ray, true, FireOpaqueTransmittance, 0.5);
}

// The level set of the water: negative inside the liquid.
float LevelSet(float3 coord)
{
    return txObject.SampleLevel(LinearClampMipPoint, coord, 0).w;
}

float4 PSWaterCast(QuadVertex i) : SV_Target
{
    Ray ray;
    if (!PixelRay(i, ray))
        discard;
    float voxel = VoxelSize();
    int steps = min(int(ceil(ray.length / voxel)), MaxSteps);
    float previous = LevelSet(ray.entry);
    float t = 0;
    bool hit = previous < 0;
    int check = SkipsEmptySpace() ? 1 : MaxSteps + 1; // the sample at which the next brick is looked at
    for (int s = 1; s <= steps && !hit; ++s)
    {
        float next = min(s * voxel, ray.length);
        // (Nested: HLSL evaluates both sides of &&, and BrickAt moves `check`.)
        if (s == check)
        {
            if (BrickAt(ray, next, voxel, 0, s, check).z >= 0)
            {
                // No sample in a brick without liquid crosses the surface; the march resumes at
                // the first sample past it, from the sample before that.
                s = check - 1;
                previous = LevelSet(ray.entry + ray.dir * min(s * voxel, ray.length));
                continue;
            }
        }
        float phi = LevelSet(ray.entry + ray.dir * next);
        if (phi < 0)
        {
            // The zero crossing between the two samples, by linear interpolation.
            t = lerp((s - 1) * voxel, next, previous / (previous - phi));
            hit = true;
        }
        previous = phi;
    }
    if (!hit)
        discard;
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
    float2 uv = i.pos.xy / float2(width, height) + normal.xz * 0.03;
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

// One texel per brick into a BrickRow-wide target (see txBricks), from the volume in txObject
// and, for classified volumes, the opacity counts of the transfer function in txAlphaCount.
float4 PSBuildBricks(QuadVertex i) : SV_Target
{
    int index = int(i.pos.x) + int(i.pos.y) * BrickRow;
    int3 count = int3(BrickCount.xyz);
    int3 brick = int3(index % count.x, (index / count.x) % count.y, index / (count.x * count.y));
    if (brick.z >= count.z)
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
    // The table entries filtering can blend for values lowest.r … highest.r, with a margin of
    // two for rounding.
    uint entries, tableLevels;
    txAlphaCount.GetDimensions(0, entries, height, tableLevels);
    float top = float(entries) - 1;
    int low = int(clamp(floor(lowest.r * entries) - 2, 0, top));
    int high = int(clamp(floor(highest.r * entries) + 3, 0, top));
    float below = low > 0 ? txAlphaCount.Load(int3(low - 1, 0, 0)).r : 0;
    float visible = txAlphaCount.Load(int3(high, 0, 0)).r > below ? 1 : 0;
    return float4(visible, highest.g, lowest.w, 0);
}

// A technique of one pass over the quad of ScreenRect, written through `blend`.
#define SCREEN_RECT_TECHNIQUE(name, pixelShader, blend)                       \
    technique10 name                                                          \
    {                                                                         \
        pass P0                                                               \
        {                                                                     \
            SetVertexShader(CompileShader(vs_4_0, VSQuad()));                 \
            SetGeometryShader(NULL);                                          \
            SetPixelShader(CompileShader(ps_4_0, pixelShader()));             \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);             \
            SetDepthStencilState(NoDepth, 0);                                 \
            SetRasterizerState(CullNone);                                     \
        }                                                                     \
    }

SCREEN_RECT_TECHNIQUE(BuildBricks, PSBuildBricks, NoBlending)

technique10 RenderBox
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSBox()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBox()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullBack);
    }
    pass P1
    {
        SetVertexShader(CompileShader(vs_4_0, VSBox()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSBox()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullFront);
    }
}

SCREEN_RECT_TECHNIQUE(RenderNearClip, PSNearClip, NoBlending)
SCREEN_RECT_TECHNIQUE(RenderCast, PSCast, Over)
SCREEN_RECT_TECHNIQUE(RenderCastAlphaInModel, PSCastAlphaInModel, Over)
SCREEN_RECT_TECHNIQUE(RenderWaterLevelSetCast, PSWaterCast, Over)
