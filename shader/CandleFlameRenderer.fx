// Candle flames: one camera-facing quad per flame at the translation in "World", showing a blend
// of two frames of the flame animation. The frames are stored as plain 8-bit colour, so they are
// taken to linear light here; the flame glows above 1 in the HDR target.
// The pass sets its own blend, depth and rasterizer states: alpha blending over the scene, depth
// tested but not written (flames do not hide each other), no culling.

#include "States.fxh"
#include "SceneVariables.fxh"

Texture2DArray txFlames;
float blendVal;     // weight of the second frame
float tex1;         // first frame, a whole number 0..19
float tex2;         // second frame

// Half width and half height of the sprite in world units. The wick sits 12 % up the frame, so
// with these sizes it lies 8 units below the flame's position.
static const float2 FlameHalfSize = float2(5.25, 10.5);
static const float FlameIntensity = 3.0;

// Colour blended by the flame's alpha; the target's alpha stays as it was.
BlendState AlphaBlendingKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ZERO;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
    RenderTargetWriteMask[0] = 0x0F;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; StencilEnable = FALSE; };

struct FlameVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

// The quad's corners are laid out in view space around the flame's position, so the sprite always
// faces the camera and stays upright on the screen.
FlameVertex FlameVS(float3 corner : POSITION)
{
    FlameVertex o;
    const float4 centre = mul(float4(0, 0, 0, 1), World);
    float4 viewPos = mul(centre, View);
    viewPos.xy += corner.xy * FlameHalfSize;
    o.pos = mul(viewPos, Projection);
    o.uv = float2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
    return o;
}

float4 FlamePS(FlameVertex input) : SV_Target
{
    const float4 a = txFlames.Sample(LinearClamp, float3(input.uv, round(tex1)));
    const float4 b = txFlames.Sample(LinearClamp, float3(input.uv, round(tex2)));
    const float4 frame = lerp(a, b, saturate(blendVal));
    return float4(pow(saturate(frame.rgb), 2.2) * FlameIntensity, frame.a);
}

technique10 Render
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, FlameVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, FlamePS()));
        SetBlendState(AlphaBlendingKeepAlpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(CullNone);
    }
}
