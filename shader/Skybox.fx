// The night sky: the faces of a box around the camera's world, each drawn with its own image.
// The sky lies behind everything: its depth is put just inside the far plane, it neither tests
// nor writes depth, and it is drawn first, so whatever follows covers it. Culling is off so the
// mirrored faces of the reflection pass are drawn as well.

#include "States.fxh"

Texture2D Texture;
float4x4 World;
float4x4 WorldViewProjection;
// Rows of the target above this one are left as they are: in the reflection pass, those no
// reader of the target looks at.
float FirstRow;
// Pixels the sea drawn after the sky surely covers are left as they are: x = 1 to leave them,
// y the height of a plane below every wave, z the squared distance from the sea's centre and w
// the distance from the eye within which a ray's meeting with that plane must lie.
float4 SeaCover;
float4 CameraPos;

// Depth of the sky as a fraction of w: the far plane, minus a margin for rounding.
static const float FarDepth = 0.99999;

struct SkyVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float3 world : TEXCOORD1;
};

SkyVertex SkyVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    SkyVertex o;
    o.pos = mul(float4(position, 1), WorldViewProjection);
    // On the far plane wherever the corners lie, so no corner beyond it is clipped away.
    o.pos.z = o.pos.w * FarDepth;
    o.uv = uv;
    o.world = mul(float4(position, 1), World).xyz;
    return o;
}

float4 SkyPS(SkyVertex input) : SV_Target
{
    if (input.pos.y < FirstRow)
        discard;
    // A ray that reaches the plane below every wave near enough has met the sea's surface from
    // above on its way there, so the sea or something in front of it covers this pixel.
    const float3 ray = input.world - CameraPos.xyz;
    if (SeaCover.x > 0 && ray.y < 0)
    {
        const float t = (SeaCover.y - CameraPos.y) / ray.y;
        const float2 meet = CameraPos.xz + t * ray.xz;
        if (dot(meet, meet) < SeaCover.z && t * length(ray) < SeaCover.w)
            discard;
    }
    return float4(Texture.Sample(LinearClamp, input.uv).rgb, 1.0);
}

technique10 Render
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, SkyVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, SkyPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
}
