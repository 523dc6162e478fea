// Pixel cost of the material techniques on llvmpipe: one surface covering a third of a 1280 x 720
// float target, lit by two lights, drawn by the diffuse, specular and sphere-blocker techniques
// (the last with the show's 26 blockers around the surface). Each iteration draws and then waits
// for the GPU by reading back a one-texel target drawn after it.
#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "lighting/SHLighting.h"
#include "platform/window/Window.h"
#include "scene/MaterialColor.h"
#include "scene/StaticModel.h"
#include "scene/VertexLayouts.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A float RGBA texture plus its render-target view, created together and released view first. The
// texture is also readable as a shader resource and by ReadSubresource.
struct Target
{
    gpu::Texture2D* texture = nullptr;
    gpu::RenderTargetView* view = nullptr;
    Target(uint32_t width, uint32_t height)
    {
        gpu::Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = gpu::Format::R32G32B32A32_FLOAT;
        desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
        Core::Instance->m_device->CreateTexture2D(desc, nullptr, &texture);
        Core::Instance->m_device->CreateRenderTargetView(texture, nullptr, &view);
    }
    ~Target()
    {
        gpu::SafeRelease(view);
        gpu::SafeRelease(texture);
    }
    // The sizes are not stored, so callers must pass the ones given at construction. The target is
    // bound alone, with no depth view, and the viewport covers the full size.
    void Bind(uint32_t width, uint32_t height) const
    {
        Core::Instance->m_device->OMSetRenderTargets(1, &view, nullptr);
        const gpu::Viewport viewport{0, 0, float(width), float(height), 0, 1};
        Core::Instance->m_device->RSSetViewports(1, &viewport);
    }
};

// Builds a one-quad, one-material model whose lighting technique is chosen by the lighting model
// passed in.
std::unique_ptr<StaticModel> Surface(LightingModel lighting)
{
    // x from -1 to -1/3: a third of the target.
    std::vector<VertexUntextured> vertices(4);
    const float corners[4][2] = {{-1, 1}, {-1.0f / 3, 1}, {-1.0f / 3, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        vertices[i].Position = Vec3(corners[i][0], corners[i][1], 0.5f);
        // The normal is unit length (0.09 + 0.16 + 0.75 = 1) and the same at every corner.
        vertices[i].Normal = Vec3(0.3f, 0.4f, -0.866f);
    }
    // The model takes raw vertex bytes, so the struct is copied byte for byte and its size is
    // passed as the stride.
    std::vector<uint8_t> bytes(sizeof(VertexUntextured) * 4);
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    MaterialProperty* property = new MaterialProperty;
    property->DiffuseColor = Vec3(0.8f, 0.7f, 0.3f);
    property->SpecularColor = Vec3(1, 1, 1);
    property->Shininess = 32;
    property->Lighting = lighting;
    unsigned count = 0;
    const InputElementDesc* elements = VertexLayouts::Elements(VertexLayout::Untextured, &count);
    StaticModel::MaterialList materials;
    materials.push_back(std::make_unique<MaterialColor>(Core::Instance, property, elements, count, false));
    // Min corner then max corner: the full screen square, flat at depth 0.5.
    const float box[6] = {-1, -1, 0.5f, 1, 1, 0.5f};
    // Indices 0,1,2 and 0,2,3 form the quad's two triangles, and the single range end of 6 gives
    // the one material all six indices.
    return std::make_unique<StaticModel>("surface", Core::Instance, std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, bytes,
                                         int(sizeof(VertexUntextured)), 4, std::move(materials), std::vector<int>{6},
                                         nullptr, box, nullptr, true);
}

void MaterialPixels(benchmark::State& state)
{
    // Silences logging for the run; the sink is reset to null at the end.
    CoreLog::SetSink([](const char*, size_t) {});
    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::Create("Vesk", 64, 48, false, &error);
    if (!window || Core::Create(window.get(), true, &Core::Instance) != 0)
    {
        state.SkipWithError("no window or device");
        return;
    }
    Effect::EngineCore = Core::Instance;
    Effect::ShaderFolder = std::string(VESK_SOURCE_DIR) + "/shader/";
    {
        SHLighting* lighting = SHLighting::Create(Core::Instance);
        gpu::ShaderResourceView* tables[Effect::SHTableCount];
        lighting->GetTableViews(tables);
        auto model = Surface(static_cast<LightingModel>(state.range(0)));
        std::vector<Vec4> spheres;
        // The centres run from (-0.9, -0.8) to (-0.4, 0.7) and the radii from 0.05 to 0.175, so
        // the blockers stay near the surface's strip x <= -1/3.
        for (int i = 0; i < 26; ++i)
            spheres.push_back(Vec4(-0.9f + 0.02f * i, -0.8f + 0.06f * i, 0.2f, 0.05f + 0.005f * i));
        const Vec3 directions[2] = {Vec3(0, -0.5f, 1), Vec3(0.5f, -0.2f, 1)};
        const Vec3 colors[2] = {Vec3(1, 1, 1), Vec3(0.5f, 0.4f, 0.3f)};
        CoreCamera camera;
        camera.Eye = Vec3(0, 0, -2);
        // The counts 2 and 26 must match the array sizes above.
        Effect::SetSharedVariables(&camera, tables, directions, colors, 2, spheres.data(), 26, Vec3(0, 1, 0));
        Effect::SetClipPlane(Vec3(0, 1, 0), 100000.0f);
        Target frame(1280, 720), fence(1, 1);
        const Matrix identity = Matrix::Identity();
        std::vector<uint8_t> texel;
        for (auto _ : state)
        {
            frame.Bind(1280, 720);
            model->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr);
            // Drawing into the one-texel target and reading it back makes each iteration wait
            // until the large draw queued before it has finished.
            fence.Bind(1, 1);
            model->Render(&identity, 0, 0, nullptr, RenderPass::Main, nullptr);
            Core::Instance->m_device->ReadSubresource(fence.texture, 0, &texel);
        }
        model.reset();
        lighting->Destroy();
    }
    Effect::EngineCore = nullptr;
    Core::Instance->Release();
    Core::Instance = nullptr;
    CoreLog::SetSink(nullptr);
}
// Each argument comes back as state.range(0) and is cast to LightingModel. Real time is measured,
// so the wait in the readback counts.
BENCHMARK(MaterialPixels)
    ->Arg(int(LightingModel::Diffuse))
    ->Arg(int(LightingModel::Specular))
    ->Arg(int(LightingModel::SHDiffuse))
    ->ArgName("lighting")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
