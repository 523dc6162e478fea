// The outdoor main pass at 1280x720 as the scene graph draws it after its reflection and
// refraction passes: the five sky faces, then the ocean reading both targets, into an RGBA32F
// scene target with depth. Timed through the models, their materials and the effect runtime,
// against the same two draws written directly in GL with the effects' own GLSL, pairwise in one
// loop (alternating which goes first); medians are reported beside the means.
#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/Texture.h"
#include "effects/outdoor/MaterialOcean.h"
#include "effects/outdoor/OceanModel.h"
#include "effects/outdoor/SkyboxModel.h"
#include "platform/gpu/GlslProgram.h"
#include "platform/gpu/fx/EffectCompiler.h"
#include "platform/window/Window.h"
#include "tests/bench/Median.h"
#include "tests/core/files/ImageFixtures.h"
#include "tests/platform/gpu/fx/FolderIncludes.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Builds wave-animation frames and sky faces in memory, writes them as TGA files into a
// per-process temporary tree the engine models load from, then sets up the same frame twice: once
// through the engine models and effects, and once as RawPass programs driven by RawOutdoorPass.
// One untimed frame of each is read back and compared texel by texel, and the largest absolute
// difference becomes a counter. The timed loop then runs both paths each iteration, with glFinish
// inside each timing so GPU work counts, and invalidates the device's state cache after every raw
// frame so the engine never trusts state the raw calls changed.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kWaveSize = 256;
constexpr int kSkySize = 1024;
const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};
const float kReflectionColour[4] = {0.3f, 0.35f, 0.5f, 1.0f};
const float kRefractionColour[4] = {0.02f, 0.08f, 0.1f, 1.0f};
const Vec3 kLightDirection(-0.307f, -0.438f, -0.845f);
const Vec3 kLightColour(2.0f, 2.0f, 2.0f);

using Pixels = std::vector<uint8_t>; // RGBA rows

// A wave frame: a few periodic swells, phase-shifted per frame so the frames loop.
Pixels WaveFrame(int frame)
{
    Pixels p(kWaveSize * kWaveSize * 4);
    // Phase offsets use whole multiples (1, 2, 3) of this shift, so frame FrameCount would equal
    // frame 0 and the animation loops without a seam.
    const float shift = 6.2831853f * frame / OceanModel::FrameCount;
    for (int y = 0; y < kWaveSize; ++y)
        for (int x = 0; x < kWaveSize; ++x)
        {
            const float u = 6.2831853f * x / kWaveSize, v = 6.2831853f * y / kWaveSize;
            // The amplitudes sum to 0.43, so h stays within [0.07, 0.93] and the clamp below never
            // bites; for example h = 0.5 gives 127.5, truncated to grey 127.
            const float h = 0.5f + 0.2f * std::sin(2 * u + v + shift) + 0.15f * std::sin(5 * v - 3 * u + 2 * shift) +
                            0.08f * std::sin(11 * u + 7 * v + 3 * shift);
            const uint8_t g = static_cast<uint8_t>(std::clamp(h, 0.0f, 1.0f) * 255.0f);
            uint8_t* t = &p[(y * kWaveSize + x) * 4];
            t[0] = t[1] = t[2] = g;
            t[3] = 255;
        }
    return p;
}

// A sky face: a dark gradient with scattered stars.
Pixels SkyFace(int face)
{
    Pixels p(kSkySize * kSkySize * 4);
    // Seeding per face gives each face its own star pattern while keeping every run identical.
    uint32_t seed = 12345u + face;
    for (int y = 0; y < kSkySize; ++y)
        for (int x = 0; x < kSkySize; ++x)
        {
            // A linear congruential step; the star test keeps only pixels whose top eight bits are
            // zero, about one in 256.
            seed = seed * 1664525u + 1013904223u;
            const bool star = (seed >> 24) == 0;
            uint8_t* t = &p[(y * kSkySize + x) * 4];
            // Integer arithmetic gives 8 at the top row and 31 at the bottom (24 * 1023 / 1024 =
            // 23); red and green are halved, so the gradient leans blue.
            const uint8_t base = static_cast<uint8_t>(8 + 24 * y / kSkySize);
            t[0] = star ? 255 : base / 2;
            t[1] = star ? 255 : base / 2;
            t[2] = star ? 255 : base;
            t[3] = 255;
        }
    return p;
}

void WriteTga(const std::filesystem::path& path, int size, const Pixels& rgba)
{
    fixtures::TgaSpec spec;
    spec.width = spec.height = static_cast<uint16_t>(size);
    spec.bitsPerPixel = 32;
    spec.descriptor = 0x20; // rows top first, as the pixels are held
    spec.pixels.reserve(rgba.size());
    // TGA stores blue first, so each RGBA texel is written out as B, G, R, A.
    for (size_t i = 0; i < rgba.size(); i += 4)
        spec.pixels.insert(spec.pixels.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    std::ofstream(path, std::ios::binary) << fixtures::MakeTga(spec);
}

// One effect file's single pass in raw GL: its program, one uniform buffer for the loose
// globals written by name, and the texture units it reads.
class RawPass
{
public:
    bool Build(gpu::Device* device, const char* file)
    {
        std::string messages;
        // Shaders and their includes are read from the source tree's shader folder; compile
        // messages go to stderr and Build reports failure.
        if (!fixtures::FolderIncludes(VESK_SOURCE_DIR "/shader/").Compile(file, &m_desc, &messages))
        {
            std::fprintf(stderr, "%s", messages.c_str());
            return false;
        }
        // Only the first pass of the first technique is used; both effects here are assumed to
        // hold a single pass.
        m_pass = &m_desc.techniques[0].passes[0];
        std::string log;
        // Links the first and third stage sources of the pass, with null passed for the stage
        // between them.
        m_program = gpu::LinkGlslProgram(device, m_pass->glsl[0].c_str(), nullptr, m_pass->glsl[2].c_str(), &log);
        if (!m_program)
        {
            std::fprintf(stderr, "%s\n", log.c_str());
            return false;
        }
        // If several blocks are used the last one wins; this class keeps a single uniform buffer,
        // and Build fails when no block is used.
        for (const auto& block : m_desc.cbuffers)
            if (block.used)
                m_block = &block;
        if (!m_block)
            return false;
        // A zeroed CPU image of the whole block; setters write into it and Use uploads it in one
        // call.
        m_bytes.assign(m_block->size, 0);
        glCreateBuffers(1, &m_ubo);
        glNamedBufferStorage(m_ubo, m_block->size, nullptr, GL_DYNAMIC_STORAGE_BIT);
        return true;
    }

    // Writes count floats per element at offset + e * arrayStride, so a float array such as
    // GaussianNoise (count 1) lands one float per stride slot. Unknown names and variables without
    // an offset are silently ignored.
    void Set(const char* name, const float* values, uint32_t count, uint32_t elements = 1)
    {
        const gpu::fx::VariableDesc* v = Find(name);
        if (!v || v->offset == gpu::fx::kNoOffset)
            return;
        for (uint32_t e = 0; e < elements; ++e)
            std::memcpy(&m_bytes[v->offset + e * v->arrayStride], values + e * count, count * 4);
    }
    void SetInt(const char* name, int value)
    {
        const gpu::fx::VariableDesc* v = Find(name);
        if (v && v->offset != gpu::fx::kNoOffset)
            std::memcpy(&m_bytes[v->offset], &value, 4);
    }
    void SetMatrix(const char* name, const Matrix& m)
    {
        const gpu::fx::VariableDesc* v = Find(name);
        if (!v || v->offset == gpu::fx::kNoOffset)
            return;
        // Each of the four registers gets row i of m for row-major variables, otherwise column i,
        // so the GPU sees the layout the compiler declared.
        for (int i = 0; i < 4; ++i)
        {
            float reg[4];
            for (int j = 0; j < 4; ++j)
                reg[j] = v->varClass == gpu::fx::VarClass::MatrixRows ? m.m[i][j] : m.m[j][i];
            std::memcpy(&m_bytes[v->offset + i * v->matrixStride], reg, 16);
        }
    }

    // The unit of a texture variable and whether its sampler wraps.
    void BindTexture(const char* name, GLuint texture, GLuint clampSampler, GLuint wrapSampler)
    {
        // Every binding whose texture variable matches is bound, not just the first.
        for (const auto& binding : m_pass->textures)
            if (m_desc.variables[binding.texture].name == name)
            {
                glBindTextureUnit(binding.unit, texture);
                // A sampler named LinearWrap selects the repeating sampler; any other sampler, or
                // none (index below zero), gets the clamping one.
                const bool wrap = binding.sampler >= 0 && m_desc.variables[binding.sampler].name == "LinearWrap";
                glBindSampler(binding.unit, wrap ? wrapSampler : clampSampler);
            }
    }
    GLuint Location(const char* semantic) const
    {
        for (const auto& input : m_pass->inputSignature)
            if (input.semanticName == semantic)
                return input.location;
        // A missing semantic falls back to location 0.
        return 0;
    }

    void Use()
    {
        // The whole block is uploaded on each call, so uniform changes made after Use do not reach
        // that draw; Frame sets the wave values before calling it.
        glNamedBufferSubData(m_ubo, 0, static_cast<GLsizeiptr>(m_bytes.size()), m_bytes.data());
        glBindBufferBase(GL_UNIFORM_BUFFER, m_block->binding, m_ubo);
        glUseProgram(m_program);
    }

private:
    const gpu::fx::VariableDesc* Find(const char* name) const
    {
        for (const auto& v : m_desc.variables)
            if (v.name == name)
                return &v;
        return nullptr;
    }

    gpu::fx::EffectDesc m_desc;
    const gpu::fx::PassDesc* m_pass = nullptr;
    const gpu::fx::CBufferDesc* m_block = nullptr;
    GLuint m_program = 0, m_ubo = 0;
    std::string m_bytes;
};

// The same frame in raw GL: its own targets, textures, buffers and vertex arrays.
class RawOutdoorPass
{
public:
    RawOutdoorPass(gpu::Device* device, const std::vector<Pixels>& waves, const std::vector<Pixels>& sky,
                   const CoreCamera& camera)
    {
        // On failure the constructor stops here, creates no GL objects and leaves m_ok false.
        if (!m_sky.Build(device, "Skybox.fx") || !m_ocean.Build(device, "Ocean.fx"))
            return;
        MakeTarget(&m_scene, GL_RGBA32F);
        MakeTarget(&m_reflection, GL_RGBA16F);
        MakeTarget(&m_refraction, GL_RGBA16F);
        // The reflection and refraction targets are cleared once to flat colours and never drawn
        // again, matching the engine side's clears, so the ocean samples constant images in both
        // paths.
        glClearNamedFramebufferfv(m_reflection.fbo, GL_COLOR, 0, kReflectionColour);
        glClearNamedFramebufferfv(m_refraction.fbo, GL_COLOR, 0, kRefractionColour);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_depth);
        // The depth texture is attached only to the scene target, which is the only one drawn with
        // depth testing.
        glTextureStorage2D(m_depth, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
        glNamedFramebufferTexture(m_scene.fbo, GL_DEPTH_ATTACHMENT, m_depth, 0);

        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &m_waves);
        glTextureStorage3D(m_waves, 1, GL_RGBA8, kWaveSize, kWaveSize, OceanModel::FrameCount);
        for (int i = 0; i < OceanModel::FrameCount; ++i)
            glTextureSubImage3D(m_waves, 0, 0, 0, i, kWaveSize, kWaveSize, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                waves[i].data());
        // log2(1024) = 10, so eleven levels from 1024 down to 1x1, filled by
        // glGenerateTextureMipmap below.
        const int skyMips = 1 + static_cast<int>(std::log2(kSkySize));
        for (int face = 0; face < SkyboxModel::FaceCount; ++face)
        {
            glCreateTextures(GL_TEXTURE_2D, 1, &m_faces[face]);
            glTextureStorage2D(m_faces[face], skyMips, GL_SRGB8_ALPHA8, kSkySize, kSkySize);
            glTextureSubImage2D(m_faces[face], 0, 0, 0, kSkySize, kSkySize, GL_RGBA, GL_UNSIGNED_BYTE,
                                sky[face].data());
            glGenerateTextureMipmap(m_faces[face]);
        }
        glCreateSamplers(1, &m_clamp);
        glCreateSamplers(1, &m_wrap);
        // Both samplers are trilinear and differ only in wrap mode: GL_REPEAT for m_wrap,
        // GL_CLAMP_TO_EDGE for m_clamp.
        for (GLuint s : {m_clamp, m_wrap})
        {
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            const GLint mode = s == m_wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, mode);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, mode);
        }

        // Sky faces: one vertex array per face over its own buffer, sharing the index buffer.
        glCreateBuffers(1, &m_skyIndices);
        glNamedBufferStorage(m_skyIndices, sizeof(SkyboxModel::FaceIndices), SkyboxModel::FaceIndices, 0);
        for (int face = 0; face < SkyboxModel::FaceCount; ++face)
        {
            // Same size and offset as the engine skybox's Init(40000, 0), so both paths draw
            // identical geometry.
            const auto vertices = SkyboxModel::FaceVertices(face, 40000.0f, 0.0f);
            glCreateBuffers(1, &m_skyVertices[face]);
            glNamedBufferStorage(m_skyVertices[face], sizeof(vertices), vertices.data(), 0);
            glCreateVertexArrays(1, &m_skyArrays[face]);
            const GLuint a = m_skyArrays[face];
            // Each sky vertex has position at byte 0 and UV at byte 12 within a SkyboxVertex
            // stride; the attribute locations come from the sky program's input signature rather
            // than fixed numbers.
            glVertexArrayVertexBuffer(a, 0, m_skyVertices[face], 0, sizeof(SkyboxVertex));
            glVertexArrayElementBuffer(a, m_skyIndices);
            const GLuint position = m_sky.Location("POSITION"), uv = m_sky.Location("TEXCOORD");
            glEnableVertexArrayAttrib(a, position);
            glVertexArrayAttribFormat(a, position, 3, GL_FLOAT, GL_FALSE, 0);
            glVertexArrayAttribBinding(a, position, 0);
            glEnableVertexArrayAttrib(a, uv);
            glVertexArrayAttribFormat(a, uv, 2, GL_FLOAT, GL_FALSE, 12);
            glVertexArrayAttribBinding(a, uv, 0);
        }

        std::vector<float> positions;
        std::vector<uint32_t> indices;
        // Same arguments as the engine's OceanModel::Init(1, 60000); the positions are tightly
        // packed three-float vertices, hence the 12-byte stride below.
        OceanModel::BuildGrid(1.0f, 60000.0f, &positions, &indices);
        m_oceanIndexCount = static_cast<GLsizei>(indices.size());
        glCreateBuffers(1, &m_oceanVertices);
        glNamedBufferStorage(m_oceanVertices, positions.size() * 4, positions.data(), 0);
        glCreateBuffers(1, &m_oceanIndices);
        glNamedBufferStorage(m_oceanIndices, indices.size() * 4, indices.data(), 0);
        glCreateVertexArrays(1, &m_oceanArray);
        glVertexArrayVertexBuffer(m_oceanArray, 0, m_oceanVertices, 0, 12);
        glVertexArrayElementBuffer(m_oceanArray, m_oceanIndices);
        const GLuint position = m_ocean.Location("POSITION");
        glEnableVertexArrayAttrib(m_oceanArray, position);
        glVertexArrayAttribFormat(m_oceanArray, position, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(m_oceanArray, position, 0);

        // What the models and the broadcast hand the effects.
        Matrix viewProjection;
        // View times Projection in that order, the row-vector convention MatrixMultiply is fed
        // elsewhere; World stays identity as in the engine's Render calls.
        MatrixMultiply(&viewProjection, &camera.View, &camera.Projection);
        const Matrix identity = Matrix::Identity();
        for (RawPass* pass : {&m_sky, &m_ocean})
        {
            pass->SetMatrix("World", identity);
            pass->SetMatrix("WorldViewProjection", viewProjection);
        }
        const float eye[4] = {camera.Eye.x, camera.Eye.y, camera.Eye.z, 0};
        m_ocean.Set("CameraPos", eye, 4);
        const float light[4] = {kLightDirection.x, kLightDirection.y, kLightDirection.z, 0};
        const float colour[4] = {kLightColour.x, kLightColour.y, kLightColour.z, 0};
        m_ocean.Set("LightDir", light, 4);
        m_ocean.Set("LightColor", colour, 4);
        m_ocean.SetInt("NumLights", 1);
        // Material and light values written by hand to match what the engine's material and shared
        // variables supply; a change on one side must be copied here or max_difference grows.
        const float ambient[4] = {0.0125f, 0.04687f, 0.09465f, 0.03645f};
        const float diffuse[4] = {0.03645f, 0.07225f, 0.11405f, 0.0f};
        const float specular[4] = {1, 1, 1, 0.3f};
        const float emissive[4] = {0, 0, 0, 1};
        const float shininess = 12.0f, opacity = 0.3f;
        m_ocean.Set("AmbientColor", ambient, 4);
        m_ocean.Set("DiffuseColor", diffuse, 4);
        m_ocean.Set("SpecularColor", specular, 4);
        m_ocean.Set("EmissiveColor", emissive, 4);
        m_ocean.Set("Shininess", &shininess, 1);
        m_ocean.Set("Opacity", &opacity, 1);
        m_ocean.Set("GaussianNoise", MaterialOcean::GaussianNoise, 1, MaterialOcean::GaussianNoiseCount);
        const float displacement[4] = {0.00015f, 0.0f, 120.0f, 0.0f};
        m_ocean.Set("DMParameters", displacement, 4);
        // 0.5f / kWidth is half a pixel in texture units: 0.5 + 0.5 / 1280 = 0.500390625
        // horizontally, 0.5 + 0.5 / 720 vertically.
        m_ocean.SetMatrix("ReflectionMatrix",
                          MaterialOcean::ReflectionMatrix(0.5f + 0.5f / kWidth, 0.5f + 0.5f / kHeight));
        m_ok = true;
    }

    bool Ok() const { return m_ok; }

    std::vector<float> Image() const
    {
        // 1280 * 720 * 4 = 3,686,400 floats; the size argument to glGetTextureImage is in bytes,
        // hence times four.
        std::vector<float> texels(size_t(kWidth) * kHeight * 4);
        glGetTextureImage(m_scene.texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * 4),
                          texels.data());
        return texels;
    }

    // Every state the draws depend on is set explicitly, because the engine frame before it may
    // have left other values.
    void Frame(float dt)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scene.fbo);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        // The colour mask and scissor affect clears, so they are reset before clearing the colour
        // target.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(m_scene.fbo, GL_COLOR, 0, kBackground);
        // Depth writes must be on before the depth clear, or a mask left off by the sky draw or
        // the engine would skip the clear.
        glDepthMask(GL_TRUE);
        const float farDepth = 1.0f;
        glClearNamedFramebufferfv(m_scene.fbo, GL_DEPTH, 0, &farDepth);

        // Sky: no depth, no culling.
        glDisable(GL_DEPTH_TEST);
        // With depth writes off the sky leaves the cleared depth of 1 behind it, so the ocean is
        // never hidden by sky faces.
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        m_sky.Use();
        for (int face = 0; face < SkyboxModel::FaceCount; ++face)
        {
            m_sky.BindTexture("Texture", m_faces[face], m_clamp, m_wrap);
            glBindVertexArray(m_skyArrays[face]);
            // Six indices per face, two triangles, drawn from the shared index buffer.
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }

        // Ocean: depth tested and written, clockwise front faces, back faces culled.
        m_phase = OceanModel::AdvancePhase(m_phase, dt);
        const WaveFrames frames = OceanModel::SelectFrames(m_phase);
        // Set before m_ocean.Use so this frame's upload carries the new wave frames and blend.
        m_ocean.Set("WaveTextureOffset", &frames.blend, 1);
        m_ocean.SetInt("WaveTextureSlide1", frames.first);
        m_ocean.SetInt("WaveTextureSlide2", frames.second);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        m_ocean.Use();
        m_ocean.BindTexture("WaveTexture", m_waves, m_clamp, m_wrap);
        m_ocean.BindTexture("ReflectionTexture", m_reflection.texture, m_clamp, m_wrap);
        m_ocean.BindTexture("RefractionTexture", m_refraction.texture, m_clamp, m_wrap);
        glBindVertexArray(m_oceanArray);
        glDrawElements(GL_TRIANGLES, m_oceanIndexCount, GL_UNSIGNED_INT, nullptr);
    }

private:
    struct Target
    {
        GLuint texture = 0, fbo = 0;
    };
    // Creates a single-level colour texture at the benchmark size and a framebuffer whose only
    // colour attachment is that texture.
    static void MakeTarget(Target* t, GLenum format)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &t->texture);
        glTextureStorage2D(t->texture, 1, format, kWidth, kHeight);
        glCreateFramebuffers(1, &t->fbo);
        glNamedFramebufferTexture(t->fbo, GL_COLOR_ATTACHMENT0, t->texture, 0);
    }

    RawPass m_sky, m_ocean;
    Target m_scene, m_reflection, m_refraction;
    GLuint m_depth = 0, m_waves = 0, m_faces[SkyboxModel::FaceCount] = {}, m_clamp = 0, m_wrap = 0;
    GLuint m_skyIndices = 0, m_skyVertices[SkyboxModel::FaceCount] = {}, m_skyArrays[SkyboxModel::FaceCount] = {};
    GLuint m_oceanVertices = 0, m_oceanIndices = 0, m_oceanArray = 0;
    GLsizei m_oceanIndexCount = 0;
    float m_phase = 0.0f;
    bool m_ok = false;
};

// An engine render texture with its views.
struct EngineTarget
{
    CoreTexture2D* texture = nullptr;
    gpu::RenderTargetView* rtv = nullptr;
    gpu::ShaderResourceView* srv = nullptr;
    // Returns false as soon as the texture or either view fails; members already created are still
    // released by the destructor.
    bool Make(Core* core, gpu::Format format)
    {
        if (core->CreateTexture2D(nullptr, kWidth, kHeight, 1, 1, format, 0, 0, gpu::Usage::Default,
                                  gpu::Bind::RenderTarget | gpu::Bind::ShaderResource, 1, 0, &texture) != 0)
            return false;
        return texture->CreateRenderTargetView(nullptr, &rtv) == 0 &&
               texture->CreateShaderResourceView(nullptr, &srv) == 0;
    }
    // Views are released before the texture they were created from.
    ~EngineTarget()
    {
        gpu::SafeRelease(srv);
        gpu::SafeRelease(rtv);
        if (texture)
            texture->Release();
    }
};

void BM_OutdoorMainPassEngineVsRawGl(benchmark::State& state)
{
    // Engine log output goes to stderr so it does not mix with benchmark results on stdout.
    CoreLog::SetSink([](const char* text, size_t length) { std::fwrite(text, 1, length, stderr); });
    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::Create("Vesk", kWidth, kHeight, false, &error);
    Core* core = nullptr;
    // SkipWithError marks the run as skipped; returning here leaves nothing to clean up.
    if (!window || Core::Create(window.get(), true, &core) != 0)
        return state.SkipWithError(("no device: " + error).c_str());
    // The models and effects reach the core and the shader folder through these globals; they are
    // cleared again before the core is released.
    Core::Instance = core;
    Effect::EngineCore = core;
    Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";

    // The show's data tree in miniature, in a private folder; the models read it from "work".
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vesk-outdoor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "work");
    std::filesystem::create_directories(root / "textures" / "waveanim");
    std::vector<Pixels> waves, sky;
    for (int i = 0; i < OceanModel::FrameCount; ++i)
    {
        waves.push_back(WaveFrame(i));
        // Files are numbered from 1, so frame 0 is written as hm_1.
        WriteTga(root / "textures" / "waveanim" / ("hm_" + std::to_string(i + 1) + ".tga"), kWaveSize, waves.back());
    }
    for (int i = 0; i < SkyboxModel::FaceCount; ++i)
    {
        sky.push_back(SkyFace(i));
        WriteTga(root / "textures" / ("night" + std::to_string(i + 1) + ".png"), kSkySize, sky.back());
    }
    const std::filesystem::path saved = std::filesystem::current_path();
    // The models open their textures by relative paths from the work folder, so the working
    // directory must change before they are built and is restored only after they are destroyed.
    std::filesystem::current_path(root / "work");

    {
        OceanModel ocean(core);
        SkyboxModel skybox(core);
        // Same grid and sky sizes as RawOutdoorPass uses, so the two paths draw the same geometry.
        const bool built = ocean.Init(1.0f, 60000.0f) && skybox.Init(40000.0f, 0.0f);
        EngineTarget scene, reflection, refraction;
        gpu::Texture2D* depthTexture = nullptr;
        gpu::DepthStencilView* depth = nullptr;
        gpu::Texture2DDesc depthDesc;
        depthDesc.width = kWidth;
        depthDesc.height = kHeight;
        depthDesc.format = gpu::Format::D32_FLOAT;
        depthDesc.bindFlags = gpu::Bind::DepthStencil;
        gpu::Device* device = core->m_device;
        const bool targets = scene.Make(core, gpu::Format::R32G32B32A32_FLOAT) &&
                             reflection.Make(core, gpu::Format::R16G16B16A16_FLOAT) &&
                             refraction.Make(core, gpu::Format::R16G16B16A16_FLOAT) &&
                             !gpu::Failed(device->CreateTexture2D(depthDesc, nullptr, &depthTexture)) &&
                             !gpu::Failed(device->CreateDepthStencilView(depthTexture, nullptr, &depth));

        CoreCamera camera;
        // Aspect 1280 / 720 = 1.777...; the far plane of 60000 matches the ocean grid's size.
        camera.SetPerspective(0.7853982f, float(kWidth) / kHeight, 10.0f, 60000.0f);
        camera.LookAt(Vec3(0, 300, -3000), Vec3(0, 0, 2000), Vec3(0, 1, 0));
        // Built even when the engine side failed, so the skip check below covers both paths at
        // once.
        RawOutdoorPass raw(device, waves, sky, camera);
        if (!built || !targets || !raw.Ok())
            state.SkipWithError("the outdoor pass does not build");
        else
        {
            device->ClearRenderTargetView(reflection.rtv, kReflectionColour);
            device->ClearRenderTargetView(refraction.rtv, kRefractionColour);
            // Sets the camera and one light shared by every effect; RawOutdoorPass writes the same
            // values by hand.
            Effect::SetSharedVariables(&camera, nullptr, &kLightDirection, &kLightColour, 1, nullptr, 0, Vec3(0, 0, 0));
            // Slot 0 hands the ocean the reflection target and slot 1 the refraction target.
            RenderTargetMap map{{0, {reflection.texture, reflection.srv}}, {1, {refraction.texture, refraction.srv}}};
            core->PushRenderTarget(scene.rtv);
            core->PushDepthStencil(depth);
            const gpu::Viewport viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
            const Matrix identity = Matrix::Identity();
            // Drops the device's cached GL state, since the raw pass was just built with direct GL
            // calls.
            device->InvalidateStateCache();

            using Clock = std::chrono::steady_clock;
            std::vector<double> engineTimes, rawTimes;
            auto engineFrame = [&] {
                const auto t0 = Clock::now();
                device->ClearRenderTargetView(scene.rtv, kBackground);
                device->ClearDepthStencilView(depth, gpu::ClearFlag::Depth, 1.0f, 0);
                core->ApplyRenderTargets();
                device->RSSetViewports(1, &viewport);
                skybox.Render(&identity, 0.016f, 0.0f, nullptr, RenderPass::Main, nullptr);
                ocean.Render(&identity, 0.016f, 0.0f, nullptr, RenderPass::Main, &map);
                // Without glFinish only command submission would be timed, not the GPU work.
                glFinish();
                engineTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            };
            auto rawFrame = [&] {
                const auto t0 = Clock::now();
                raw.Frame(0.016f);
                glFinish();
                rawTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
                // Called after the timing ends, so the raw path is not charged for it, while the
                // next engine frame still re-sends its full state.
                device->InvalidateStateCache();
            };
            // Both paths must draw the same picture, else the comparison means nothing.
            engineFrame();
            std::vector<uint8_t> engineBytes;
            // The scene target is RGBA32F, so these bytes hold four-byte floats in the same order
            // as raw.Image.
            device->ReadSubresource(scene.texture->m_texture, 0, &engineBytes);
            rawFrame();
            const std::vector<float> rawImage = raw.Image();
            // The largest absolute difference over all channels is only reported as a counter; the
            // run does not fail when it is large.
            double largest = 0.0;
            for (size_t i = 0; i < rawImage.size(); ++i)
            {
                float e;
                std::memcpy(&e, &engineBytes[i * 4], 4);
                largest = std::max(largest, double(std::fabs(e - rawImage[i])));
            }
            // When VESK_OUTDOOR_DUMP names a file, the raw image is written there as a binary PPM
            // for inspection.
            if (const char* dump = std::getenv("VESK_OUTDOOR_DUMP"))
            {
                std::ofstream out(dump, std::ios::binary);
                out << "P6 " << kWidth << " " << kHeight << " 255\n";
                for (size_t i = 0; i < rawImage.size(); i += 4)
                    for (int c = 0; c < 3; ++c)
                    {
                        // Maps [0, inf) to [0, 1) before gamma 1/2.2; a value of 1 becomes 0.5 and
                        // then about 0.73, written as 186.
                        const float v = rawImage[i + c] / (1.0f + rawImage[i + c]);
                        out.put(static_cast<char>(std::pow(std::clamp(v, 0.0f, 1.0f), 1 / 2.2f) * 255));
                    }
            }
            // The comparison frames are dropped so the statistics hold only timed iterations.
            engineTimes.clear();
            rawTimes.clear();
            state.counters["max_difference"] = largest;
            bool engineFirst = true;
            // Alternating which path goes first spreads any cost of running second evenly; with
            // 200 iterations each order runs 100 times and each path yields 200 samples.
            for (auto _ : state)
            {
                if (engineFirst)
                    engineFrame(), rawFrame();
                else
                    rawFrame(), engineFrame();
                engineFirst = !engineFirst;
            }
            using benchtest::Median;
            auto mean = [](const std::vector<double>& v) {
                double sum = 0;
                for (double t : v)
                    sum += t;
                return sum / v.size();
            };
            state.counters["engine_median_ms"] = Median(engineTimes) * 1000.0;
            state.counters["raw_gl_median_ms"] = Median(rawTimes) * 1000.0;
            // A ratio above 1 means the engine path's median frame is slower than raw GL's.
            state.counters["median_ratio"] = Median(engineTimes) / Median(rawTimes);
            state.counters["engine_mean_ms"] = mean(engineTimes) * 1000.0;
            state.counters["raw_gl_mean_ms"] = mean(rawTimes) * 1000.0;
            // The targets pushed before the loop are popped in this branch only, the one that
            // pushed them.
            core->PopRenderTarget();
            core->PopDepthStencil();
        }
        gpu::SafeRelease(depth);
        gpu::SafeRelease(depthTexture);
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(root);
    Effect::EngineCore = nullptr;
    Core::Instance = nullptr;
    core->Release();
}
// Real time is measured because most of each iteration is spent waiting in glFinish rather than on
// the CPU.
BENCHMARK(BM_OutdoorMainPassEngineVsRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace

BENCHMARK_MAIN();
