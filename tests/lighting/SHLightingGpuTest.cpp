// The seven lookup tables on the device: contents as built on the processor, the formats and
// views the effects expect, and a failed view that leaves nothing behind.
#include "lighting/SHLighting.h"

#include "core/CoreExc.h"
#include "tests/core/texture/CoreFixture.h"

#include <cstring>

namespace
{
// CoreFixture provides Core::Instance, whose device the tables are created on.
class SHLightingGpuTest : public CoreFixture
{
};

TEST_F(SHLightingGpuTest, TablesMatchTheirContentsAndViews)
{
    // Create uploads the tables; BuildLookupTables rebuilds the same contents on the processor for
    // comparison.
    SHLighting* lighting = SHLighting::Create(Core::Instance);
    SHLookupTables expected;
    lighting->BuildLookupTables(&expected);
    // The order is three 1D tables (blocker, light, exponent coefficients), then four cube tables.
    gpu::ShaderResourceView* views[7];
    lighting->GetTableViews(views);
    for (gpu::ShaderResourceView* view : views)
        ASSERT_NE(view, nullptr);

    const std::vector<float>* tables1D[3] = {&expected.blocker, &expected.light, &expected.expCoefficients};
    const gpu::Format formats[3] = {gpu::Format::R32G32B32A32_FLOAT, gpu::Format::R32G32B32A32_FLOAT,
                                    gpu::Format::R32G32_FLOAT};
    for (int t = 0; t < 3; ++t)
    {
        EXPECT_EQ(views[t]->Desc().viewDimension, gpu::SrvDimension::Texture1D) << t;
        EXPECT_EQ(views[t]->Desc().format, formats[t]) << t;
        // Subresource 0 is read back whole and must equal the processor table exactly.
        EXPECT_EQ(Read<float>(views[t]->GetResource(), 0), *tables1D[t]) << t;
    }
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_EQ(views[3 + t]->Desc().viewDimension, gpu::SrvDimension::TextureCube) << t;
        // Cube faces 0, 2 and 5 are compared.
        for (int face : {0, 2, 5})
            EXPECT_EQ(Read<float>(views[3 + t]->GetResource(), face), expected.rotation[t][face]) << t << " " << face;
    }
    // The +Y face centre of rotation table 1.
    const std::vector<float> plusY = Read<float>(views[3]->GetResource(), 2);
    // Texel (64, 64) of a 128-wide face with four floats per texel starts at (64·128 + 64)·4.
    EXPECT_NEAR(plusY[(64 * 128 + 64) * 4 + 0], 1.0f, 1e-6f);
    EXPECT_NEAR(plusY[(64 * 128 + 64) * 4 + 2], 1.0f, 1e-6f);
    lighting->Destroy();
}

TEST_F(SHLightingGpuTest, FailedViewLeavesNothingBehind)
{
    // Every failed creation must bring the device back to this count of live objects.
    const uint32_t liveBefore = Core::Instance->m_device->LiveObjectCount();
    for (const char* call : {"CreateShaderResourceView", "CreateTexture1D", "CreateTexture2D"})
    {
        // The hook makes only the device call with this name fail.
        gpu::Device::SetFailureHook([&](const char* name) { return std::strcmp(name, call) == 0; });
        std::string message = "none";
        try
        {
            SHLighting::Create(Core::Instance);
        }
        catch (CoreExc& e)
        {
            message = e.what();
        }
        gpu::Device::SetFailureHook(nullptr);
        // A failed view has its own message; both kinds of texture failure share the other one.
        EXPECT_EQ(message, std::strcmp(call, "CreateShaderResourceView") == 0
                               ? "D3D Texture Buffer SRV creation failed!"
                               : "D3D Texture Buffer creation failed!")
            << call;
        EXPECT_EQ(Core::Instance->m_device->LiveObjectCount(), liveBefore) << call;
    }
}
} // namespace
