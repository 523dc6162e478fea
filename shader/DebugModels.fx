// Solid debug spheres: a unit sphere scaled and placed by "World", drawn in one flat colour
// over the scene with the camera of the last shared-variable broadcast.

float4x4 World;
float4x4 View;
float4x4 Projection;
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
    }
}
