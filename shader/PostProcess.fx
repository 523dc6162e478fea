// Full-screen passes: blurs, downscaling, the luminance chain with its adaptation, tone mapping
// and the blended overlay. Every pass draws one triangle made from the vertex index alone and
// sets every state it depends on, so that no state of the scene leaks into it.

#include "States.fxh"

Texture2D SourceTexture;
Texture2DArray SourceTextureArray;
Texture2D<uint> SourceTextureUint;
float4 SourceSize;              // size of the pass, i.e. of the target written
Texture2D Luminance1x1Texture;
Texture2D BlurTexture;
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

BlendState AlphaBlending
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
    RenderTargetWriteMask[0] = 0x0F;
};
RasterizerState FullScreen { FillMode = SOLID; CullMode = NONE; ScissorEnable = TRUE; DepthClipEnable = TRUE; };

// Luminance below this adds nothing to the logarithmic average (log of 0 is not finite).
static const float LuminanceDelta = 0.0001;
// Pixels brighter than this feed the bloom when the bright pass is on.
static const float BrightThreshold = 1.0;
// Rate (per second) at which the adapted luminance follows the measured one.
static const float AdaptionRate = 1.5;

struct FullScreenVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

// Vertices 0, 1, 2 at (-1, 1), (3, 1), (-1, -3): one triangle over the whole viewport, with
// texture coordinates running from the top-left corner as the targets store their rows.
FullScreenVertex VSFullScreen(uint id : SV_VertexID)
{
    FullScreenVertex o;
    float2 corner = float2((id << 1) & 2, id & 2);
    o.pos = float4(corner * float2(2, -2) + float2(-1, 1), 0, 1);
    o.uv = corner;
    return o;
}

float Luminance(float3 color)
{
    return dot(color, float3(0.2126, 0.7152, 0.0722));
}

// A measured value that is usable: not a NaN, not infinite, not negative; anything else is 0,
// so one broken pixel cannot poison the average and through it every later frame.
float Usable(float value)
{
    return (value >= 0 && value <= 3.0e38) ? value : 0;
}

float2 SourceDimensions()
{
    float2 size;
    SourceTexture.GetDimensions(size.x, size.y);
    return max(size, 1);
}

float2 PassSize()
{
    return max(SourceSize.xy, 1);
}

float4 PSConst(FullScreenVertex i) : SV_Target
{
    return float4(0, 0, 0, 1);
}

// The box the blurs take: BlurSamples texels, 1 to 64.
int BlurTaps()
{
    return clamp(BlurSamples, 1, 64);
}

float4 PSBoxBlur(FullScreenVertex i) : SV_Target
{
    float2 step = BlurDimension.xy / SourceDimensions();
    int taps = BlurTaps();
    float4 sum = 0;
    for (int k = 0; k < taps; ++k)
        sum += SourceTexture.SampleLevel(LinearClamp, i.uv + step * (k - (taps - 1) * 0.5), 0);
    return sum / taps;
}

float4 BoxTap(float2 uv, float2 step, float offset)
{
    return SourceTextureArray.SampleLevel(LinearClamp, float3(uv + step * offset, 0), 0);
}

// The same box as BoxBlur, with half the fetches: an odd box covers whole texels and an even one
// sits between texels, so that its two end texels count half. Between the ends every texel counts
// once, and two neighbours are read with one bilinear fetch halfway between them, which is their
// exact mean; the shadow maps' blurs are up to 64 texels wide, every frame.
float4 PSBoxBlurArray(FullScreenVertex i) : SV_Target
{
    float width, height, slices;
    SourceTextureArray.GetDimensions(width, height, slices);
    float2 step = BlurDimension.xy / max(float2(width, height), 1);
    int taps = BlurTaps();
    int reach = taps / 2;
    if (reach == 0)
        return BoxTap(i.uv, step, 0);
    float ends = (taps % 2 == 1) ? 1.0 : 0.5;
    float4 sum = ends * (BoxTap(i.uv, step, -reach) + BoxTap(i.uv, step, reach));
    // Texels -reach + 1 to reach - 1: an odd count, so pairs and then one alone.
    int k = 1 - reach;
    for (; k < reach - 1; k += 2)
        sum += 2 * BoxTap(i.uv, step, k + 0.5);
    sum += BoxTap(i.uv, step, k);
    return sum / taps;
}

// The same box along x and then y in three passes whose cost hardly grows with the box, for the
// shadow maps' wide blurs: each pixel of the first two passes slides the box over runs of eight
// neighbouring outputs, adding the texels that enter and taking away those that leave; the third
// pass puts the outputs of the second back in place. A pixel slides two paths at once in the
// four channels, each channel taking the same operations in the same order as a path alone:
// - the first pass, two runs of a row (xy: texels 16i to 16i + 7 of row y, zw: the next eight),
//   reading each texel of the row once; its pixel (i, y) writes target p with texels
//   16i + 2p (xy) and 16i + 2p + 1 (zw), two neighbouring columns to a texel;
// - the second pass, one run of two neighbouring columns (xy: column 2x, zw: 2x + 1), read with
//   one fetch; its pixel (x, j) writes rows 8j to 8j + 7 of both, row 8j + k to target k.
struct EightTexels
{
    float4 t0 : SV_Target0;
    float4 t1 : SV_Target1;
    float4 t2 : SV_Target2;
    float4 t3 : SV_Target3;
    float4 t4 : SV_Target4;
    float4 t5 : SV_Target5;
    float4 t6 : SV_Target6;
    float4 t7 : SV_Target7;
};

static const int SlideOutputs = 8;

// Texel `along` of row `row` of SourceTextureArray's slice 0, the edge texels repeating.
float2 RowTexel(int row, int along, int length)
{
    return SourceTextureArray.Load(int4(clamp(along, 0, length - 1), row, 0, 0)).xy;
}

// Texel `along` of the two paths a pixel slides over: of row `path` and eight texels further
// (first pass), or of columns 2 * path and 2 * path + 1 of the first pass's outputs (second).
float4 PathTexel(int path, int along, int length, bool columns)
{
    if (!columns)
        return float4(RowTexel(path, along, length), RowTexel(path, along + SlideOutputs, length));
    along = clamp(along, 0, length - 1);
    return SourceTextureArray.Load(int4(path / SlideOutputs, along, path % SlideOutputs, 0));
}

// Eight box means along both paths from texel `first` on, the box as BoxBlurArray takes it,
// each texel the box passes read once. Moving from x to x + 1 the box adds texel x + reach + 1
// (entering[j]) and takes away texel x - reach (leaving[j - 1]); an even box also adds half of
// entering[j - 1] and takes away half of leaving[j]. The texels that leave first are the first
// of the starting sum as well. The box is `taps` texels wide; `divisor` is the same number from
// the effect's variable, so that no compiler turns a division by a constant into a
// multiplication by its rounded reciprocal.
void SlideBox(int taps, int divisor, int path, int first, int length, bool columns,
              out float4 outputs[SlideOutputs])
{
    int reach = taps / 2;
    float ends = (taps % 2 == 1 || reach == 0) ? 1.0 : 0.5;
    // entering[j]: texel first + reach + j; leaving[j]: texel first - reach + j.
    float4 entering[SlideOutputs];
    float4 leaving[SlideOutputs];
    [unroll] for (int j = 0; j < SlideOutputs; ++j)
    {
        entering[j] = PathTexel(path, first + reach + j, length, columns);
        leaving[j] = PathTexel(path, first - reach + j, length, columns);
    }
    float4 sum = ends * (leaving[0] + entering[0]);
    // Texels first - reach + 1 to first + reach - 1, the first seven of them read already.
    int inner = 2 * reach - 1;
    [unroll] for (int k = 1; k < SlideOutputs; ++k)
    {
        if (k <= inner)
            sum += leaving[k];
    }
    if (columns)
    {
        for (int k = SlideOutputs; k <= inner; ++k)
            sum += PathTexel(path, first - reach + k, length, columns);
    }
    else
    {
        // The second run's texel is the first run's eight texels later: each is read once, kept
        // for eight steps and then added to the first run's sum.
        float2 behind[SlideOutputs];
        [unroll] for (int q = 0; q < SlideOutputs; ++q)
            behind[q] = leaving[q].zw;
        for (int k = SlideOutputs; k <= inner; k += SlideOutputs)
        {
            [unroll] for (int q = 0; q < SlideOutputs; ++q)
            {
                float2 ahead = RowTexel(path, first - reach + SlideOutputs + k + q, length);
                if (k + q <= inner)
                    sum += float4(behind[q], ahead);
                behind[q] = ahead;
            }
        }
    }
    if (reach == 0)
        sum *= 0.5;
    outputs[0] = sum / divisor;
    [unroll] for (int j = 1; j < SlideOutputs; ++j)
    {
        sum += ends * (entering[j] - leaving[j - 1]);
        if (ends < 1.0)
            sum += 0.5 * (entering[j - 1] - leaving[j]);
        outputs[j] = sum / divisor;
    }
}

// SourceSize: the blurred texture's size.
EightTexels SlideRows(int taps, FullScreenVertex i)
{
    int2 p = int2(i.pos.xy);
    float4 outputs[SlideOutputs];
    SlideBox(taps, BlurTaps(), p.y, p.x * 2 * SlideOutputs, int(SourceSize.x), false, outputs);
    EightTexels o;
    o.t0 = float4(outputs[0].xy, outputs[1].xy);
    o.t1 = float4(outputs[2].xy, outputs[3].xy);
    o.t2 = float4(outputs[4].xy, outputs[5].xy);
    o.t3 = float4(outputs[6].xy, outputs[7].xy);
    o.t4 = float4(outputs[0].zw, outputs[1].zw);
    o.t5 = float4(outputs[2].zw, outputs[3].zw);
    o.t6 = float4(outputs[4].zw, outputs[5].zw);
    o.t7 = float4(outputs[6].zw, outputs[7].zw);
    return o;
}

EightTexels SlideColumns(int taps, FullScreenVertex i)
{
    int2 p = int2(i.pos.xy);
    float4 outputs[SlideOutputs];
    SlideBox(taps, BlurTaps(), p.x, p.y * SlideOutputs, int(SourceSize.y), true, outputs);
    EightTexels o;
    o.t0 = outputs[0];
    o.t1 = outputs[1];
    o.t2 = outputs[2];
    o.t3 = outputs[3];
    o.t4 = outputs[4];
    o.t5 = outputs[5];
    o.t6 = outputs[6];
    o.t7 = outputs[7];
    return o;
}

EightTexels PSBoxSlideRows(FullScreenVertex i)
{
    return SlideRows(BlurTaps(), i);
}

EightTexels PSBoxSlideColumns(FullScreenVertex i)
{
    return SlideColumns(BlurTaps(), i);
}

// The same for a box of five texels alone (BlurSamples 5), the shadow maps' usual blur: with
// the box known when the shader is compiled, the texels that both enter and leave within a run
// are fetched once, and the loops unroll.
EightTexels PSBoxSlideRows5(FullScreenVertex i)
{
    return SlideRows(5, i);
}

EightTexels PSBoxSlideColumns5(FullScreenVertex i)
{
    return SlideColumns(5, i);
}

// Texel (x, y) of the blurred texture from the second pass's outputs.
float4 PSBoxSlideGather(FullScreenVertex i) : SV_Target
{
    int2 p = int2(i.pos.xy);
    float4 pair = SourceTextureArray.Load(int4(p.x / 2, p.y / SlideOutputs, p.y % SlideOutputs, 0));
    return float4(p.x % 2 == 0 ? pair.xy : pair.zw, 0, 0);
}

// Four bilinear taps a quarter of a target texel from its centre: exactly the 2x2 source
// texels under it when halving, a 4x4 block when quartering.
float4 DownscaleTaps(float2 uv)
{
    float2 quarter = 0.25 / PassSize();
    float4 sum = SourceTexture.Sample(LinearClamp, uv + float2(-quarter.x, -quarter.y));
    sum += SourceTexture.Sample(LinearClamp, uv + float2(quarter.x, -quarter.y));
    sum += SourceTexture.Sample(LinearClamp, uv + float2(-quarter.x, quarter.y));
    sum += SourceTexture.Sample(LinearClamp, uv + float2(quarter.x, quarter.y));
    return sum * 0.25;
}

float4 PSDownscale(FullScreenVertex i) : SV_Target
{
    return DownscaleTaps(i.uv);
}

// The taps sit at whole texel steps, so the weights are indexed by constants: the loop is
// unrolled for all eleven and each tap outside GaussianBlurSamples is skipped, which adds the
// same terms in the same order as a loop over the samples alone.
float4 PSGaussianBlur(FullScreenVertex i) : SV_Target
{
    float2 step = GaussianBlurDimension.xy / SourceDimensions();
    int half = clamp(GaussianBlurSamples, 1, 11) / 2;
    float4 sum = 0;
    [unroll] for (int k = -5; k <= 5; ++k)
    {
        if (abs(k) <= half)
            sum += GaussianBlurWeights[k + 5] * SourceTexture.Sample(LinearClamp, i.uv + step * k);
    }
    return sum;
}

// The part of a colour above BrightThreshold in luminance, in the colour's hue.
float4 BrightPass(float4 color)
{
    float luminance = Usable(Luminance(color.rgb));
    return float4(color.rgb * (max(luminance - BrightThreshold, 0) / max(luminance, LuminanceDelta)), 1);
}

float4 PSBrightPassFilter(FullScreenVertex i) : SV_Target
{
    return BrightPass(SourceTexture.Sample(PointClamp, i.uv));
}

// The last downscale step and the bright pass in one: target 0 takes the downscaled colour,
// target 1 its bright pass. The bright pass reads the colour as stored (32-bit floats, one
// texel per pixel), so both targets hold what the two passes one after the other write.
struct DownscaledAndBright
{
    float4 downscaled : SV_Target0;
    float4 bright : SV_Target1;
};

DownscaledAndBright PSDownscaleBrightPass(FullScreenVertex i)
{
    DownscaledAndBright o;
    o.downscaled = DownscaleTaps(i.uv);
    o.bright = BrightPass(o.downscaled);
    return o;
}

// The mean of log(delta + luminance) over the source area under texel `uv` of a level whose
// texels are `texel` wide (4x4 taps).
float LogLuminanceMean(float2 uv, float2 texel)
{
    float sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            float2 at = uv + (float2(x, y) - 1.5) * 0.25 * texel;
            sum += log(LuminanceDelta + Usable(Luminance(SourceTexture.Sample(LinearClamp, at).rgb)));
        }
    return sum / 16;
}

float4 PSLuminanceDownscaleLog(FullScreenVertex i) : SV_Target
{
    return float4(LogLuminanceMean(i.uv, 1.0 / PassSize()), 0, 0, 1);
}

// The 64x64 level of LuminanceDownscaleLog stored as a row of eight 64x8 bands (a target of
// 512x8), band k holding rows 8k to 8k + 7: a 64x64 target is one tile of the renderer, drawn
// by one of its threads, where the bands are drawn by eight. A texel's coordinates are those
// the 64x64 pass interpolates, (t + 0.5) / 64 exactly, and a band's neighbouring pixels are
// the level's neighbouring texels, so each texel takes the same taps with the same footprint.
static const int LogLevelSize = 64;
static const int LogBandRows = 8;

int2 LogBandPixel(int2 t)
{
    return int2(t.x + LogLevelSize * (t.y / LogBandRows), t.y % LogBandRows);
}

float4 PSLuminanceDownscaleLogBands(FullScreenVertex i) : SV_Target
{
    int2 p = int2(i.pos.xy);
    int2 t = int2(p.x % LogLevelSize, (p.x / LogLevelSize) * LogBandRows + p.y);
    float2 uv = (float2(t) + 0.5) / LogLevelSize;
    return float4(LogLuminanceMean(uv, 1.0 / float2(LogLevelSize, LogLevelSize)), 0, 0, 1);
}

// The mean of the 4x4 source texels under the target texel (each step shrinks by four).
float4 PSLuminanceDownscale(FullScreenVertex i) : SV_Target
{
    int2 size = int2(SourceDimensions());
    int2 base = int2(i.pos.xy) * 4;
    float sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            float value = SourceTexture.Load(int3(min(base + int2(x, y), size - 1), 0)).r;
            sum += (value > -1.0e30 && value < 1.0e30) ? value : 0;
        }
    return float4(sum / 16, 0, 0, 1);
}

// LuminanceDownscale, LuminanceDownscaleExp and LuminanceAdaption in one pass of one pixel, their
// sums taken in the same order, so the adapted luminance is the same to the bit: a chain of
// five passes of one to 256 pixels costs mostly the waits between them. SourceTexture: the
// 64x64 means in the bands of LuminanceDownscaleLogBands; Luminance1x1Texture: the adapted
// luminance so far.
float MeasurableOrZero(float value)
{
    return (value > -1.0e30 && value < 1.0e30) ? value : 0;
}

// Texel t of the 16x16 level.
float LogMean16(int2 t)
{
    int2 base = t * 4;
    float sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += MeasurableOrZero(SourceTexture.Load(int3(LogBandPixel(base + int2(x, y)), 0)).r);
    return sum / 16;
}

// Texel t of the 4x4 level.
float LogMean4(int2 t)
{
    float sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += MeasurableOrZero(LogMean16(min(t * 4 + int2(x, y), 15)));
    return sum / 16;
}

float4 PSLuminanceMeasureAdapt(FullScreenVertex i) : SV_Target
{
    float logAverage = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            logAverage += MeasurableOrZero(LogMean4(min(int2(x, y), 3)));
    logAverage /= 16;
    float current = Usable(exp(clamp(logAverage, -80.0, 80.0)));
    float adapted = Usable(Luminance1x1Texture.Load(int3(0, 0, 0)).r);
    float dt = Usable(TimeSinceLastFrame);
    return float4(adapted + (current - adapted) * (1 - exp(-dt * AdaptionRate)), 0, 0, 1);
}

float4 PSLuminanceDownscaleExp(FullScreenVertex i) : SV_Target
{
    float logAverage = SourceTexture.Load(int3(0, 0, 0)).r;
    return float4(Usable(exp(clamp(logAverage, -80.0, 80.0))), 0, 0, 1);
}

// SourceTexture: the adapted luminance so far; Luminance1x1Texture: the one just measured.
float4 PSLuminanceAdaption(FullScreenVertex i) : SV_Target
{
    float adapted = Usable(SourceTexture.Load(int3(0, 0, 0)).r);
    float current = Usable(Luminance1x1Texture.Load(int3(0, 0, 0)).r);
    float dt = Usable(TimeSinceLastFrame);
    return float4(adapted + (current - adapted) * (1 - exp(-dt * AdaptionRate)), 0, 0, 1);
}

// Scene plus weighted bloom, scaled by the exposure over the adapted luminance (never below
// LuminanceMaxAdaption), compressed into 0..1. The scale is the same for every pixel: the
// vertices work it out and hand it on unchanged, so no pixel reads the luminance or divides.
struct ToneMapVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation float scale : TEXCOORD1;
};

ToneMapVertex VSToneMapping(uint id : SV_VertexID)
{
    FullScreenVertex corner = VSFullScreen(id);
    ToneMapVertex o;
    o.pos = corner.pos;
    o.uv = corner.uv;
    float adapted = max(Usable(Luminance1x1Texture.Load(int3(0, 0, 0)).r), max(LuminanceMaxAdaption, LuminanceDelta));
    o.scale = Exposure / adapted;
    return o;
}

float4 PSToneMapping(ToneMapVertex i) : SV_Target
{
    float3 color = SourceTexture.Sample(PointClamp, i.uv).rgb + BlurWeight * BlurTexture.Sample(LinearClamp, i.uv).rgb;
    float3 scaled = max(color, 0) * i.scale;
    return float4(scaled / (1 + scaled), 1);
}

float4 PSBlendTexture(FullScreenVertex i) : SV_Target
{
    float4 color = SourceTexture.Sample(LinearClamp, i.uv);
    return float4(color.rgb, color.a * BlendFactor);
}

// A technique of one full-screen pass: what pixelShader returns, written through `blend`;
// the _VS form takes a vertex shader of its own that places the same triangle.
#define FULL_SCREEN_TECHNIQUE_VS(name, vertexShader, pixelShader, blend)      \
    technique10 name                                                          \
    {                                                                         \
        pass P0                                                               \
        {                                                                     \
            SetVertexShader(CompileShader(vs_4_0, vertexShader()));           \
            SetGeometryShader(NULL);                                          \
            SetPixelShader(CompileShader(ps_4_0, pixelShader()));             \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);             \
            SetDepthStencilState(NoDepth, 0);                                 \
            SetRasterizerState(FullScreen);                                   \
        }                                                                     \
    }
#define FULL_SCREEN_TECHNIQUE(name, pixelShader, blend) FULL_SCREEN_TECHNIQUE_VS(name, VSFullScreen, pixelShader, blend)

FULL_SCREEN_TECHNIQUE(Const, PSConst, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxBlur, PSBoxBlur, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxBlurArray, PSBoxBlurArray, NoBlending)
FULL_SCREEN_TECHNIQUE(Downscale, PSDownscale, NoBlending)
FULL_SCREEN_TECHNIQUE(GaussianBlur, PSGaussianBlur, NoBlending)
FULL_SCREEN_TECHNIQUE(BrightPassFilter, PSBrightPassFilter, NoBlending)
FULL_SCREEN_TECHNIQUE(LuminanceDownscaleLog, PSLuminanceDownscaleLog, NoBlending)
FULL_SCREEN_TECHNIQUE(LuminanceDownscale, PSLuminanceDownscale, NoBlending)
FULL_SCREEN_TECHNIQUE(LuminanceDownscaleExp, PSLuminanceDownscaleExp, NoBlending)
FULL_SCREEN_TECHNIQUE(LuminanceAdaption, PSLuminanceAdaption, NoBlending)
FULL_SCREEN_TECHNIQUE_VS(ToneMapping, VSToneMapping, PSToneMapping, NoBlending)
FULL_SCREEN_TECHNIQUE(BlendTextureTechnique, PSBlendTexture, AlphaBlending)
FULL_SCREEN_TECHNIQUE(LuminanceMeasureAdapt, PSLuminanceMeasureAdapt, NoBlending)
FULL_SCREEN_TECHNIQUE(DownscaleBrightPass, PSDownscaleBrightPass, NoBlending)
FULL_SCREEN_TECHNIQUE(LuminanceDownscaleLogBands, PSLuminanceDownscaleLogBands, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxSlideRows, PSBoxSlideRows, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxSlideColumns, PSBoxSlideColumns, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxSlideGather, PSBoxSlideGather, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxSlideRows5, PSBoxSlideRows5, NoBlending)
FULL_SCREEN_TECHNIQUE(BoxSlideColumns5, PSBoxSlideColumns5, NoBlending)
