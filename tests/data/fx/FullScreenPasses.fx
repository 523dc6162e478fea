// Benchmark fixture: an effect shaped like the engine's full-screen pass file (twelve
// techniques of one or two passes, blurs, luminance chain, tone mapping, blended overlay).
#include "FullScreenCommon.fxh"

Texture2D SourceTexture;
Texture2DArray SourceTextureArray;
Texture2D<uint> SourceTextureUint;
Texture2D Luminance1x1Texture;
Texture2D BlurTexture;
float4 SourceSize;
float4 BlurDimension;
int BlurSamples;
int GaussianBlurSamples;
float GaussianBlurWeights[11];
float4 GaussianBlurDimension;
float TimeSinceLastFrame;
float Exposure;
float BlurWeight;
float LuminanceMaxAdaption;
float BlendFactor;

SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AlphaBlend { BlendEnable[0] = TRUE; SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; BlendOp = ADD;
                        SrcBlendAlpha = ONE; DestBlendAlpha = ZERO; BlendOpAlpha = ADD; RenderTargetWriteMask[0] = 0x0F; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState FullScreen { CullMode = NONE; ScissorEnable = TRUE; };

float4 PSConst(FullScreenVertex i) : SV_Target { return float4(0, 0, 0, 1); }

float4 PSBoxBlur(FullScreenVertex i) : SV_Target
{
    float2 size; SourceTexture.GetDimensions(size.x, size.y);
    float4 sum = 0;
    int half = BlurSamples / 2;
    for (int k = -half; k <= half; ++k)
        sum += SourceTexture.SampleLevel(PointClamp, i.uv + BlurDimension.xy * k / size, 0);
    return sum / (2 * half + 1);
}

float4 PSBoxBlurArray(FullScreenVertex i) : SV_Target
{
    float w, h, slices, levels;
    SourceTextureArray.GetDimensions(0, w, h, slices, levels);
    float4 sum = 0;
    int half = BlurSamples / 2;
    for (int k = -half; k <= half; ++k)
        sum += SourceTextureArray.SampleLevel(LinearClamp, float3(i.uv + BlurDimension.xy * k / float2(w, h), 0), 0);
    return sum / (2 * half + 1);
}

float4 PSDownscale(FullScreenVertex i) : SV_Target
{
    float2 size; SourceTexture.GetDimensions(size.x, size.y);
    float2 texel = 1.0 / size;
    float4 sum = SourceTexture.Sample(LinearClamp, i.uv + texel * float2(-0.5, -0.5));
    sum += SourceTexture.Sample(LinearClamp, i.uv + texel * float2(0.5, -0.5));
    sum += SourceTexture.Sample(LinearClamp, i.uv + texel * float2(-0.5, 0.5));
    sum += SourceTexture.Sample(LinearClamp, i.uv + texel * float2(0.5, 0.5));
    return sum * 0.25;
}

float4 PSGaussianBlur(FullScreenVertex i) : SV_Target
{
    float2 size; SourceTexture.GetDimensions(size.x, size.y);
    float4 sum = 0;
    int half = min(GaussianBlurSamples, 11) / 2;
    for (int k = -half; k <= half; ++k)
        sum += GaussianBlurWeights[k + half] * SourceTexture.Sample(LinearClamp, i.uv + GaussianBlurDimension.xy * k / size);
    return sum;
}

float4 PSBrightPass(FullScreenVertex i) : SV_Target
{
    float4 c = SourceTexture.Sample(PointClamp, i.uv);
    return max(c - 1.5, 0);
}

float4 PSLuminanceLog(FullScreenVertex i) : SV_Target
{
    float2 size; SourceTexture.GetDimensions(size.x, size.y);
    float sum = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            float3 c = SourceTexture.Sample(LinearClamp, i.uv + (float2(x, y) - 1) / SourceSize.xy * 0.33).rgb;
            sum += SafeLog(Luminance(c));
        }
    return sum / 9;
}

float4 PSLuminance(FullScreenVertex i) : SV_Target
{
    float2 size; SourceTexture.GetDimensions(size.x, size.y);
    float sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += SourceTexture.Load(int3(int2(i.pos.xy) * 4 + int2(x, y), 0)).r;
    return sum / 16;
}

float4 PSLuminanceExp(FullScreenVertex i) : SV_Target { return Finite(exp(SourceTexture.Load(int3(0, 0, 0)).r)); }

float4 PSAdaption(FullScreenVertex i) : SV_Target
{
    float adapted = SourceTexture.Load(int3(0, 0, 0)).r;
    float current = Luminance1x1Texture.Load(int3(0, 0, 0)).r;
    return Finite(adapted + (current - adapted) * (1 - exp(-TimeSinceLastFrame * LuminanceMaxAdaption)));
}

float4 PSToneMapping(FullScreenVertex i) : SV_Target
{
    float3 c = SourceTexture.Sample(PointClamp, i.uv).rgb + BlurWeight * BlurTexture.Sample(LinearClamp, i.uv).rgb;
    float lum = max(Luminance1x1Texture.Load(int3(0, 0, 0)).r, 1e-4);
    c *= Exposure / lum;
    return float4(c / (1 + c), 1);
}

float4 PSBlend(FullScreenVertex i) : SV_Target
{
    float4 c = SourceTexture.Sample(LinearClamp, i.uv);
    return float4(c.rgb, c.a * BlendFactor) + SourceTextureUint.Load(int3(0, 0, 0)).r * 0;
}


technique10 Const { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSConst())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 BoxBlur { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSBoxBlur())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 BoxBlurArray { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSBoxBlurArray())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 Downscale { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSDownscale())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 GaussianBlur { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSGaussianBlur())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 BrightPassFilter { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSBrightPass())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 LuminanceDownscaleLog { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSLuminanceLog())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 LuminanceDownscale { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSLuminance())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 LuminanceDownscaleExp { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSLuminanceExp())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 LuminanceAdaption { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSAdaption())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 ToneMapping { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSToneMapping())); SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
technique10 BlendTextureTechnique { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFullScreen())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, PSBlend())); SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    SetDepthStencilState(NoDepth, 0); SetRasterizerState(FullScreen); } }
