// Layered passes into small 3D targets give the same texels through the layer atlas as through
// the layered attachment: each case draws one pass per slice (a geometry shader writing the
// layer index) with each path forced by VESK_LAYER_ATLAS, and compares every texel.
#include "GpuTestContext.h"
#include "platform/gpu/LayerAtlas.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace
{
using namespace gputest;

// Instance i draws into slice i: a triangle over the whole slice (reaching far past it, so the
// atlas must clip it to its tile), or a small one that moves with the slice.
const char* const kFullVs = R"(#version 450
layout(location = 0) flat out int layer;
layout(location = 1) out vec2 tc;
void main()
{
    layer = gl_InstanceID;
    vec2 p = vec2((gl_VertexID >> 1) * 4.0 - 1.0, (gl_VertexID & 1) * 4.0 - 1.0);
    tc = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
})";

const char* const kSmallVs = R"(#version 450
layout(location = 0) flat out int layer;
layout(location = 1) out vec2 tc;
void main()
{
    layer = gl_InstanceID;
    vec2 corner = vec2(gl_VertexID == 1, gl_VertexID == 2);
    vec2 p = vec2(-0.8 + 0.15 * float(layer % 4), 0.7 - 0.2 * float(layer)) + corner * vec2(0.9, -0.6);
    tc = corner;
    gl_Position = vec4(p * 2.0, 0.0, 2.0); // w = 2: the hooks work in clip space
})";

const char* const kGs = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
layout(location = 0) flat in int layer[];
layout(location = 1) in vec2 tc[];
layout(location = 0) flat out int slice;
layout(location = 1) out vec2 uv;
void main()
{
    for (int i = 0; i < 3; ++i)
    {
        gl_Position = gl_in[i].gl_Position;
        gl_Layer = layer[i];
        slice = layer[i];
        uv = tc[i];
        EmitVertex();
    }
    EndPrimitive();
})";

// Writes what a simulation pass reads: the pixel's position in the slice, the slice, an
// interpolated coordinate; the second target gets a value from the first's texel position.
const char* const kPs = R"(#version 450
layout(location = 0) flat in int slice;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
void main()
{
    o0 = vec4(gl_FragCoord.xy, float(slice) + 0.25, uv.x + 2.0 * uv.y);
    o1 = vec4(floor(gl_FragCoord.x) * 100.0 + floor(gl_FragCoord.y), -float(slice), 1.0, 0.5);
})";

struct Case
{
    const char* name;
    uint32_t width, height, depth;
    const char* vs;
    gpu::Viewport viewport; // width 0: the whole slice
    bool blend;             // additive onto the texels the volume held before
    uint32_t targets;
};

class LayerAtlas : public GpuTest
{
protected:
    void TearDown() override
    {
        unsetenv("VESK_LAYER_ATLAS");
        gpu::detail::LayerAtlas::SetSharedMemoryFault(gpu::detail::LayerAtlas::SharedMemoryFault::None);
        GpuTest::TearDown();
    }

    // Draws the case's pass with the path the mode forces ("0" layered, "1" atlas, null: the
    // layer's own choice) into volumes starting from known texels; every target's texels.
    std::vector<std::vector<float>> Run(const Case& c, const char* mode, uint64_t* atlasDraws)
    {
        if (mode)
            setenv("VESK_LAYER_ATLAS", mode, 1);
        else
            unsetenv("VESK_LAYER_ATLAS");
        std::vector<float> start(size_t(c.width) * c.height * c.depth * 4);
        for (size_t i = 0; i < start.size(); ++i)
            start[i] = float(i % 97) * 0.5f;
        const gpu::SubresourceData data{start.data(), c.width * 16, c.width * c.height * 16};
        std::vector<gpu::Texture3D*> volumes(c.targets);
        std::vector<gpu::RenderTargetView*> views(c.targets);
        for (uint32_t t = 0; t < c.targets; ++t)
            volumes[t] = MakeVolume(c.width, c.height, c.depth, gpu::Format::R32G32B32A32_FLOAT, &data, &views[t]);
        gpu::BlendState* additive = nullptr;
        if (c.blend)
        {
            gpu::BlendDesc bd;
            for (bool& enable : bd.blendEnable)
                enable = true;
            bd.srcBlend = bd.destBlend = bd.srcBlendAlpha = bd.destBlendAlpha = gpu::Blend::One;
            EXPECT_EQ(s_device->CreateBlendState(bd, &additive), gpu::kOk);
        }
        const uint32_t program = Program(c.vs, kGs, kPs);
        s_device->OMSetRenderTargets(c.targets, views.data(), nullptr);
        s_device->OMSetBlendState(additive, nullptr, 0xFFFFFFFF);
        const gpu::Viewport whole{0, 0, float(c.width), float(c.height), 0, 1};
        s_device->RSSetViewports(1, c.viewport.width > 0 ? &c.viewport : &whole);
        s_device->UseProgram(program);
        s_device->IASetInputLayout(nullptr);
        s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
        const uint64_t before = s_device->LayerAtlasDraws();
        s_device->DrawInstanced(3, c.depth, 0, 0);
        *atlasDraws = s_device->LayerAtlasDraws() - before;
        s_device->ClearState();

        std::vector<std::vector<float>> texels;
        for (uint32_t t = 0; t < c.targets; ++t)
        {
            texels.push_back(Read<float>(volumes[t], 0));
            views[t]->Release();
            volumes[t]->Release();
        }
        gpu::SafeRelease(additive);
        gpu::DeleteGlslProgram(s_device, program);
        return texels;
    }
};

void ExpectSameTexels(const std::vector<std::vector<float>>& layered, const std::vector<std::vector<float>>& atlas)
{
    ASSERT_EQ(layered.size(), atlas.size());
    for (size_t t = 0; t < layered.size(); ++t)
    {
        ASSERT_EQ(layered[t].size(), atlas[t].size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < layered[t].size(); ++i)
            if (std::abs(layered[t][i] - atlas[t][i]) > 1e-5f * std::max(1.0f, std::abs(layered[t][i])) &&
                differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0u) << "target " << t << ", first at texel " << first / 4 << " component " << first % 4
                                 << ": layered " << layered[t][first] << ", atlas " << atlas[t][first];
    }
}

TEST_F(LayerAtlas, AtlasAndLayeredPathsWriteTheSameTexels)
{
    const Case cases[] = {
        {"whole slices", 8, 8, 6, kFullVs, {}, false, 1},
        {"64^3 as the simulations draw it", 64, 64, 64, kFullVs, {}, false, 1},
        {"odd sizes leave atlas tiles unused", 12, 5, 7, kFullVs, {}, false, 1},
        // 32 x 520 rows pass llvmpipe's largest 2D texture (16384): the tiles go in rows as well.
        {"slices too tall for one column of tiles", 8, 520, 32, kFullVs, {}, false, 1},
        {"small triangles leave the rest of each slice", 16, 16, 9, kSmallVs, {}, false, 1},
        {"a viewport inside the slice", 16, 12, 5, kFullVs, {3, 2, 9, 7, 0, 1}, false, 1},
        {"blending onto what the volume held", 8, 8, 4, kSmallVs, {}, true, 1},
        {"two targets", 8, 8, 5, kFullVs, {}, false, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint64_t layeredDraws = 0, atlasDraws = 0;
        const auto layered = Run(c, "0", &layeredDraws);
        const auto atlas = Run(c, "1", &atlasDraws);
        EXPECT_EQ(layeredDraws, 0u);
        EXPECT_EQ(atlasDraws, 1u);
        ExpectSameTexels(layered, atlas);
    }
}

// The atlas keeps its tiles between draws into the same volume, and takes them from the volume
// again once anything else wrote it (here a clear and an upload between two draws).
TEST_F(LayerAtlas, WritesBetweenAtlasDrawsReachTheTiles)
{
    setenv("VESK_LAYER_ATLAS", "1", 1);
    const uint32_t side = 8, depth = 4;
    gpu::RenderTargetView* rtv = nullptr;
    gpu::Texture3D* volume = MakeVolume(side, side, depth, gpu::Format::R32G32B32A32_FLOAT, nullptr, &rtv);
    ASSERT_TRUE(volume && rtv);
    const uint32_t full = Program(kFullVs, kGs, kPs), small = Program(kSmallVs, kGs, kPs);
    auto draw = [&](uint32_t program) {
        s_device->OMSetRenderTargets(1, &rtv, nullptr);
        SetViewport(side, side);
        s_device->UseProgram(program);
        s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
        s_device->DrawInstanced(3, depth, 0, 0);
    };
    draw(full);
    const float three[4] = {3, 3, 3, 3};
    s_device->ClearRenderTargetView(rtv, three);
    const float nine[4] = {9, 9, 9, 9};
    const gpu::Box corner{side - 1, side - 1, depth - 1, side, side, depth};
    s_device->UpdateSubresource(volume, 0, &corner, nine, 16, 16);
    const uint64_t before = s_device->LayerAtlasDraws();
    draw(small);
    EXPECT_EQ(s_device->LayerAtlasDraws() - before, 1u);
    const auto texels = Read<float>(volume, 0);
    EXPECT_EQ(texels[0], 3.0f) << "top-left texel of slice 0, which no triangle covers";
    EXPECT_EQ(texels.back(), 9.0f) << "the uploaded corner of the last slice";
    EXPECT_EQ(texels[(1 * side * side + 2 * side + 1) * 4 + 2], 1.25f) << "slice 1 under its triangle";
    gpu::DeleteGlslProgram(s_device, full);
    gpu::DeleteGlslProgram(s_device, small);
    rtv->Release();
    volume->Release();
}

// Where a volume lies in memory its atlas shares, atlas draws are queued without waiting for
// them: a copy and an upload made right after a draw still come after it.
TEST_F(LayerAtlas, CallsRightAfterAnAtlasDrawComeAfterIt)
{
    setenv("VESK_LAYER_ATLAS", "1", 1);
    const uint32_t side = 64;
    gpu::RenderTargetView *drawnRtv = nullptr, *copyRtv = nullptr;
    gpu::Texture3D* drawn = MakeVolume(side, side, side, gpu::Format::R32G32B32A32_FLOAT, nullptr, &drawnRtv);
    gpu::Texture3D* copy = MakeVolume(side, side, side, gpu::Format::R32G32B32A32_FLOAT, nullptr, &copyRtv);
    ASSERT_TRUE(drawn && copy);
    EXPECT_NE(drawn->GlMemory(), 0u) << "llvmpipe takes the memory the atlas shares";
    const uint32_t program = Program(kFullVs, kGs, kPs);
    s_device->OMSetRenderTargets(1, &drawnRtv, nullptr);
    SetViewport(side, side);
    s_device->UseProgram(program);
    s_device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    const uint64_t before = s_device->LayerAtlasDraws();
    s_device->DrawInstanced(3, side, 0, 0);
    EXPECT_EQ(s_device->LayerAtlasDraws() - before, 1u);
    s_device->CopyResource(copy, drawn);
    const float nine[4] = {9, 9, 9, 9};
    const gpu::Box corner{side - 1, side - 1, side - 1, side, side, side};
    s_device->UpdateSubresource(drawn, 0, &corner, nine, 16, 16);
    s_device->ClearState();

    const auto texels = Read<float>(drawn, 0);
    const auto copied = Read<float>(copy, 0);
    ASSERT_EQ(texels.size(), copied.size());
    EXPECT_EQ(texels.back(), 9.0f) << "the upload after the draw stays";
    EXPECT_EQ(copied[copied.size() - 2], float(side - 1) + 0.25f) << "the copy holds the drawn corner";
    size_t differing = 0;
    for (size_t i = 0; i + 4 < texels.size(); ++i)
        differing += texels[i] != copied[i];
    EXPECT_EQ(differing, 0u) << "the copy holds every drawn texel";
    EXPECT_EQ(texels[(1 * side * side + 2 * side + 1) * 4 + 2], 1.25f) << "slice 1";
    gpu::DeleteGlslProgram(s_device, program);
    drawnRtv->Release();
    copyRtv->Release();
    drawn->Release();
    copy->Release();
}

// The files this process has open.
size_t OpenFiles()
{
    const std::filesystem::directory_iterator files("/proc/self/fd");
    return size_t(std::distance(begin(files), end(files)));
}

// Where the driver does not take the memory of a volume, the volume is made all the same and the
// atlas copies: the same texels as the layered path, no GL error left for the next call that
// checks one (the volume's own storage), and the memory file closed.
TEST_F(LayerAtlas, VolumesWhoseMemoryTheDriverRefusesFallBackToCopies)
{
    using Fault = gpu::detail::LayerAtlas::SharedMemoryFault;
    setenv("VESK_LAYER_ATLAS", "1", 1);
    gpu::RenderTargetView* rtv = nullptr;
    gpu::Texture3D* shared = MakeVolume(16, 16, 8, gpu::Format::R32G32B32A32_FLOAT, nullptr, &rtv);
    const bool sharing = shared && shared->GlMemory() != 0;
    gpu::SafeRelease(rtv);
    gpu::SafeRelease(shared);
    if (!sharing)
        GTEST_SKIP() << "the driver shares no memory with the atlas here";

    const struct
    {
        const char* name;
        Fault fault;
    } faults[] = {
        {"a header the driver does not know", Fault::Header},
        {"no memory object", Fault::NoObject},
        {"an import refused with an error", Fault::ImportError},
    };
    const Case c{"whole slices", 16, 16, 8, kFullVs, {}, true, 1};
    uint64_t draws = 0;
    const auto layered = Run(c, "0", &draws);
    for (const auto& f : faults)
    {
        SCOPED_TRACE(f.name);
        const size_t files = OpenFiles();
        gpu::detail::LayerAtlas::SetSharedMemoryFault(f.fault);
        gpu::Texture3D* volume = nullptr;
        gpu::Texture3DDesc desc;
        desc.width = desc.height = 16;
        desc.depth = 8;
        desc.format = gpu::Format::R32G32B32A32_FLOAT;
        desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
        EXPECT_EQ(s_device->CreateTexture3D(desc, nullptr, &volume), gpu::kOk) << s_device->LastReason();
        EXPECT_TRUE(volume && volume->GlMemory() == 0) << "the volume is in memory of its own";
        gpu::SafeRelease(volume);
        const auto atlas = Run(c, "1", &draws);
        gpu::detail::LayerAtlas::SetSharedMemoryFault(Fault::None);
        EXPECT_EQ(draws, 1u);
        ExpectSameTexels(layered, atlas);
        EXPECT_EQ(OpenFiles(), files);
    }
}

// Left to itself the layer picks the atlas on llvmpipe running several threads, for slices that
// fit a 64x64 tile, and the layered attachment for larger ones.
TEST_F(LayerAtlas, PicksTheAtlasForSmallSlicesOnASoftwareRenderer)
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    const bool threaded = !(threads && *threads) || std::atoi(threads) > 1;
    uint64_t draws = 0;
    Run({"small", 64, 32, 4, kFullVs, {}, false, 1}, nullptr, &draws);
    EXPECT_EQ(draws, threaded ? 1u : 0u);
    Run({"large", 65, 8, 4, kFullVs, {}, false, 1}, nullptr, &draws);
    EXPECT_EQ(draws, 0u);
    Run({"large", 65, 8, 4, kFullVs, {}, false, 1}, "1", &draws);
    EXPECT_EQ(draws, 1u) << "forced on, any slice size";
}
} // namespace
