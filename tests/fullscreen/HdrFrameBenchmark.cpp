// Effect costs at 1280x720 on the GL device:
//  - start-up: "PostProcess.fx" from text to a live effect (compile, convert, link), and the
//    compile alone;
//  - one HDR frame (clear, downscale twice, two blur passes, five luminance passes, adaptation,
//    tone mapping into the sRGB back buffer) through HDRRenderer and the effect runtime, against
//    the same passes with the same GLSL written directly in GL, timed pairwise in one loop;
//  - each step of the chain on its own (downscale, bloom with the bright pass, luminance, tone
//    mapping) over a scene of varied HDR colours, waiting for the GPU around each.
#include "tests/bench/BenchmarkCore.h"
#include "tests/bench/Median.h"
#include "tests/platform/gpu/fx/FolderIncludes.h"

#include "core/Core.h"
#include "core/effect/Effect.h"
#include "core/effect/IncludeHandler.h"
#include "core/texture/CoreTexture2D.h"
#include "fullscreen/HDRRenderer.h"
#include "platform/gpu/GlslProgram.h"
#include "platform/gpu/fx/EffectCompiler.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Both the shared Core and the raw GL targets are this size; the raw chain divides it with
// integers, so the quarter targets are 1280/4 = 320 by 720/4 = 180.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// Both frame paths clear the scene to this colour, so the runtime and the raw GL passes tone-map
// the same input.
const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};

using Setup = benchtest::BenchmarkCore;

// A function-local static builds the Core once, on first use, and every benchmark then shares it;
// callers check `core` for null and skip when no device came up.
Setup& Shared()
{
    static Setup setup(kWidth, kHeight);
    return setup;
}

// Times only the front end, from source text to an EffectDesc, with no GL objects made; the file
// is read once, outside the loop, so reading it is not timed.
void BM_PostProcessCompile(benchmark::State& state)
{
    fixtures::FolderIncludes includes(VESK_SOURCE_DIR "/shader/");
    const std::string source = includes.Read("PostProcess.fx");
    for (auto _ : state)
    {
        gpu::fx::EffectDesc desc;
        std::string messages;
        // The compiler's messages become the skip reason.
        if (!gpu::fx::EffectCompiler::Compile(source, "PostProcess.fx", &includes, &desc, &messages))
            state.SkipWithError(messages.c_str());
        // Keeps the compiled description from being optimised away, since nothing else reads it.
        benchmark::DoNotOptimize(desc);
    }
}
BENCHMARK(BM_PostProcessCompile)->Unit(benchmark::kMillisecond)->UseRealTime();

// What start-up pays: the registry loads, compiles, creates and links the whole file.
void BM_PostProcessLoad(benchmark::State& state)
{
    Setup& s = Shared();
    // Returning SkipWithError's result ends the benchmark before any iteration when the shared
    // Core has no device.
    if (!s.core)
        return state.SkipWithError("no device");
    for (auto _ : state)
    {
        // Each iteration pairs a Get with a Release, so references do not pile up across
        // iterations.
        Effect* effect = Effect::Get("PostProcess.fx");
        if (!effect)
            return state.SkipWithError("PostProcess.fx does not load");
        // With UseRealTime, waiting here puts the driver work that creation queued inside the
        // measured time.
        glFinish();
        Effect::Release(effect);
    }
}
BENCHMARK(BM_PostProcessLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The HDR chain in raw GL with the effect's own GLSL: textures, framebuffers, one uniform
// buffer holding the loose globals, samplers and programs made once; a frame binds and draws.
class RawHdr
{
public:
    // On a compile failure the messages go to stderr and the constructor returns early, with no GL
    // objects made and m_ok false, so callers must check Ok() before Frame.
    explicit RawHdr(gpu::Device* device) : m_device(device)
    {
        std::string messages;
        if (!fixtures::FolderIncludes(VESK_SOURCE_DIR "/shader/").Compile("PostProcess.fx", &m_desc, &messages))
        {
            std::fprintf(stderr, "%s", messages.c_str());
            return;
        }
        // Links only the first pass of each technique from stages 0 and 2, passing nullptr in the
        // middle slot; the link log is dropped, and Pass looks up the program by technique name.
        for (const auto& technique : m_desc.techniques)
        {
            const auto& pass = technique.passes[0];
            std::string log;
            m_programs[technique.name] =
                gpu::LinkGlslProgram(device, pass.glsl[0].c_str(), nullptr, pass.glsl[2].c_str(), &log);
        }
        // Only the first constant block is used: m_bytes mirrors it on the CPU, zero-filled, and
        // Pass uploads the whole of it before every draw.
        const auto& block = m_desc.cbuffers[0];
        m_bytes.assign(block.size, 0);
        glCreateBuffers(1, &m_ubo);
        // Dynamic storage is needed because glNamedBufferSubData rewrites the buffer on each pass.
        glNamedBufferStorage(m_ubo, block.size, nullptr, GL_DYNAMIC_STORAGE_BIT);
        glCreateSamplers(1, &m_point);
        // The samplers the effect declares: MIN_MAG_MIP_POINT and MIN_MAG_MIP_LINEAR.
        glSamplerParameteri(m_point, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glSamplerParameteri(m_point, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glCreateSamplers(1, &m_linear);
        glSamplerParameteri(m_linear, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_linear, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping to the edge makes blur and downscale taps past a border repeat the edge texel.
        for (GLuint s : {m_point, m_linear})
        {
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // The vertex array binds no attributes; Pass draws three vertices with it.
        glCreateVertexArrays(1, &m_vao);
        // Full, half and quarter float targets, plus two quarter-size targets that the horizontal
        // and vertical blur passes write in turn.
        Make(&m_scene, kWidth, kHeight, GL_RGBA32F);
        Make(&m_half, kWidth / 2, kHeight / 2, GL_RGBA32F);
        Make(&m_quarter, kWidth / 4, kHeight / 4, GL_RGBA32F);
        Make(&m_bloomA, kWidth / 4, kHeight / 4, GL_RGBA32F);
        Make(&m_bloomB, kWidth / 4, kHeight / 4, GL_RGBA32F);
        // The luminance pyramid is single-channel float at 64, 16, 4 and 1 texels a side (64 >> 0,
        // >> 2, >> 4, >> 6).
        for (int i = 0; i < 4; ++i)
            Make(&m_luminance[i], 64 >> (2 * i), 64 >> (2 * i), GL_R32F);
        // Of the three 1x1 targets, index 2 takes the measured luminance and indices 0 and 1
        // alternate as the adapted value; all three start at 1.0.
        for (Target& t : m_luminance1x1)
        {
            Make(&t, 1, 1, GL_R32F);
            const float exposure = 1.0f;
            glTextureSubImage2D(t.texture, 0, 0, 0, 1, 1, GL_RED, GL_FLOAT, &exposure);
        }
        // The back buffer is sRGB, so with GL_FRAMEBUFFER_SRGB enabled the tone-mapping output is
        // encoded on write.
        Make(&m_back, kWidth, kHeight, GL_SRGB8_ALPHA8);
        // A depth-only framebuffer with no draw buffer, which exists only so the frame can repeat
        // the runtime's depth clear.
        glCreateTextures(GL_TEXTURE_2D, 1, &m_depth.texture);
        glTextureStorage2D(m_depth.texture, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
        glCreateFramebuffers(1, &m_depth.fbo);
        glNamedFramebufferTexture(m_depth.fbo, GL_DEPTH_ATTACHMENT, m_depth.texture, 0);
        glNamedFramebufferDrawBuffer(m_depth.fbo, GL_NONE);
        // The loop copies float by float because array elements in the block lie arrayStride bytes
        // apart; unique_ptr takes ownership of the returned weight array.
        SetInt("GaussianBlurSamples", 11);
        std::unique_ptr<float[]> weights(PostProcess::ComputeGaussianBlurWeights());
        const gpu::fx::VariableDesc& w = Variable("GaussianBlurWeights");
        for (int i = 0; i < PostProcess::GaussianTaps; ++i)
            std::memcpy(&m_bytes[w.offset + i * w.arrayStride], &weights[i], 4);
        // Set only after every object is made, so Ok() reports a fully built chain.
        m_ok = true;
    }

    bool Ok() const { return m_ok; }
    GLuint BackTexture() const { return m_back.texture; }

    // All fixed state is set again each frame because the interleaved runtime frame may have
    // changed it since.
    void Frame(float dt)
    {
        glBindVertexArray(m_vao);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        // The clears of the frame through HDRRenderer, in its order: the scene target, the
        // depth, then the scene target again with the background colour.
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_scene.fbo, GL_COLOR, 0, zero);
        // The depth mask has to be on for the depth clear to write anything, and it is turned off
        // again right after.
        glDepthMask(GL_TRUE);
        const float farDepth = 1.0f;
        glClearNamedFramebufferfv(m_depth.fbo, GL_DEPTH, 0, &farDepth);
        glDepthMask(GL_FALSE);
        glClearNamedFramebufferfv(m_scene.fbo, GL_COLOR, 0, kBackground);
        // Two downscales take the scene from full size to half and then to quarter size.
        Pass("Downscale", m_half, {{"SourceTexture", m_scene.texture}});
        Pass("Downscale", m_quarter, {{"SourceTexture", m_half.texture}});
        // The horizontal blur writes bloomA and the vertical blur reads it into bloomB, which tone
        // mapping then samples.
        SetVector("GaussianBlurDimension", 1, 0);
        Pass("GaussianBlur", m_bloomA, {{"SourceTexture", m_quarter.texture}});
        SetVector("GaussianBlurDimension", 0, 1);
        Pass("GaussianBlur", m_bloomB, {{"SourceTexture", m_bloomA.texture}});
        // Log luminance of the quarter image goes into 64x64 and is reduced three times to 1x1;
        // the Exp pass then writes the measurement into index 2.
        Pass("LuminanceDownscaleLog", m_luminance[0], {{"SourceTexture", m_quarter.texture}});
        for (int i = 1; i < 4; ++i)
            Pass("LuminanceDownscale", m_luminance[i], {{"SourceTexture", m_luminance[i - 1].texture}});
        Pass("LuminanceDownscaleExp", m_luminance1x1[2], {{"SourceTexture", m_luminance[3].texture}});
        SetFloat("TimeSinceLastFrame", dt);
        // Adaptation reads the current adapted value and the measurement and writes the other
        // slot; flipping m_adapted makes tone mapping read the new value (starting at 1, the first
        // frame writes slot 0 from slot 1).
        Pass(
            "LuminanceAdaption", m_luminance1x1[1 - m_adapted],
            {{"SourceTexture", m_luminance1x1[m_adapted].texture}, {"Luminance1x1Texture", m_luminance1x1[2].texture}});
        m_adapted = 1 - m_adapted;
        // These globals only reach the GPU when the ToneMapping pass uploads the block.
        SetFloat("Exposure", 0.8f);
        SetFloat("BlurWeight", 0.25f);
        SetFloat("LuminanceMaxAdaption", 0.1f);
        Pass("ToneMapping", m_back,
             {{"SourceTexture", m_scene.texture},
              {"BlurTexture", m_bloomB.texture},
              {"Luminance1x1Texture", m_luminance1x1[m_adapted].texture}});
    }

private:
    struct Target
    {
        GLuint texture = 0, fbo = 0;
        GLsizei width = 0, height = 0;
    };

    // Each texture gets one level of immutable storage and its own framebuffer with that texture
    // as colour attachment 0; no completeness check is made.
    static void Make(Target* t, GLsizei width, GLsizei height, GLenum format)
    {
        t->width = width;
        t->height = height;
        glCreateTextures(GL_TEXTURE_2D, 1, &t->texture);
        glTextureStorage2D(t->texture, 1, format, width, height);
        glCreateFramebuffers(1, &t->fbo);
        glNamedFramebufferTexture(t->fbo, GL_COLOR_ATTACHMENT0, t->texture, 0);
    }

    // A linear search over the effect's variables by name, which yields the byte offset the
    // setters write at.
    const gpu::fx::VariableDesc& Variable(const char* name) const
    {
        for (const auto& v : m_desc.variables)
            if (v.name == name)
                return v;
        return m_desc.variables[0];
    }
    // The setters write raw bytes (4, or 16 for a vector) into the CPU mirror; nothing reaches GL
    // until the next Pass uploads it.
    void SetFloat(const char* name, float value) { std::memcpy(&m_bytes[Variable(name).offset], &value, 4); }
    void SetInt(const char* name, int value) { std::memcpy(&m_bytes[Variable(name).offset], &value, 4); }
    void SetVector(const char* name, float x, float y)
    {
        const float v[4] = {x, y, 0, 0};
        std::memcpy(&m_bytes[Variable(name).offset], v, 16);
    }

    // Binds each texture the pass declares by looking its variable's name up in `textures`, where
    // a missing name binds texture 0; the sampler is none when its index is negative, linear for
    // "LinearClamp", and point otherwise.
    void Pass(const char* technique, const Target& target, std::map<std::string, GLuint> textures)
    {
        const gpu::fx::TechniqueDesc* t = nullptr;
        for (const auto& candidate : m_desc.techniques)
            if (candidate.name == technique)
                t = &candidate;
        // SourceSize is filled with the target's size, not the source's, before the block upload.
        const float size[4] = {float(target.width), float(target.height), 0, 0};
        std::memcpy(&m_bytes[Variable("SourceSize").offset], size, 16);
        glNamedBufferSubData(m_ubo, 0, static_cast<GLsizeiptr>(m_bytes.size()), m_bytes.data());
        glBindBufferBase(GL_UNIFORM_BUFFER, m_desc.cbuffers[0].binding, m_ubo);
        glUseProgram(m_programs[technique]);
        for (const auto& binding : t->passes[0].textures)
        {
            glBindTextureUnit(binding.unit, textures[m_desc.variables[binding.texture].name]);
            const bool linear = binding.sampler >= 0 && m_desc.variables[binding.sampler].name == "LinearClamp";
            glBindSampler(binding.unit, binding.sampler < 0 ? 0 : linear ? m_linear : m_point);
        }
        // Viewport and scissor both match the target, so the single triangle covers exactly the
        // target.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, target.width, target.height);
        glScissor(0, 0, target.width, target.height);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    gpu::Device* m_device;
    gpu::fx::EffectDesc m_desc;
    std::map<std::string, GLuint> m_programs;
    std::string m_bytes;
    GLuint m_ubo = 0, m_point = 0, m_linear = 0, m_vao = 0;
    Target m_scene, m_half, m_quarter, m_bloomA, m_bloomB, m_luminance[4], m_luminance1x1[3], m_back, m_depth;
    // Slot 1 holds the starting adapted value, so the first adaptation writes slot 0.
    int m_adapted = 1;
    bool m_ok = false;
};

// The chain over the shared Core at the show's exposure; null, with the benchmark skipped,
// when there is no device.
std::unique_ptr<HDRRenderer> NewHdr(benchmark::State& state)
{
    if (!Shared().core)
    {
        state.SkipWithError("no device");
        return nullptr;
    }
    // Exposure 0.8 matches the value RawHdr writes, so both paths tone-map alike.
    std::unique_ptr<HDRRenderer> hdr(new HDRRenderer(Shared().core));
    hdr->Exposure = 0.8f;
    return hdr;
}

void BM_HdrFrameRuntimeVsRawGl(benchmark::State& state)
{
    std::unique_ptr<HDRRenderer> hdr = NewHdr(state);
    if (!hdr)
        return;
    Setup& s = Shared();
    RawHdr raw(s.core->m_device);
    if (!raw.Ok())
        return state.SkipWithError("the raw passes do not build");
    // The raw GL calls change state behind the device's cache, so it is invalidated before the
    // first frame and after every raw frame.
    s.core->m_device->InvalidateStateCache();
    using Clock = std::chrono::steady_clock;
    double runtimeSeconds = 0.0, rawSeconds = 0.0;
    std::vector<double> runtimeTimes, rawTimes;
    double runtimeSubmit = 0.0, rawSubmit = 0.0; // until the last call returns, before the wait
    // Follows the same step order as the tests' Frame helper; the clear after BeginScene matches
    // the raw frame's last clear.
    auto runtimeFrame = [&] {
        const auto t0 = Clock::now();
        hdr->BeginScene();
        s.core->m_device->ClearRenderTargetView(hdr->m_scene->m_renderTargetView, kBackground);
        hdr->Downscale();
        hdr->Bloom();
        hdr->MeasureLuminance(0.016f);
        hdr->ToneMap(s.core->m_defaultRenderTargetView);
        s.core->m_device->RSSetViewports(1, &hdr->m_savedViewport);
        s.core->PopRenderTarget();
        runtimeSubmit += std::chrono::duration<double>(Clock::now() - t0).count();
        glFinish();
        runtimeTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        runtimeSeconds += runtimeTimes.back();
    };
    auto rawFrame = [&] {
        const auto t0 = Clock::now();
        raw.Frame(0.016f);
        rawSubmit += std::chrono::duration<double>(Clock::now() - t0).count();
        glFinish();
        rawTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        rawSeconds += rawTimes.back();
        s.core->m_device->InvalidateStateCache();
    };
    // The order alternates every iteration, so neither path always runs right after the other.
    bool runtimeFirst = true;
    for (auto _ : state)
    {
        if (runtimeFirst)
            runtimeFrame(), rawFrame();
        else
            rawFrame(), runtimeFrame();
        runtimeFirst = !runtimeFirst;
    }
    // The averages divide totals by iterations; overhead_pct compares totals, while the median
    // figures are less affected by single slow frames.
    const double frames = static_cast<double>(state.iterations());
    state.counters["runtime_ms"] = runtimeSeconds * 1000.0 / frames;
    state.counters["raw_gl_ms"] = rawSeconds * 1000.0 / frames;
    state.counters["runtime_submit_ms"] = runtimeSubmit * 1000.0 / frames;
    state.counters["raw_gl_submit_ms"] = rawSubmit * 1000.0 / frames;
    state.counters["overhead_pct"] = (runtimeSeconds / rawSeconds - 1.0) * 100.0;
    using benchtest::Median;
    state.counters["runtime_median_ms"] = Median(runtimeTimes) * 1000.0;
    state.counters["raw_gl_median_ms"] = Median(rawTimes) * 1000.0;
    state.counters["median_overhead_pct"] = (Median(runtimeTimes) / Median(rawTimes) - 1.0) * 100.0;
    hdr.reset();
}
// The long minimum time gives many paired frames for the medians.
BENCHMARK(BM_HdrFrameRuntimeVsRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(8.0);

// Median wall time of each step of the chain alone, as a frame of the indoor show runs it (the
// bright pass on), with the bright pass in the downscale's last step (0) or a pass of its own at
// the start of the bloom (1). The scene holds varied colours, some far above 1.
void BM_HdrSteps(benchmark::State& state)
{
    std::unique_ptr<HDRRenderer> hdr = NewHdr(state);
    if (!hdr)
        return;
    Setup& s = Shared();
    hdr->BrightPassEnabled = true;
    // Argument 0 keeps the bright pass in the downscale's last step; argument 1 gives it a pass of
    // its own.
    hdr->SeparateBrightPass = state.range(0) == 1;
    // A fixed seed keeps the scene the same across runs and both arguments; c*c*c*6 leans dark and
    // peaks at 6.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> colour(0.0f, 1.0f);
    std::vector<float> texels(size_t(kWidth) * kHeight * 4);
    for (float& t : texels)
    {
        const float c = colour(random);
        t = c * c * c * 6.0f;
    }
    // The scene is uploaded once, and every iteration's steps read it.
    s.core->m_device->UpdateSubresource(hdr->m_sceneTexture->m_texture, 0, nullptr, texels.data(), kWidth * 16, 0);
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"downscale_ms",
         [&] {
             hdr->Downscale();
         }},
        {"bloom_ms",
         [&] {
             hdr->Bloom();
         }},
        {"luminance_ms",
         [&] {
             hdr->MeasureLuminance(0.016f);
         }},
        {"tone_map_ms",
         [&] {
             hdr->ToneMap(s.core->m_defaultRenderTargetView);
         }},
    };
    using Clock = std::chrono::steady_clock;
    std::vector<double> times[std::size(steps)];
    for (auto _ : state)
    {
        // Waiting first keeps earlier queued work out of the first step's time.
        glFinish();
        for (size_t i = 0; i < std::size(steps); ++i)
        {
            const auto t0 = Clock::now();
            steps[i].second();
            // Waiting after each step puts that step's GPU work in its own interval.
            glFinish();
            times[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    // Each counter is the median of that step's times, in milliseconds.
    for (size_t i = 0; i < std::size(steps); ++i)
        state.counters[steps[i].first] = benchtest::Median(times[i]);
}
BENCHMARK(BM_HdrSteps)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);
} // namespace

// Supplies main(), which runs every registered benchmark.
BENCHMARK_MAIN();
