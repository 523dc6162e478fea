// Compute programs on llvmpipe: a dispatch loads and stores exactly the level and slice its
// views name (a texture view of one slice and level, and a target view into a mipped array),
// takes its uniforms, marks what it wrote, and a source that does not compile gives no program.
#include "GpuTestContext.h"

#include "platform/gpu/ComputeProgram.h"
#include "platform/gpu/Ref.h"

#include <vector>

namespace
{
using namespace gputest;

class ComputeProgramGpuTest : public GpuTest
{
};

// Each texel of the target: twice the source's texel plus its own coordinates and `add`.
const char* const kDoubling = R"(#version 450
layout(local_size_x = 4, local_size_y = 4) in;
layout(binding = 0, rg32f) uniform readonly image2D source;
layout(binding = 1, rg32f) uniform writeonly image2D target;
layout(location = 0) uniform int add;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(target, p, imageLoad(source, p) * 2.0 + vec4(p.x + add, p.y, 0.0, 0.0));
}
)";

TEST_F(ComputeProgramGpuTest, DispatchesTouchTheViewsLevelAndSliceAlone)
{
    // An 8x8 array of three slices and two levels; texel i of level m, slice s holds
    // (100 s + 10 m + i, -i). The dispatch reads slice 2 of level 1 and writes slice 1 of level 1.
    constexpr uint32_t kSize = 8, kSlices = 3, kLevels = 2;
    gpu::Texture2DDesc desc;
    desc.width = desc.height = kSize;
    desc.arraySize = kSlices;
    desc.mipLevels = kLevels;
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
    std::vector<std::vector<float>> initial;
    std::vector<gpu::SubresourceData> data;
    for (uint32_t s = 0; s < kSlices; ++s)
        for (uint32_t m = 0; m < kLevels; ++m)
        {
            const uint32_t side = kSize >> m;
            std::vector<float> texels;
            for (uint32_t i = 0; i < side * side; ++i)
            {
                texels.push_back(float(100 * s + 10 * m + i));
                texels.push_back(-float(i));
            }
            initial.push_back(texels);
        }
    for (uint32_t s = 0; s < kSlices; ++s)
        for (uint32_t m = 0; m < kLevels; ++m)
            data.push_back({initial[s * kLevels + m].data(), (kSize >> m) * 8u, 0});
    gpu::Ref<gpu::Texture2D> texture;
    ASSERT_EQ(s_device->CreateTexture2D(desc, data.data(), texture.Put()), gpu::kOk) << s_device->LastReason();
    gpu::ShaderResourceViewDesc read;
    read.format = desc.format;
    read.viewDimension = gpu::SrvDimension::Texture2DArray;
    read.mostDetailedMip = 1;
    read.mipLevels = 1;
    read.firstArraySlice = 2;
    read.arraySize = 1;
    gpu::RenderTargetViewDesc written;
    written.format = desc.format;
    written.viewDimension = gpu::RtvDimension::Texture2DArray;
    written.mipSlice = 1;
    written.firstArraySlice = 1;
    written.arraySize = 1;
    gpu::Ref<gpu::ShaderResourceView> source;
    gpu::Ref<gpu::RenderTargetView> target;
    ASSERT_EQ(s_device->CreateShaderResourceView(texture, &read, source.Put()), gpu::kOk) << s_device->LastReason();
    ASSERT_EQ(s_device->CreateRenderTargetView(texture, &written, target.Put()), gpu::kOk) << s_device->LastReason();

    std::string log;
    std::unique_ptr<gpu::ComputeProgram> program = gpu::ComputeProgram::Create(s_device, kDoubling, &log);
    ASSERT_NE(program, nullptr) << log;
    program->SetInt(0, 1000);
    const uint64_t version = texture->ContentVersion();
    const gpu::ComputeProgram::Image images[2] = {{source, false}, {target, true}};
    program->Dispatch(images, 2, 1, 1); // one 4x4 group: the level's top-left quarter
    EXPECT_GT(texture->ContentVersion(), version);

    for (uint32_t s = 0; s < kSlices; ++s)
        for (uint32_t m = 0; m < kLevels; ++m)
        {
            SCOPED_TRACE(testing::Message() << "slice " << s << " level " << m);
            const std::vector<float> got = Read<float>(texture, gpu::CalcSubresource(m, s, kLevels));
            std::vector<float> want = initial[s * kLevels + m];
            if (s == 1 && m == 1)
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x)
                    {
                        const size_t i = (size_t(y) * (kSize >> m) + x) * 2;
                        want[i] = 2 * initial[2 * kLevels + 1][i] + float(x + 1000);
                        want[i + 1] = 2 * initial[2 * kLevels + 1][i + 1] + float(y);
                    }
            EXPECT_EQ(got, want);
        }
}

TEST_F(ComputeProgramGpuTest, ASourceThatDoesNotCompileGivesNoProgramAndSaysWhy)
{
    std::string log;
    EXPECT_EQ(
        gpu::ComputeProgram::Create(s_device, "#version 450\nlayout(local_size_x = 1) in;\nvoid main() { x; }\n", &log),
        nullptr);
    EXPECT_NE(log.find("undeclared"), std::string::npos) << log;
    gpu::Device::TakeGlErrors(); // the compiler's message, also reported as the driver's debug output
}
} // namespace
