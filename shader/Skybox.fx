// The night sky: the faces of a box around the camera's world, each drawn with its own image.
// The sky lies behind everything: its depth is put just inside the far plane, it neither tests
// nor writes depth, and it is drawn first, so whatever follows covers it. Culling is off so the
// mirrored faces of the reflection pass are drawn as well. Only the rows within the scissor rect
// are drawn: the model leaves out those no one sees.

#include "States.fxh"

Texture2D Texture;
float4x4 World;
float4x4 WorldViewProjection;

// Depth of the sky as a fraction of w: the far plane, minus a margin for rounding.
static const float FarDepth = 0.99999;

RasterizerState SkyRows { FillMode = SOLID; CullMode = NONE; DepthClipEnable = TRUE; ScissorEnable = TRUE; };

struct SkyVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

SkyVertex SkyVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    SkyVertex o;
    o.pos = mul(float4(position, 1), WorldViewProjection);
    // On the far plane wherever the corners lie, so no corner beyond it is clipped away.
    o.pos.z = o.pos.w * FarDepth;
    o.uv = uv;
    return o;
}

float4 SkyPS(SkyVertex input) : SV_Target
{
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
        SetRasterizerState(SkyRows);
    }
}
