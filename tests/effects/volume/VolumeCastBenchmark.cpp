// Cost of one skull cast at 1280 × 720 on llvmpipe, beside the same ray march written directly
// in GL in the same run: the generated 128³ head through its transfer function, seen from a
// distance where the box covers about a fifth of the frame and from close enough that it
// covers all of it. Each iteration is one whole cast (entry and exit passes, then the march)
// blended over the frame the previous one left, waited for with glFinish.
//
// BM_SkullCast/fullScreen:0|1 alternates VolumeRenderer::RenderVolume through the effect runtime
// with the same passes, states and march as GLSL over plain GL objects. Counters (medians):
// "engineMs", "rawGlMs" and the ratio within each pair; "coverage" (fraction of pixels whose ray
// meets the box), "maxDifference" (largest channel difference of the two pictures) and
// "visible" (fraction of pixels the skull shows in). Run with --benchmark_repetitions=N, and
// note the machine's load beside the numbers. BM_WaterCast and BM_FireCast time the simulations'
// casts on their own; their "cpuMs" (processor time of all threads) is the steadier figure
// when other work shares the machine.
#include "tests/bench/BenchmarkCore.h"
#include "tests/bench/Median.h"

#include "core/Core.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/Texture.h"
#include "core/texture/TextureWithViews.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "effects/volume/TransferFunction.h"
#include "effects/volume/VolumeModel.h"
#include "effects/volume/VolumeRenderer.h"
#include "tests/effects/simulation/PouredWater.h"
#include "tools/content/CtHead.h"
#include "tools/content/EmberBed.h"
#include "tools/content/TransferTables.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr float kFov = 3.14159265f / 4.0f;
const float kBox[6] = {0, 0, 0, 256, 256, 256};

// The shared set-up: window, Core, the skull loaded from freshly generated files, the
// renderer, a float frame pushed as Core's current target, and the two camera poses.
struct Scene : benchtest::BenchmarkCore
{
    VolumeRenderer* renderer = nullptr;
    VolumeModel* skull = nullptr;
    CoreTexture2D* frame = nullptr;
    gpu::RenderTargetView* frameTarget = nullptr;
    gpu::ShaderResourceView* frameView = nullptr;
    CoreCamera cameras[2];
    float coverage[2] = {};

    Scene() : BenchmarkCore(kWidth, kHeight)
    {
        if (!core)
            return;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vesk-skull-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        CtHead::Write(dir.string());
        TransferTables::WriteSkull(dir.string());
        renderer = VolumeRenderer::Create(core);
        skull = VolumeModel::Load((dir / "cthead128x128x128.dat").string(), (dir / "zuv_cthead_skull.btf").string(),
                                  core, renderer, kBox);
        std::filesystem::remove_all(dir);

        Texture2DRequest request;
        request.width = kWidth;
        request.height = kHeight;
        request.format = gpu::Format::R32G32B32A32_FLOAT;
        request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        CreateTexture2DWithViews(core, request, &frame, {&frameView, &frameTarget});
        core->PushRenderTarget(frameTarget);
        core->m_device->ClearDepthStencilView(core->m_defaultDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
        PlaceCameras();
    }

    Matrix World() const { return VolumeRenderer::ComposeWorld(nullptr, *skull, skull->GetVolumeMatrix()); }

    // Fraction of the frame's pixels whose ray meets the box (slab test in volume space).
    float Coverage(const CoreCamera& camera) const
    {
        Matrix world = World(), inverseWorld, inverseView, inverseProjection;
        MatrixInverse(&inverseWorld, &world);
        MatrixInverse(&inverseView, &camera.View);
        MatrixInverse(&inverseProjection, &camera.Projection);
        Matrix toWorld, toVolume;
        MatrixMultiply(&toWorld, &inverseProjection, &inverseView);
        MatrixMultiply(&toVolume, &toWorld, &inverseWorld);
        size_t covered = 0;
        for (uint32_t y = 0; y < kHeight; y += 2)
            for (uint32_t x = 0; x < kWidth; x += 2)
            {
                const float nx = (x + 0.5f) / kWidth * 2 - 1, ny = 1 - (y + 0.5f) / kHeight * 2;
                Vec3 a(nx, ny, 0), b(nx, ny, 1), pa, pb;
                Vec3TransformCoord(&pa, &a, &toVolume);
                Vec3TransformCoord(&pb, &b, &toVolume);
                float t0 = 0, t1 = 1;
                const float from[3] = {pa.x, pa.y, pa.z}, to[3] = {pb.x, pb.y, pb.z};
                for (int k = 0; k < 3 && t0 <= t1; ++k)
                {
                    const float d = to[k] - from[k];
                    if (std::fabs(d) < 1e-12f)
                    {
                        if (from[k] < 0 || from[k] > 1)
                            t1 = -1;
                        continue;
                    }
                    float ta = (0 - from[k]) / d, tb = (1 - from[k]) / d;
                    if (ta > tb)
                        std::swap(ta, tb);
                    t0 = std::max(t0, ta);
                    t1 = std::min(t1, tb);
                }
                covered += t0 <= t1;
            }
        return float(covered) / float((kWidth / 2) * (kHeight / 2));
    }

    // Looking at the box's centre along +z in world space: far enough for about 20 % coverage,
    // and close enough that the box fills the frame.
    void PlaceCameras()
    {
        const Matrix world = World();
        Vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (int c = 0; c < 8; ++c)
        {
            const Vec3 corner(float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1));
            Vec3 p;
            Vec3TransformCoord(&p, &corner, &world);
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        const Vec3 centre = (lo + hi) * 0.5f;
        const float distances[2] = {FindDistance(centre, lo.z, 0.2f), lo.z - centre.z + 150.0f};
        for (int i = 0; i < 2; ++i)
        {
            CoreCamera& camera = cameras[i];
            camera.SetPerspective(kFov, float(kWidth) / kHeight, 1.0f, 2000.0f);
            camera.LookAt(Vec3(centre.x, centre.y, centre.z - distances[i]), centre, Vec3(0, 1, 0));
            coverage[i] = Coverage(camera);
        }
    }

    // The distance from the centre at which the box covers about `target` of the frame.
    float FindDistance(const Vec3& centre, float front, float target)
    {
        float nearD = centre.z - front + 10.0f, farD = 5000.0f;
        for (int i = 0; i < 30; ++i)
        {
            const float d = 0.5f * (nearD + farD);
            CoreCamera camera;
            camera.SetPerspective(kFov, float(kWidth) / kHeight, 1.0f, 2000.0f);
            camera.LookAt(Vec3(centre.x, centre.y, centre.z - d), centre, Vec3(0, 1, 0));
            (Coverage(camera) > target ? nearD : farD) = d;
        }
        return 0.5f * (nearD + farD);
    }
};

Scene& Shared()
{
    static Scene scene;
    return scene;
}

// The GLSL twins of the effect's passes: the same entry/exit encoding and the same march.
const char* const kBoxVs = R"(#version 450
layout(location = 0) in vec3 position;
uniform mat4 World, View, Projection;
out vec3 coord;
void main() { gl_Position = Projection * (View * (World * vec4(position, 1))); coord = position; })";
const char* const kBoxFs = R"(#version 450
in vec3 coord;
out vec4 color;
void main() { color = vec4(coord, 1); })";
const char* const kQuadVs = R"(#version 450
layout(location = 0) in vec3 position;
out vec2 ndc;
void main() { gl_Position = vec4(position.xy, 0, 1); ndc = position.xy; })";
const char* const kCommonFs = R"(#version 450
in vec2 ndc;
out vec4 color;
uniform mat4 InvWorld, InvView, InvProjection;
uniform float invWidth, invHeight, invDepth, Alpha;
layout(binding = 0) uniform sampler2D txFront;
layout(binding = 1) uniform sampler2D txBack;
layout(binding = 2) uniform sampler3D txObject;
layout(binding = 3) uniform sampler1D txTransfer;
layout(binding = 4) uniform sampler2D txDepth;
vec3 VolumeFromScreen(vec2 p, float depth)
{
    vec4 view = InvProjection * vec4(p, depth, 1);
    vec4 world = InvView * (view / view.w);
    vec4 volume = InvWorld * world;
    return volume.xyz / volume.w;
}
)";
const char* const kNearClipFs = R"(
void main()
{
    vec3 c = VolumeFromScreen(ndc, 0);
    if (any(lessThan(c, vec3(0))) || any(greaterThan(c, vec3(1))))
        discard;
    color = vec4(c, 1);
})";
const char* const kCastFs = R"(
void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 front = texelFetch(txFront, texel, 0);
    vec4 back = texelFetch(txBack, texel, 0);
    vec3 entry = front.xyz;
    vec3 dir = back.xyz - front.xyz;
    float len = length(dir);
    if (front.a == 0 || back.a == 0 || len <= 0)
        discard;
    dir /= len;
    float depth = texelFetch(txDepth, texel, 0).r;
    if (depth < 1)
        len = min(len, dot(VolumeFromScreen(ndc, depth) - entry, dir));
    if (len <= 0)
        discard;
    float voxel = min(invWidth, min(invHeight, invDepth));
    int steps = min(int(ceil(len / voxel)), 3548);
    float offset = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    vec3 sum = vec3(0);
    float transmittance = 1;
    for (int s = 0; s < steps; ++s)
    {
        float start = s * voxel;
        float span = min(voxel, len - start);
        vec4 v = textureLod(txObject, entry + dir * (start + offset * span), 0);
        vec4 classified = textureLod(txTransfer, v.r + 0.5 / 4096.0, 0);
        float a = clamp(classified.a, 0, 1);
        if (span < voxel)
            a = 1 - pow(1 - a, span / voxel);
        sum += transmittance * a * classified.rgb;
        transmittance *= 1 - a;
        if (transmittance < 1.0 / 1024.0)
            break;
    }
    color = vec4(sum, 1 - transmittance) * Alpha;
})";

GLuint Compile(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "raw GL shader: %s\n", log);
    }
    return shader;
}

GLuint Link(const std::string& vs, const std::string& fs)
{
    const GLuint program = glCreateProgram();
    const GLuint a = Compile(GL_VERTEX_SHADER, vs), b = Compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(program, a);
    glAttachShader(program, b);
    glLinkProgram(program);
    glDeleteShader(a);
    glDeleteShader(b);
    return program;
}

// The raw-GL cast: its own textures (the same volume and table uploaded again), targets,
// framebuffers, buffers and programs.
struct RawCast
{
    GLuint volume = 0, transfer = 0, entry = 0, exit = 0, frame = 0, depth = 0;
    GLuint entryFbo = 0, exitFbo = 0, frameFbo = 0;
    GLuint cube = 0, cubeIndices = 0, quad = 0, vao = 0;
    GLuint box = 0, nearClip = 0, cast = 0;

    explicit RawCast(Scene& scene)
    {
        const uint32_t side = scene.skull->GetVolumeTexture()->m_cubeSide;
        std::vector<uint8_t> texels;
        scene.core->m_device->ReadSubresource(scene.skull->GetVolumeTexture()->m_texture, 0, &texels);
        glCreateTextures(GL_TEXTURE_3D, 1, &volume);
        glTextureStorage3D(volume, 1, GL_R32F, side, side, side);
        glTextureSubImage3D(volume, 0, 0, 0, 0, side, side, side, GL_RED, GL_FLOAT, texels.data());
        scene.core->m_device->ReadSubresource(scene.skull->GetTransferTexture()->m_texture, 0, &texels);
        glCreateTextures(GL_TEXTURE_1D, 1, &transfer);
        glTextureStorage1D(transfer, 1, GL_RGBA8, TransferFunction::TableSize);
        glTextureSubImage1D(transfer, 0, 0, TransferFunction::TableSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        for (GLuint t : {volume, transfer})
        {
            glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTextureParameteri(t, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        }
        for (GLuint* t : {&entry, &exit, &frame})
        {
            glCreateTextures(GL_TEXTURE_2D, 1, t);
            glTextureStorage2D(*t, 1, GL_RGBA32F, kWidth, kHeight);
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &depth);
        glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
        const float one = 1.0f;
        glClearTexImage(depth, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
        const GLuint targets[3] = {entry, exit, frame};
        GLuint* fbos[3] = {&entryFbo, &exitFbo, &frameFbo};
        for (int i = 0; i < 3; ++i)
        {
            glCreateFramebuffers(1, fbos[i]);
            glNamedFramebufferTexture(*fbos[i], GL_COLOR_ATTACHMENT0, targets[i], 0);
        }
        const float cubeVertices[8][3] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0},
                                          {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
        const uint16_t indices[36] = {1, 0, 2, 2, 0, 3, 5, 0, 1, 4, 0, 5, 0, 4, 7, 0, 7, 3,
                                      5, 1, 2, 5, 2, 6, 6, 2, 7, 2, 3, 7, 4, 5, 7, 7, 5, 6};
        const float quadVertices[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
        glCreateBuffers(1, &cube);
        glNamedBufferStorage(cube, sizeof cubeVertices, cubeVertices, 0);
        glCreateBuffers(1, &cubeIndices);
        glNamedBufferStorage(cubeIndices, sizeof indices, indices, 0);
        glCreateBuffers(1, &quad);
        glNamedBufferStorage(quad, sizeof quadVertices, quadVertices, 0);
        glCreateVertexArrays(1, &vao);
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        box = Link(kBoxVs, kBoxFs);
        nearClip = Link(kQuadVs, std::string(kCommonFs) + kNearClipFs);
        cast = Link(kQuadVs, std::string(kCommonFs) + kCastFs);
    }

    void SetMatrix(GLuint program, const char* name, const Matrix& m)
    {
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, name), 1, GL_FALSE, m.Data());
    }

    void SetUniforms(const Matrix& world, const CoreCamera& camera, uint32_t side)
    {
        Matrix inverseWorld, inverseView, inverseProjection;
        MatrixInverse(&inverseWorld, &world);
        MatrixInverse(&inverseView, &camera.View);
        MatrixInverse(&inverseProjection, &camera.Projection);
        SetMatrix(box, "World", world);
        SetMatrix(box, "View", camera.View);
        SetMatrix(box, "Projection", camera.Projection);
        for (GLuint p : {nearClip, cast})
        {
            SetMatrix(p, "InvWorld", inverseWorld);
            SetMatrix(p, "InvView", inverseView);
            SetMatrix(p, "InvProjection", inverseProjection);
            for (const char* name : {"invWidth", "invHeight", "invDepth"})
                glProgramUniform1f(p, glGetUniformLocation(p, name), 1.0f / float(side));
            glProgramUniform1f(p, glGetUniformLocation(p, "Alpha"), 1.0f);
        }
    }

    void Draw()
    {
        const float zero[4] = {0, 0, 0, 0};
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, kWidth, kHeight);
        glBindVertexArray(vao);
        glClearNamedFramebufferfv(entryFbo, GL_COLOR, 0, zero);
        glBindFramebuffer(GL_FRAMEBUFFER, entryFbo);
        glVertexArrayVertexBuffer(vao, 0, quad, 0, 12);
        glUseProgram(nearClip);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glVertexArrayVertexBuffer(vao, 0, cube, 0, 12);
        glVertexArrayElementBuffer(vao, cubeIndices);
        glUseProgram(box);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, exitFbo);
        glClearNamedFramebufferfv(exitFbo, GL_COLOR, 0, zero);
        glCullFace(GL_FRONT);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        glDisable(GL_CULL_FACE);
        glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glVertexArrayVertexBuffer(vao, 0, quad, 0, 12);
        const GLuint textures[5] = {entry, exit, volume, transfer, depth};
        glBindTextures(0, 5, textures);
        glUseProgram(cast);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindTextures(0, 5, nullptr);
    }
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The processor time the whole process (every rasteriser thread) has used, in seconds: on a
// loaded machine a steadier measure of the shaders' work than the wall time.
double ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void EngineCast(Scene& scene, int pose)
{
    Effect::SetSharedVariables(&scene.cameras[pose], nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
    const gpu::Viewport viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
    scene.core->ApplyRenderTargets();
    scene.core->m_device->RSSetViewports(1, &viewport);
    scene.skull->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
}

void RawCastOnce(Scene& scene, RawCast& raw)
{
    raw.Draw();
    // The engine's device tracks GL state in a cache that these calls went around.
    scene.core->m_device->InvalidateStateCache();
}

// The largest difference between one engine cast and one raw cast over cleared frames, and the
// fraction of pixels the engine's cast made visible.
float Difference(Scene& scene, RawCast& raw, int pose, float* visible)
{
    const float zero[4] = {0, 0, 0, 0};
    scene.core->m_device->ClearRenderTargetView(scene.frameTarget, zero);
    glClearNamedFramebufferfv(raw.frameFbo, GL_COLOR, 0, zero);
    EngineCast(scene, pose);
    RawCastOnce(scene, raw);
    std::vector<uint8_t> engine;
    scene.core->m_device->ReadSubresource(scene.frame->m_texture, 0, &engine);
    std::vector<float> rawPixels(size_t(kWidth) * kHeight * 4);
    glGetTextureImage(raw.frame, 0, GL_RGBA, GL_FLOAT, GLsizei(rawPixels.size() * sizeof(float)), rawPixels.data());
    const float* enginePixels = reinterpret_cast<const float*>(engine.data());
    float largest = 0;
    size_t seen = 0;
    for (size_t i = 0; i < rawPixels.size(); ++i)
    {
        largest = std::max(largest, std::fabs(enginePixels[i] - rawPixels[i]));
        seen += i % 4 == 3 && enginePixels[i] > 1.0f / 255.0f;
    }
    *visible = float(seen) / float(kWidth * kHeight);
    return largest;
}

// Engine and raw casts alternate within each iteration, which of them goes first alternating
// too, so both see the same load; the time reported is the engine's, the counters give the
// medians of both and of the ratio within each pair.
void BM_SkullCast(benchmark::State& state)
{
    Scene& scene = Shared();
    if (!scene.core || !scene.skull)
    {
        state.SkipWithError("no device or skull");
        return;
    }
    static RawCast raw(scene);
    const int pose = int(state.range(0));
    raw.SetUniforms(scene.World(), scene.cameras[pose], scene.skull->GetVolumeTexture()->m_cubeSide);
    float visible = 0;
    const float difference = Difference(scene, raw, pose, &visible);
    std::vector<double> engineTimes, rawTimes, ratios;
    bool engineFirst = true;
    for (auto _ : state)
    {
        double engine = 0, rawTime = 0;
        for (int turn = 0; turn < 2; ++turn)
        {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == engineFirst)
            {
                EngineCast(scene, pose);
                glFinish();
                engine = Seconds(start);
            }
            else
            {
                RawCastOnce(scene, raw);
                glFinish();
                rawTime = Seconds(start);
            }
        }
        engineFirst = !engineFirst;
        state.SetIterationTime(engine);
        engineTimes.push_back(engine);
        rawTimes.push_back(rawTime);
        ratios.push_back(engine / rawTime);
    }
    state.counters["engineMs"] = 1000 * benchtest::Median(engineTimes);
    state.counters["rawGlMs"] = 1000 * benchtest::Median(rawTimes);
    state.counters["engine/rawGl"] = benchtest::Median(ratios);
    state.counters["coverage"] = scene.coverage[pose];
    state.counters["maxDifference"] = difference;
    state.counters["visible"] = visible;
}
BENCHMARK(BM_SkullCast)->Arg(0)->Arg(1)->ArgName("fullScreen")->Unit(benchmark::kMillisecond)->UseManualTime();
// Times `cast` over the float frame from a camera at eye looking at `at`, once per iteration,
// each waited for with glFinish; `before` runs ahead of each, untimed. Counters: the median and
// the fastest cast in ms ("medianMs", "fastestMs"; the fastest is the steadier wall time on a
// loaded machine) and the median processor time of all threads ("cpuMs").
void TimeCasts(benchmark::State& state, Scene& scene, const Vec3& eye, const Vec3& at,
               const std::function<void()>& before, const std::function<void()>& cast)
{
    CoreCamera camera;
    camera.SetPerspective(kFov, float(kWidth) / kHeight, 1.0f, 2000.0f);
    camera.LookAt(eye, at, Vec3(0, 1, 0));
    Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
    const gpu::Viewport viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
    std::vector<double> times, cpuTimes;
    for (auto _ : state)
    {
        before();
        scene.core->ApplyRenderTargets();
        scene.core->m_device->RSSetViewports(1, &viewport);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessSeconds();
        cast();
        glFinish();
        times.push_back(Seconds(start));
        cpuTimes.push_back(ProcessSeconds() - cpuStart);
        state.SetIterationTime(times.back());
    }
    state.counters["medianMs"] = 1000 * benchtest::Median(times);
    state.counters["fastestMs"] = 1000 * *std::min_element(times.begin(), times.end());
    state.counters["cpuMs"] = 1000 * benchtest::Median(cpuTimes);
}

// The water's cast on its own: the 64³ level set after its source has poured for a while, seen
// from above at an angle with the box over about a third of the frame, cast over the float
// frame (the copy of the frame behind and the march; the level set stays as it is, so its
// bricks are built at the first cast only).
void BM_WaterCast(benchmark::State& state)
{
    Scene& scene = Shared();
    if (!scene.core || !scene.renderer)
    {
        state.SkipWithError("no device");
        return;
    }
    static std::unique_ptr<FluidSimulationModel> water;
    if (!water)
        water = simtest::PouredWater(scene.core, scene.renderer);
    const Matrix identity = Matrix::Identity();
    TimeCasts(
        state, scene, Vec3(75, 260, -160), Vec3(75, 20, 75), [] {},
        [&] { water->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr); });
}
BENCHMARK(BM_WaterCast)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// The fire on the show's ember bed, burnt for two seconds, its table a ramp as bright as the
// show's (colours up to 10; the fire's opacity is its own, so the table's colours do not change
// the cost). Null when the ember bed cannot be written or the table not made.
std::unique_ptr<FireSimulationModel> BurntFire(Core* core, VolumeRenderer* renderer)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vesk-fire-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const bool written = EmberBed::Write(dir.string());
    const std::string folder = Texture::TextureFolder;
    Texture::TextureFolder = dir.string() + "/";
    std::vector<float> ramp(size_t(TransferFunction::TableSize) * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 10.0f * float(i / 4) / float(TransferFunction::LastPosition);
    const void* data[1] = {ramp.data()};
    CoreTexture1D* table = nullptr;
    std::unique_ptr<FireSimulationModel> fire;
    if (written &&
        core->CreateTexture1D(data, TransferFunction::TableSize, gpu::Format::R32G32B32A32_FLOAT, &table) == 0)
    {
        const float box[6] = {0, 0, 0, 200, 200, 400};
        fire = std::make_unique<FireSimulationModel>("fire", core, renderer, 64, 64, 64, box, table);
        fire->SetAnimate(true);
        fire->SetRender(true);
        for (int step = 0; step < 60; ++step)
            fire->Update(1.0f / 30.0f, float(step) / 30.0f);
    }
    Texture::TextureFolder = folder;
    std::filesystem::remove_all(dir);
    return fire;
}

// The fire's cast on its own, seen from the side and a little above with its box over about
// half the frame. rebuild:0 casts the same volume again (its bricks built once), rebuild:1
// builds its bricks again before every cast, as a stepping fire does.
void BM_FireCast(benchmark::State& state)
{
    Scene& scene = Shared();
    if (!scene.core || !scene.renderer)
    {
        state.SkipWithError("no device");
        return;
    }
    static std::unique_ptr<FireSimulationModel> fire;
    if (!fire)
        fire = BurntFire(scene.core, scene.renderer);
    if (!fire)
    {
        state.SkipWithError("no fire");
        return;
    }
    const Matrix identity = Matrix::Identity();
    const bool rebuild = state.range(0) != 0;
    TimeCasts(
        state, scene, Vec3(100, 260, -420), Vec3(100, 80, 200),
        [&] {
            if (rebuild)
                scene.renderer->SetBrickCells(true);
        },
        [&] { fire->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr); });
}
BENCHMARK(BM_FireCast)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("rebuild")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
} // namespace

BENCHMARK_MAIN();
