// Solid debug spheres: a unit sphere scaled and placed by "World", drawn in one flat colour
// over the scene with the camera of the last shared-variable broadcast. The pass sets every
// state it depends on, those of the scene's main pass (opaque, depth-tested against the scene,
// back faces culled), so the spheres look the same whichever model drew last (a volume cast
// leaves depth testing off).

float4x4 World;
float4x4 View;
float4x4 Projection;
float4 Color;

BlendState NoBlending { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0x0F; };
DepthStencilState DepthOn { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; StencilEnable = FALSE; };
RasterizerState SolidBack { FillMode = SOLID; CullMode = BACK; FrontCounterClockwise = FALSE; DepthClipEnable = TRUE; };

struct DebugVertex
{
    float4 position : SV_POSITION;
};

DebugVertex DebugSphereVS(float3 position : POSITION)
{
    DebugVertex output;
    const float4 world = mul(float4(position, 1.0f), World);
    output.position = mul(mul(world, View), Projection);
    return output;
}

float4 DebugSpherePS(DebugVertex input) : SV_Target
{
    return Color;
}

technique10 RenderDebugSphere
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, DebugSphereVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, DebugSpherePS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthOn, 0);
        SetRasterizerState(SolidBack);
    }
}
