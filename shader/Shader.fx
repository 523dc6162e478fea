// Surfaces of imported models. Every technique lights with up to three directional lights
// ("LightDir" holds the direction each light travels, "LightColor" its colour) and adds the
// emissive colour. Lighting families: Lambert diffuse; diffuse plus Blinn-Phong specular; and
// diffuse with soft shadows from the sphere blockers ("Spheres"), which also receives the light
// of "SHLight" and whose ambient light the blockers shade too. The "ShadowMap" techniques
// shadow light 0 from the variance shadow map array that "Depth" writes. "_Skin" techniques
// blend up to four bone matrices per vertex. Colour techniques read position and normal only,
// so they also draw textured meshes; "Depth" reads the position only, so it draws every vertex
// layout, skinned ones in their bind pose. Passes set no rasterizer or depth-stencil state: the
// scene graph owns culling and depth per pass. The placement and camera live in the cbuffers
// below rather than in SceneVariables.fxh: per draw and per pass, each block uploaded when it
// changes.

#include "States.fxh"

static const int MaxLights = 3;
static const int MaxSpheres = 64;
static const int MaxBones = 128;

// Per draw: the model's placement and the material.
cbuffer Surface
{
    float4x4 World;
    float4x4 WorldViewProjection;
    float4 AmbientColor;
    float4 DiffuseColor;
    float4 SpecularColor;
    float4 EmissiveColor;
    float Shininess;
    float Opacity;
    bool bParallaxMapping;
};

// Per pass: camera, lights and clip plane.
cbuffer Scene
{
    float4x4 View;
    float4x4 Projection;
    float4x4 InvView;
    float4x4 InvProjection;
    float3 CameraPos;
    float4 LightDir[MaxLights];
    float4 LightColor[MaxLights];
    int NumLights;
    float3 SHLight;
    float3 ClipPlaneNormal;
    float ClipPlaneDistance;
};

// World-space sphere blockers (centre, radius), children before parents.
cbuffer Blockers
{
    int NumSpheres;
    float4 Spheres[MaxSpheres];
};

cbuffer Skin
{
    float4x4 BoneMatrices[MaxBones];
};

// The shadow map of light 0: split boundaries as the camera's clip-space z, world to cropped
// light clip space per split, and the light's position and depth range. "bSingleSplit" says the
// map has one split: every point then reads split 0 through a fixed index, where a split chosen
// per pixel costs the rasteriser a gather of its matrix and slice for every pixel.
cbuffer ShadowMap
{
    float4 Splits;
    float4x4 SplitMatrices[4];
    float2 LightLinNearFar;
    float3 LightPosition;
    bool bSingleSplit;
};

Texture2D Texture;
Texture2D NormalMap; // tangent-space normal in rgb, height in alpha
Texture2DArray ShadowTex;
Texture1D ZHBlockerLookupTable; // log visibility of a blocker by angular radius, 0.01 rad per texel
Texture1D ZHLightLookupTable;   // a cap light by half-angle, 0.01 rad per texel
Texture1D ExpCoefficientsLookupTable; // (a, b) of a blocker's exponential, from 0.2 rad by 0.01 rad

static const float ParallaxScale = 0.03;
static const float ParallaxBias = 0.015;
// Variance shadow maps: the least variance a texel may claim, and the part of the Chebyshev
// bound cut off so that light does not bleed through overlapping casters.
static const float MinVariance = 0.000001;
static const float LightBleedCut = 0.2;
// The soft-shadow lights: directional lights as caps of this half-angle, the "SHLight" point as
// a ball of this radius, of this colour.
static const float DirectionalLightAngle = 0.2;
static const float SHLightRadius = 15.0;
static const float3 SHLightColor = float3(1.0, 0.9, 0.5);
static const float MinLightAngle = 0.05;
static const float ZHTableAngleStep = 0.01;
static const float MinBlockerSine = 0.05;
static const float ZHTableTexels = 158.0;
static const float ExpTableTexels = 138.0;
static const float SqrtFourPi = 3.5449077;
// The ambient light a surface takes from a uniform sky, the clamped cosine about its normal, as
// a zonal vector (sqrt(pi) / 2, sqrt(pi / 3), sqrt(5 pi) / 8, 0) with the band window of the
// light table: its visibility darkens the side of a receiver that faces a nearby caster.
static const float4 AmbientLobeZH = float4(0.8862269, 1.0036638, 0.4577046, 0);
static const float HalfPi = 1.5707963;

static const int Diffuse = 0;
static const int Specular = 1;
static const int SHDiffuse = 2;

struct SurfaceVertex
{
    float4 Position : SV_Position;
    float3 WorldPosition : TEXCOORD0;
    float3 Normal : TEXCOORD1;
    float2 TexCoord : TEXCOORD2;
    float3 Tangent : TEXCOORD3;
    float3 Binormal : TEXCOORD4;
    float ViewDepth : TEXCOORD5; // clip-space z before the divide, for the split choice
    float Clip : SV_ClipDistance0;
};

struct DepthVertex
{
    float4 Position : SV_Position;
    float3 WorldPosition : TEXCOORD0;
};

struct ColorInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
};

struct ColorSkinInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    uint4 Bones : BLENDINDICES;
    float4 Weights : BLENDWEIGHTS;
};

struct TextureInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float2 TexCoord : TEXCOORD0;
    float3 Tangent : TANGENT;
    float3 Binormal : BINORMAL;
};

struct TextureSkinInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float2 TexCoord : TEXCOORD0;
    float3 Tangent : TANGENT;
    float3 Binormal : BINORMAL;
    uint4 Bones : BLENDINDICES;
    float4 Weights : BLENDWEIGHTS;
};

// ---------------------------------------------------------------------------------------------
// Vertex stage

// The weighted sum of the vertex's bone matrices (weights as stored, not normalised). A vertex
// without any weight keeps its bind pose rather than collapsing to the origin.
float4x4 SkinMatrix(uint4 bones, float4 weights)
{
    if (dot(weights, float4(1, 1, 1, 1)) == 0)
        return float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const uint4 b = min(bones, uint4(MaxBones - 1, MaxBones - 1, MaxBones - 1, MaxBones - 1));
    return BoneMatrices[b.x] * weights.x + BoneMatrices[b.y] * weights.y + BoneMatrices[b.z] * weights.z +
           BoneMatrices[b.w] * weights.w;
}

SurfaceVertex Place(float3 position, float3 normal, float2 texCoord, float3 tangent, float3 binormal)
{
    SurfaceVertex o;
    const float4 local = float4(position, 1);
    const float3 world = mul(local, World).xyz;
    o.Position = mul(local, WorldViewProjection);
    o.WorldPosition = world;
    o.Normal = mul(normal, (float3x3)World);
    o.TexCoord = texCoord;
    o.Tangent = mul(tangent, (float3x3)World);
    o.Binormal = mul(binormal, (float3x3)World);
    o.ViewDepth = o.Position.z;
    o.Clip = dot(world, ClipPlaneNormal) + ClipPlaneDistance;
    return o;
}

SurfaceVertex VSColor(ColorInput i)
{
    return Place(i.Position, i.Normal, float2(0, 0), float3(1, 0, 0), float3(0, 0, 1));
}

SurfaceVertex VSColorSkin(ColorSkinInput i)
{
    const float4x4 skin = SkinMatrix(i.Bones, i.Weights);
    return Place(mul(float4(i.Position, 1), skin).xyz, mul(i.Normal, (float3x3)skin), float2(0, 0), float3(1, 0, 0),
                 float3(0, 0, 1));
}

SurfaceVertex VSTexture(TextureInput i)
{
    return Place(i.Position, i.Normal, i.TexCoord, i.Tangent, i.Binormal);
}

SurfaceVertex VSTextureSkin(TextureSkinInput i)
{
    const float4x4 skin = SkinMatrix(i.Bones, i.Weights);
    const float3x3 turn = (float3x3)skin;
    return Place(mul(float4(i.Position, 1), skin).xyz, mul(i.Normal, turn), i.TexCoord, mul(i.Tangent, turn),
                 mul(i.Binormal, turn));
}

DepthVertex VSDepth(float3 position : POSITION)
{
    DepthVertex o;
    o.Position = mul(float4(position, 1), WorldViewProjection);
    o.WorldPosition = mul(float4(position, 1), World).xyz;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Shadows

// Distance from the light, 0 at its near and 1 at its far distance.
float LightDepth(float3 worldPosition)
{
    return (distance(worldPosition, LightPosition) - LightLinNearFar.x) / (LightLinNearFar.y - LightLinNearFar.x);
}

float4 PSDepth(DepthVertex i) : SV_Target
{
    const float depth = LightDepth(i.WorldPosition);
    return float4(depth, depth * depth, 0, 1);
}

// How much of light 0 reaches the point past the casters of its map: 1 outside the map.
float MapVisibility(float3 worldPosition, float viewDepth)
{
    const float4 beyond = step(Splits, float4(viewDepth, viewDepth, viewDepth, viewDepth));
    const int split = bSingleSplit ? 0 : min((int)dot(beyond, float4(1, 1, 1, 1)), 3);
    const float4 lightClip = mul(float4(worldPosition, 1), SplitMatrices[split]);
    if (lightClip.w <= 0)
        return 1;
    const float2 uv = float2(0.5 + 0.5 * lightClip.x / lightClip.w, 0.5 - 0.5 * lightClip.y / lightClip.w);
    if (any(uv < float2(0, 0)) || any(uv > float2(1, 1)))
        return 1;
    const float2 moments = ShadowTex.SampleLevel(LinearClamp, float3(uv, split), 0).rg;
    const float depth = LightDepth(worldPosition);
    if (depth <= moments.x)
        return 1;
    const float variance = max(moments.y - moments.x * moments.x, MinVariance);
    const float d = depth - moments.x;
    const float bound = variance / (variance + d * d);
    return saturate((bound - LightBleedCut) / (1 - LightBleedCut));
}

// A table entry by angle, filtered between the two nearest texels.
float4 ZHLookup(Texture1D table, float angle)
{
    return table.SampleLevel(LinearClamp, (angle / ZHTableAngleStep + 0.5) / ZHTableTexels, 0);
}

// The real spherical harmonics of order 4 (y the polar axis), each band scaled by
// sqrt(4 pi / (2l + 1)): a zonal vector z turned toward d is z_l times these. Index l² + l + m,
// four per vector.
void ScaledBasis(float3 d, out float4 b[4])
{
    const float x = d.x, y = d.y, z = d.z;
    b[0] = float4(1, -z, y, -x);
    b[1] = float4(1.7320508 * x * z, -1.7320508 * y * z, 0.5 * (3 * y * y - 1), -1.7320508 * x * y);
    b[2] = float4(0.8660254 * (x * x - z * z), -0.7905694 * z * (3 * x * x - z * z), 3.8729833 * x * y * z,
                  -0.6123724 * z * (5 * y * y - 1));
    b[3] = float4(0.5 * y * (5 * y * y - 3), -0.6123724 * x * (5 * y * y - 1), 1.9364917 * y * (x * x - z * z),
                  -0.7905694 * x * (x * x - 3 * z * z));
}

// The zonal vector (bands 0..3) spread over the sixteen coefficients.
void SpreadZH(float4 zh, out float4 s[4])
{
    s[0] = float4(zh.x, zh.y, zh.y, zh.y);
    s[1] = float4(zh.z, zh.z, zh.z, zh.z);
    s[2] = float4(zh.z, zh.w, zh.w, zh.w);
    s[3] = float4(zh.w, zh.w, zh.w, zh.w);
}

// The squared magnitude of a zonal log vector without its constant term.
float LogMagnitude(float4 zh)
{
    return dot(zh.yzw, zh.yzw);
}

// The exponential's linear coefficients (a, b) for a log vector of squared magnitude t: the
// entry of the single blocker whose log has that magnitude. The blocker table's angles from 0.2
// rad on are searched for it (its magnitude grows with the angle), then the entry of that angle
// is read from the table of coefficients, which starts at 0.2 rad.
float2 ExpCoefficients(float t)
{
    const int first = 20, last = 157;
    // Most points see only small blockers: the first entry serves every magnitude below its own.
    if (t <= LogMagnitude(ZHBlockerLookupTable.Load(int2(first, 0))))
        return ExpCoefficientsLookupTable.Load(int2(0, 0)).xy;
    int low = first, high = last;
    for (int step = 0; step < 8; ++step)
    {
        const int middle = (low + high) / 2;
        if (LogMagnitude(ZHBlockerLookupTable.Load(int2(middle, 0))) < t)
            low = middle + 1;
        else
            high = middle;
    }
    const int upper = clamp(low, first + 1, last);
    const float below = LogMagnitude(ZHBlockerLookupTable.Load(int2(upper - 1, 0)));
    const float above = LogMagnitude(ZHBlockerLookupTable.Load(int2(upper, 0)));
    const float fraction = saturate((t - below) / max(above - below, 0.000001));
    const float texel = upper - 1 - first + fraction;
    return ExpCoefficientsLookupTable.SampleLevel(LinearClamp, (texel + 0.5) / ExpTableTexels, 0);
}

// The share of a light (unit direction toward it, its zonal vector) that the blockers let
// through: exp(F) ~ scale (a + b F^) integrated against the light turned toward its direction,
// over the light's own integral.
float LightVisibility(float4 logSum[4], float scale, float2 ab, float3 direction, float4 zh)
{
    float4 basis[4], zonal[4];
    ScaledBasis(direction, basis);
    SpreadZH(zh, zonal);
    float along = 0;
    for (int k = 0; k < 4; ++k)
        along += dot(logSum[k], zonal[k] * basis[k]);
    return saturate(scale * (ab.x + ab.y * along / (max(zh.x, 0.000001) * SqrtFourPi)));
}

// Visibility of four cap lights (unit directions toward them, their zonal vectors) and of the
// ambient light about the normal past the sphere blockers, by exponentiating the sum of the
// blockers' log visibilities in the spherical-harmonic sense: exp(F) ~ exp(F_0 / sqrt(4 pi))
// (a + b F^) with the coefficients of a single blocker of the same log magnitude, integrated
// against each light.
float4 SoftVisibility(float3 position, float3 normal, float3 toLight[4], float4 lightZH[4], out float ambient)
{
    float4 logSum[4] = {float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0)};
    const int count = min(NumSpheres, MaxSpheres);
    for (int s = 0; s < count; ++s)
    {
        const float3 offset = Spheres[s].xyz - position;
        const float dist = length(offset);
        const float radius = Spheres[s].w;
        // A blocker seen under less than MinBlockerSine takes at most about one percent of a light.
        if (radius < MinBlockerSine * dist)
            continue;
        // A point inside a blocker sees it fill half of its sky.
        const float angle = dist > radius ? asin(radius / dist) : HalfPi;
        float4 basis[4], zonal[4];
        ScaledBasis(offset / max(dist, 0.000001), basis);
        SpreadZH(ZHLookup(ZHBlockerLookupTable, angle), zonal);
        for (int k = 0; k < 4; ++k)
            logSum[k] += zonal[k] * basis[k];
    }
    const float dc = logSum[0].x;
    logSum[0].x = 0;
    const float t = dot(logSum[0], logSum[0]) + dot(logSum[1], logSum[1]) + dot(logSum[2], logSum[2]) +
                    dot(logSum[3], logSum[3]);
    const float2 ab = t > 0 ? ExpCoefficients(t) : float2(1, 1);
    const float scale = exp(dc / SqrtFourPi);

    float4 visibility;
    for (int l = 0; l < 4; ++l)
        visibility[l] = LightVisibility(logSum, scale, ab, toLight[l], lightZH[l]);
    ambient = LightVisibility(logSum, scale, ab, normal, AmbientLobeZH);
    return visibility;
}

// ---------------------------------------------------------------------------------------------
// Pixel stage

float3 SurfaceNormal(SurfaceVertex i, bool textured, inout float2 uv)
{
    float3 normal = normalize(i.Normal);
    if (textured && bParallaxMapping)
    {
        const float3 tangent = normalize(i.Tangent);
        const float3 binormal = normalize(i.Binormal);
        const float3 toEye = normalize(CameraPos - i.WorldPosition);
        const float height = NormalMap.Sample(LinearWrap, uv).a;
        uv += (height * ParallaxScale - ParallaxBias) * float2(dot(toEye, tangent), dot(toEye, binormal));
        const float3 m = NormalMap.Sample(LinearWrap, uv).xyz * 2 - 1;
        normal = normalize(m.x * tangent + m.y * binormal + m.z * normal);
    }
    return normal;
}

float4 Shade(SurfaceVertex i, bool textured, int model, bool shadowMap)
{
    float2 uv = i.TexCoord;
    const float3 normal = SurfaceNormal(i, textured, uv);
    const float4 texel = textured ? Texture.Sample(LinearWrap, uv) : float4(1, 1, 1, 1);
    const float3 albedo = DiffuseColor.rgb * texel.rgb;
    const float3 toEye = normalize(CameraPos - i.WorldPosition);
    const int lights = clamp(NumLights, 0, MaxLights);

    // Up to three directional lights, then the "SHLight" point.
    float3 toLight[4];
    float3 color[4];
    for (int l = 0; l < MaxLights; ++l)
    {
        // A slot without a light may hold no direction at all: it gets a harmless one.
        toLight[l] = l < lights ? -normalize(LightDir[l].xyz) : float3(0, 1, 0);
        color[l] = l < lights ? LightColor[l].rgb : float3(0, 0, 0);
    }
    const float3 toSH = SHLight - i.WorldPosition;
    const float shDistance = max(length(toSH), 0.000001);
    toLight[3] = toSH / shDistance;
    color[3] = model == SHDiffuse ? SHLightColor : float3(0, 0, 0);

    float4 visibility = float4(1, 1, 1, 1);
    float ambient = 1;
    if (shadowMap)
        visibility.x = MapVisibility(i.WorldPosition, i.ViewDepth);
    if (model == SHDiffuse)
    {
        // The directional lights are caps of one size: one table read serves all three.
        const float4 directionalZH = ZHLookup(ZHLightLookupTable, DirectionalLightAngle);
        const float pointAngle = clamp(atan(SHLightRadius / shDistance), MinLightAngle, HalfPi);
        float4 lightZH[4] = {directionalZH, directionalZH, directionalZH, ZHLookup(ZHLightLookupTable, pointAngle)};
        visibility *= SoftVisibility(i.WorldPosition, normal, toLight, lightZH, ambient);
    }

    float3 result = AmbientColor.rgb * texel.rgb * ambient + EmissiveColor.rgb;
    for (int j = 0; j < 4; ++j)
    {
        const float lambert = saturate(dot(normal, toLight[j]));
        const float3 light = color[j] * visibility[j];
        result += light * albedo * lambert;
        if (model == Specular && lambert > 0)
        {
            const float3 halfway = normalize(toLight[j] + toEye);
            result += light * SpecularColor.rgb * pow(max(dot(normal, halfway), 0.000001), Shininess);
        }
    }
    return float4(result, Opacity * texel.a);
}

float4 PSDiffuse_NoTexture(SurfaceVertex i) : SV_Target { return Shade(i, false, Diffuse, false); }
float4 PSDiffuse_NoTextureShadowMap(SurfaceVertex i) : SV_Target { return Shade(i, false, Diffuse, true); }
float4 PSSpecular_NoTexture(SurfaceVertex i) : SV_Target { return Shade(i, false, Specular, false); }
float4 PSSpecular_NoTextureShadowMap(SurfaceVertex i) : SV_Target { return Shade(i, false, Specular, true); }
float4 PSSHDiffuse_NoTexture(SurfaceVertex i) : SV_Target { return Shade(i, false, SHDiffuse, false); }
float4 PSDiffuse(SurfaceVertex i) : SV_Target { return Shade(i, true, Diffuse, false); }
float4 PSDiffuseShadowMap(SurfaceVertex i) : SV_Target { return Shade(i, true, Diffuse, true); }
float4 PSSpecular(SurfaceVertex i) : SV_Target { return Shade(i, true, Specular, false); }
float4 PSSpecularShadowMap(SurfaceVertex i) : SV_Target { return Shade(i, true, Specular, true); }
float4 PSSHDiffuse(SurfaceVertex i) : SV_Target { return Shade(i, true, SHDiffuse, false); }

// ---------------------------------------------------------------------------------------------
// Techniques: pass 0 of each is what the materials apply, opaque.

#define SURFACE_TECHNIQUE(name, vertexShader, pixelShader)                    \
    technique10 name                                                          \
    {                                                                         \
        pass P0                                                               \
        {                                                                     \
            SetVertexShader(CompileShader(vs_4_0, vertexShader()));           \
            SetGeometryShader(NULL);                                          \
            SetPixelShader(CompileShader(ps_4_0, pixelShader()));             \
            SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);        \
        }                                                                     \
    }

SURFACE_TECHNIQUE(Depth, VSDepth, PSDepth)
SURFACE_TECHNIQUE(RenderDiffuse_NoTexture, VSColor, PSDiffuse_NoTexture)
SURFACE_TECHNIQUE(RenderDiffuse_NoTextureShadowMap, VSColor, PSDiffuse_NoTextureShadowMap)
SURFACE_TECHNIQUE(RenderDiffuse_NoTexture_Skin, VSColorSkin, PSDiffuse_NoTexture)
SURFACE_TECHNIQUE(RenderDiffuse_NoTexture_SkinShadowMap, VSColorSkin, PSDiffuse_NoTextureShadowMap)
SURFACE_TECHNIQUE(RenderSpecular_NoTexture, VSColor, PSSpecular_NoTexture)
SURFACE_TECHNIQUE(RenderSpecular_NoTextureShadowMap, VSColor, PSSpecular_NoTextureShadowMap)
SURFACE_TECHNIQUE(RenderSpecular_NoTexture_Skin, VSColorSkin, PSSpecular_NoTexture)
SURFACE_TECHNIQUE(RenderSpecular_NoTexture_SkinShadowMap, VSColorSkin, PSSpecular_NoTextureShadowMap)
SURFACE_TECHNIQUE(RenderSHDiffuse_NoTexture, VSColor, PSSHDiffuse_NoTexture)
SURFACE_TECHNIQUE(RenderSHDiffuse_NoTexture_Skin, VSColorSkin, PSSHDiffuse_NoTexture)
SURFACE_TECHNIQUE(RenderDiffuse, VSTexture, PSDiffuse)
SURFACE_TECHNIQUE(RenderDiffuseShadowMap, VSTexture, PSDiffuseShadowMap)
SURFACE_TECHNIQUE(RenderDiffuse_Skin, VSTextureSkin, PSDiffuse)
SURFACE_TECHNIQUE(RenderDiffuse_SkinShadowMap, VSTextureSkin, PSDiffuseShadowMap)
SURFACE_TECHNIQUE(RenderSpecular, VSTexture, PSSpecular)
SURFACE_TECHNIQUE(RenderSpecularShadowMap, VSTexture, PSSpecularShadowMap)
SURFACE_TECHNIQUE(RenderSpecular_Skin, VSTextureSkin, PSSpecular)
SURFACE_TECHNIQUE(RenderSpecular_SkinShadowMap, VSTextureSkin, PSSpecularShadowMap)
SURFACE_TECHNIQUE(RenderSHDiffuse, VSTexture, PSSHDiffuse)
SURFACE_TECHNIQUE(RenderSHDiffuse_Skin, VSTextureSkin, PSSHDiffuse)
