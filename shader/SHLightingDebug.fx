// Shows a spherical-harmonics function (order 4, y as the polar axis) as a polar plot: each
// vertex of a unit sphere moves to the function's magnitude in its direction, positive values
// drawn green and negative ones red.

#include "States.fxh"
#include "SceneVariables.fxh"

float4 shCoeffs[4]; // coefficients 0..15, four per vector

struct DebugFunctionVertex
{
    float4 position : SV_POSITION;
    float value : TEXCOORD0;
};

float EvaluateSH(float3 d)
{
    const float x = d.x, y = d.y, z = d.z;
    const float4 band01 = float4(0.282095f, -0.488603f * z, 0.488603f * y, -0.488603f * x);
    const float4 band2a = float4(1.092548f * x * z, -1.092548f * y * z, 0.315392f * (3.0f * y * y - 1.0f),
                                 -1.092548f * x * y);
    const float4 band2b3a = float4(0.546274f * (x * x - z * z), -0.590044f * z * (3.0f * x * x - z * z),
                                   2.890611f * x * y * z, -0.457046f * z * (5.0f * y * y - 1.0f));
    const float4 band3b = float4(0.373176f * y * (5.0f * y * y - 3.0f), -0.457046f * x * (5.0f * y * y - 1.0f),
                                 1.445306f * y * (x * x - z * z), -0.590044f * x * (x * x - 3.0f * z * z));
    return dot(shCoeffs[0], band01) + dot(shCoeffs[1], band2a) + dot(shCoeffs[2], band2b3a) +
           dot(shCoeffs[3], band3b);
}

DebugFunctionVertex DebugFunctionVS(float3 position : POSITION)
{
    DebugFunctionVertex output;
    const float3 direction = normalize(position);
    output.value = EvaluateSH(direction);
    const float4 world = mul(float4(direction * abs(output.value), 1.0f), World);
    output.position = mul(mul(world, View), Projection);
    return output;
}

float4 DebugFunctionPS(DebugFunctionVertex input) : SV_Target
{
    return input.value >= 0.0f ? float4(0.2f, 0.9f, 0.2f, 1.0f) : float4(0.9f, 0.2f, 0.2f, 1.0f);
}

technique10 RenderDebugFunction
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, DebugFunctionVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, DebugFunctionPS()));
    }
}
