// Solid debug spheres: a unit sphere scaled and placed by "World", drawn in one flat colour
// over the scene with the camera of the last shared-variable broadcast. The pass sets every
// state it depends on, those of the scene's main pass (opaque, depth-tested against the scene,
// back faces culled), so the spheres look the same whichever model drew last (a volume cast
// leaves depth testing off).

#include "States.fxh"
#include "SceneVariables.fxh"

float4 Color;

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
        SetRasterizerState(CullBack);
    }
}
