// Voxelising a closed mesh by stencil counting. Transform draws the mesh once per depth slice,
// with the slice's near plane clipping away what lies before it, into the slice's tile of a
// depth-stencil atlas: every surface beyond the plane inverts the stencil, so an odd count (bit 0
// set) marks a point inside the mesh. WriteBack routes one quad per slice to its layer of the 3D
// target and stores 1 inside and 0 outside.

#include "States.fxh"

float4x4 WorldViewProjection;
Texture2D<uint2> StencilBufferFlat3DTex; // the stencil is in green

// No depth test (the atlas depth is cleared to 0); both faces invert the stencil, whatever
// their winding, so the count's parity does not depend on how the mesh is wound.
DepthStencilState CountSurfaces
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
    StencilEnable = TRUE;
    StencilReadMask = 0xFF;
    StencilWriteMask = 0xFF;
    FrontFaceStencilFunc = ALWAYS;
    FrontFaceStencilPass = INVERT;
    FrontFaceStencilFail = KEEP;
    FrontFaceStencilDepthFail = KEEP;
    BackFaceStencilFunc = ALWAYS;
    BackFaceStencilPass = INVERT;
    BackFaceStencilFail = KEEP;
    BackFaceStencilDepthFail = KEEP;
};
// The near plane is the slice: depth clipping must stay on. The scissor keeps each slice in its tile.
RasterizerState BothFacesInTile { FillMode = SOLID; CullMode = NONE; ScissorEnable = TRUE; DepthClipEnable = TRUE; };

float4 VSTransform(float3 position : Position) : SV_Position
{
    return mul(float4(position, 1), WorldViewProjection);
}

float4 PSTransform(float4 pos : SV_Position) : SV_Target
{
    return 0;
}

struct SliceVertex
{
    float4 pos : POSITION;
    float3 tc : TEXCOORD0;
};

struct LayerVertex
{
    float4 pos : SV_Position;
    float3 tc : TEXCOORD0;
    uint slice : SV_RenderTargetArrayIndex;
};

SliceVertex VSWriteBack(float3 position : Position, float3 tc : Texcoord)
{
    SliceVertex o;
    o.pos = float4(position, 1);
    o.tc = tc;
    return o;
}

[maxvertexcount(3)]
void GSWriteBack(triangle SliceVertex input[3], inout TriangleStream<LayerVertex> stream)
{
    for (int v = 0; v < 3; ++v)
    {
        LayerVertex o;
        o.pos = input[v].pos;
        o.tc = input[v].tc;
        o.slice = (uint)input[v].tc.z;
        stream.Append(o);
    }
    stream.RestartStrip();
}

float4 PSWriteBack(LayerVertex i) : SV_Target
{
    uint count = StencilBufferFlat3DTex.Load(int3(i.tc.xy, 0)).g;
    return (count & 1) ? 1 : 0;
}

technique10 Transform
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSTransform()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSTransform()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(CountSurfaces, 0);
        SetRasterizerState(BothFacesInTile);
    }
}

technique10 WriteBack
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSWriteBack()));
        SetGeometryShader(CompileShader(gs_4_0, GSWriteBack()));
        SetPixelShader(CompileShader(ps_4_0, PSWriteBack()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(CullNone);
    }
}
