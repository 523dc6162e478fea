// The sea: a ring mesh around the origin whose vertex y carries the ring index. The surface is
// lifted from a looping animation of height maps (a 2D array, two neighbouring frames blended
// by WaveTextureOffset), its normals from the same frames' packed neighbours, and shaded from the reflection and refraction targets the scene graph
// renders before the main pass, mixed by a Fresnel term, with the lights' specular glints.
// The pass sets its own blend, depth and rasterizer states so no other model's states decide how
// the sea is drawn.

#include "States.fxh"

float4x4 World;
float4x4 WorldViewProjection;
float4 CameraPos;
float4 LightDir[3];     // direction the light travels
float4 LightColor[3];
int NumLights;

float4 AmbientColor;
float4 DiffuseColor;
float4 SpecularColor;
float4 EmissiveColor;
float Shininess;
float Opacity;

float WaveTextureOffset;   // weight of the second frame
int WaveTextureSlide1;     // first frame 0..15
int WaveTextureSlide2;     // second frame 0..15
Texture2DArray WaveTexture;
// Slice k: frame k's height (r) with its neighbours one texel on along u (g) and along v (b).
// Filtered at a point, the three channels are the frame's filtered heights there and one texel
// on, so one fetch serves what took three.
Texture2DArray WaveNeighbourTexture;
// Five values of a fixed Gaussian draw: each turns and stretches one layer of the height field,
// so the layers do not repeat the tile of the frames in step.
float GaussianNoise[5];
// x: height-map tiles per world unit; y: sea level; z: crest-to-trough height of a full-range
// height map; w: unused.
float4 DMParameters;
float4x4 ReflectionMatrix; // clip space to the targets' texture coordinates
Texture2D ReflectionTexture;
Texture2D RefractionTexture;

static const float Pi = 3.14159265;
// Rings from this index outwards flatten towards the horizon, where the wide far rings could only
// alias the waves; their detail comes from the normals.
static const float FlatRingStart = 170.0;
static const float FlatRingEnd = 240.0;
// How far the surface normal bends the look-up into the targets (OceanModel::Distortion, which
// bounds the reflection rows the sky draws, holds the same).
static const float Distortion = 0.025;
// The height differences one texel along u and along v of the blended frames.
float2 FrameSlope(float2 uv)
{
    const float3 a = WaveNeighbourTexture.SampleLevel(LinearWrap, float3(uv, WaveTextureSlide1), 0).rgb;
    const float3 b = WaveNeighbourTexture.SampleLevel(LinearWrap, float3(uv, WaveTextureSlide2), 0).rgb;
    const float3 h = lerp(a, b, WaveTextureOffset) - 0.5;
    return float2(h.y - h.x, h.z - h.x);
}

float FrameHeight(float2 uv)
{
    const float a = WaveTexture.SampleLevel(LinearWrap, float3(uv, WaveTextureSlide1), 0).r;
    const float b = WaveTexture.SampleLevel(LinearWrap, float3(uv, WaveTextureSlide2), 0).r;
    return lerp(a, b, WaveTextureOffset) - 0.5;
}

// Texture coordinates of layer k of the height field: turned and scaled by its noise value.
float2 LayerUV(float2 xz, int k)
{
    const float angle = Pi * GaussianNoise[k];
    const float scale = DMParameters.x * (1.0 + 2.5 * k) * (1.0 + 0.25 * abs(GaussianNoise[k]));
    const float2 r = float2(cos(angle), sin(angle));
    return float2(dot(xz, r), dot(xz, float2(-r.y, r.x))) * scale;
}

static const float LayerWeight[3] = { 1.0, 0.35, 0.15 };

float SurfaceHeight(float2 xz)
{
    return (FrameHeight(LayerUV(xz, 0)) + LayerWeight[1] * FrameHeight(LayerUV(xz, 1))) * DMParameters.z * 0.5;
}

// The slope of the height field (dh/dx, dh/dz) in world units, the finer layers included.
float2 SurfaceSlope(float2 xz)
{
    // The slope's step is one texel of the frames.
    float texels, unused, slices;
    WaveNeighbourTexture.GetDimensions(texels, unused, slices);
    float2 slope = 0;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        const float2 d = FrameSlope(LayerUV(xz, k));
        // Back from layer texture space to world xz: the layer's turn and scale.
        const float angle = Pi * GaussianNoise[k];
        const float scale = DMParameters.x * (1.0 + 2.5 * k) * (1.0 + 0.25 * abs(GaussianNoise[k]));
        const float2 r = float2(cos(angle), sin(angle));
        const float2 duv = d * texels * scale;
        slope += LayerWeight[k] * float2(duv.x * r.x - duv.y * r.y, duv.x * r.y + duv.y * r.x);
    }
    return slope * DMParameters.z * 0.5;
}

struct OceanVertex
{
    float4 pos : SV_Position;
    float3 world : TEXCOORD0;
    float4 clip : TEXCOORD1;
    float fade : TEXCOORD2;
};

OceanVertex OceanVS(float3 position : POSITION)
{
    OceanVertex o;
    const float ring = position.y;
    const float fade = saturate((ring - FlatRingStart) / (FlatRingEnd - FlatRingStart));
    float3 p = float3(position.x, DMParameters.y, position.z);
    p.y += SurfaceHeight(p.xz) * (1.0 - fade);
    o.world = mul(float4(p, 1), World).xyz;
    o.pos = mul(float4(p, 1), WorldViewProjection);
    o.clip = o.pos;
    o.fade = fade;
    return o;
}

float4 OceanPS(OceanVertex input) : SV_Target
{
    const float2 slope = SurfaceSlope(input.world.xz) * (1.0 - 0.7 * input.fade);
    const float3 n = normalize(float3(-slope.x, 1.0, -slope.y));
    const float3 v = normalize(CameraPos.xyz - input.world);

    const float4 t = mul(input.clip, ReflectionMatrix);
    const float2 uv = t.xy / t.w + n.xz * Distortion;
    const float3 reflection = ReflectionTexture.SampleLevel(LinearClamp, uv, 0).rgb;
    // What lies below the surface, seen through water tinted by the sea's own colour.
    const float3 refraction = lerp(RefractionTexture.SampleLevel(LinearClamp, uv, 0).rgb, DiffuseColor.rgb, Opacity);

    const float cosine = saturate(dot(n, v));
    const float fresnel = 0.02 + 0.98 * pow(1.0 - cosine, 5.0);
    float3 colour = lerp(refraction, reflection, fresnel) + AmbientColor.rgb * 0.1 + EmissiveColor.rgb;

    for (int i = 0; i < min(NumLights, 3); ++i)
    {
        const float3 l = -normalize(LightDir[i].xyz);
        const float3 h = normalize(l + v);
        colour += SpecularColor.rgb * LightColor[i].rgb * pow(saturate(dot(n, h)), Shininess * 16.0) * fresnel;
    }
    return float4(colour, 1.0);
}

technique10 Render
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, OceanVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, OceanPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthOn, 0);
        SetRasterizerState(CullBack);
    }
}
