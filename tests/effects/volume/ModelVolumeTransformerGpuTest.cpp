// The voxeliser through the real GPU layer: spheres placed in the volume come out set inside,
// clear outside, with the analytic count and in the right place on every axis (an off-centre
// sphere catches flipped or shifted axes); Core's targets and viewports come back afterwards.
#include "effects/volume/ModelVolumeTransformer.h"

#include "core/math/SphereMesh.h"
#include "scene/StaticModel.h"
#include "tests/effects/volume/VolumeFixture.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// 32 voxels a side over 2.5 units makes one voxel 0.078125 wide.
constexpr uint32_t kSide = 32;
// The volume is the cube [−1.25, 1.25]³.
constexpr float kHalf = 1.25f;

class ModelVolumeTransformerGpuTest : public VolumeFixture
{
protected:
    // ASSERT here stops the test if the 32³ half-float texture or its 3D render-target view cannot
    // be made.
    void SetUp() override
    {
        VolumeFixture::SetUp();
        ASSERT_EQ(TheCore()->CreateTexture3D(kSide, kSide, kSide, gpu::Format::R16_FLOAT, &m_target), 0);
        gpu::RenderTargetViewDesc desc;
        desc.format = gpu::Format::R16_FLOAT;
        desc.viewDimension = gpu::RtvDimension::Texture3D;
        ASSERT_EQ(Device()->CreateRenderTargetView(m_target->m_texture, &desc, &m_targetView), gpu::kOk);
    }
    // Both members are checked before release, because a SetUp that stopped early can leave either
    // one null.
    void TearDown() override
    {
        gpu::SafeRelease(m_targetView);
        if (m_target)
            m_target->Release();
        VolumeFixture::TearDown();
    }

    // A sphere mesh of the given radius around centre, as a model with its own geometry.
    static std::unique_ptr<StaticModel> Sphere(float radius, const Vec3& centre)
    {
        Vec3* positions = nullptr;
        uint16_t* indices = nullptr;
        unsigned vertexCount = 0, indexCount = 0;
        EXPECT_EQ(CreateSphereMesh(32, 32, radius, &positions, &indices, &vertexCount, &indexCount), 0);
        // StaticModel takes its vertices as raw bytes and its indices as 32-bit values, so the
        // mesh arrays are copied into those forms and then freed.
        std::vector<uint8_t> vertices(vertexCount * sizeof(Vec3));
        std::memcpy(vertices.data(), positions, vertices.size());
        const std::vector<uint32_t> triangles(indices, indices + indexCount);
        delete[] positions;
        delete[] indices;
        // The translation in row 3 puts the sphere's centre at centre. The box passed below stays
        // in the sphere's own frame.
        Matrix place = Matrix::Identity();
        place(3, 0) = centre.x;
        place(3, 1) = centre.y;
        place(3, 2) = centre.z;
        const float box[6] = {-radius, -radius, -radius, radius, radius, radius};
        return std::make_unique<StaticModel>("sphere", TheCore(), triangles, vertices, int(sizeof(Vec3)),
                                             int(vertexCount), StaticModel::MaterialList(), std::vector<int>(), &place,
                                             box, nullptr, false);
    }

    // The volume matrix that places the unit cube on [−1.25, 1.25]³.
    static Matrix Volume()
    {
        // A unit-cube coordinate u maps to 2.5u − 1.25, so 0 becomes −1.25 and 1 becomes 1.25.
        Matrix m = Matrix::Identity();
        m(0, 0) = m(1, 1) = m(2, 2) = 2 * kHalf;
        m(3, 0) = m(3, 1) = m(3, 2) = -kHalf;
        return m;
    }

    // World position of voxel index i's centre along one axis.
    static float Centre(uint32_t i) { return -kHalf + (i + 0.5f) * 2 * kHalf / kSide; }

    CoreTexture3D* m_target = nullptr;
    gpu::RenderTargetView* m_targetView = nullptr;
};

TEST_F(ModelVolumeTransformerGpuTest, SpheresAreSetInsideClearOutsideAndInPlace)
{
    const struct
    {
        const char* name;
        float radius;
        Vec3 centre;
    } cases[] = {{"unit sphere at the centre", 1.0f, Vec3(0, 0, 0)},
                 {"off-centre sphere", 0.6f, Vec3(0.35f, -0.4f, 0.2f)}};
    // One voxeliser is reused for both spheres. Voxels the first sphere leaves behind outside the
    // second sphere would count as wrong, so each Transform must clear the volume.
    ModelVolumeTransformer voxeliser(TheCore(), m_target, m_targetView);
    const float voxel = 2 * kHalf / kSide;
    for (const auto& c : cases)
    {
        std::unique_ptr<StaticModel> sphere = Sphere(c.radius, c.centre);
        voxeliser.Transform(Volume(), sphere.get());
        std::vector<uint16_t> texels = Read<uint16_t>(m_target->m_texture, 0);
        ASSERT_EQ(texels.size(), size_t(kSide) * kSide * kSide);
        size_t count = 0, wrong = 0;
        double sum[3] = {0, 0, 0};
        for (uint32_t z = 0; z < kSide; ++z)
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                {
                    const uint16_t t = texels[(size_t(z) * kSide + y) * kSide + x];
                    // 0x3C00 is 1.0 in IEEE half precision. Any value between 0 and 1 means the
                    // output was not strictly binary.
                    ASSERT_TRUE(t == 0 || t == 0x3C00)
                        << c.name << ": neither 0 nor 1 at " << x << "," << y << "," << z;
                    const bool set = t != 0;
                    const float dx = Centre(x) - c.centre.x, dy = Centre(y) - c.centre.y, dz = Centre(z) - c.centre.z;
                    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                    // Voxels more than one voxel from the surface must be decided right.
                    if ((distance < c.radius - voxel && !set) || (distance > c.radius + voxel && set))
                        ++wrong;
                    if (set)
                    {
                        ++count;
                        sum[0] += Centre(x);
                        sum[1] += Centre(y);
                        sum[2] += Centre(z);
                    }
                }
        EXPECT_EQ(wrong, 0u) << c.name;
        // The sphere's volume measured in voxels. For radius 1 that is 12.8³ · 4π/3 ≈ 8785, and
        // the count must fall within 4 % of it.
        const double analytic = 4.0 / 3.0 * 3.14159265358979 * std::pow(c.radius / voxel, 3.0);
        EXPECT_NEAR(count / analytic, 1.0, 0.04) << c.name;
        // Stops here before the centroid divides by a zero count.
        ASSERT_GT(count, 0u);
        const float expected[3] = {c.centre.x, c.centre.y, c.centre.z};
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(sum[axis] / count, expected[axis], 0.25f * voxel) << c.name << ", axis " << axis;
    }
}

TEST_F(ModelVolumeTransformerGpuTest, CoreTargetsAndViewportsComeBack)
{
    ModelVolumeTransformer voxeliser(TheCore(), m_target, m_targetView);
    const gpu::Viewport before{3, 4, 20, 10, 0, 1};
    Device()->RSSetViewports(1, &before);
    // Core's own targets are bound first, so the comparison below shows that Transform rebinds
    // them rather than leaving its own.
    TheCore()->ApplyRenderTargets();
    std::unique_ptr<StaticModel> sphere = Sphere(0.5f, Vec3(0, 0, 0));
    voxeliser.Transform(Volume(), sphere.get());
    uint32_t count = 1;
    gpu::Viewport after;
    Device()->RSGetViewports(&count, &after);
    EXPECT_EQ(after.topLeftX, before.topLeftX);
    EXPECT_EQ(after.width, before.width);
    gpu::RenderTargetView* target = nullptr;
    gpu::DepthStencilView* depth = nullptr;
    Device()->OMGetRenderTargets(1, &target, &depth);
    EXPECT_EQ(target, TheCore()->m_currentRenderTargetView);
    EXPECT_EQ(depth, TheCore()->m_currentDepthStencilView);
    // The views OMGetRenderTargets hands back are released once they have been compared.
    gpu::SafeRelease(target);
    gpu::SafeRelease(depth);
}

TEST_F(ModelVolumeTransformerGpuTest, AModelWithoutGeometryLeavesTheVolumeEmpty)
{
    ModelVolumeTransformer voxeliser(TheCore(), m_target, m_targetView);
    std::unique_ptr<StaticModel> sphere = Sphere(1.0f, Vec3(0, 0, 0));
    // The volume is filled with a sphere first, so the empty result below must come from clearing
    // and not from an untouched texture.
    voxeliser.Transform(Volume(), sphere.get());
    // A model of another kind: nothing to draw, so nothing may stay inside.
    EmptyModel plain;
    voxeliser.Transform(Volume(), &plain);
    EXPECT_NE(m_log.find("left empty"), std::string::npos);
    for (uint16_t t : Read<uint16_t>(m_target->m_texture, 0))
        ASSERT_EQ(t, 0u);
}

TEST_F(ModelVolumeTransformerGpuTest, TargetsWithoutVoxelsAreRefused)
{
    // A texture object that exists only on the processor with depth 0 is enough: the constructor
    // must refuse it by its size before it touches any GPU resource.
    CoreTexture3D empty;
    empty.m_width = 4;
    empty.m_height = 4;
    empty.m_depth = 0;
    std::string message;
    try
    {
        ModelVolumeTransformer voxeliser(TheCore(), &empty, m_targetView);
    }
    catch (const CoreExc& e)
    {
        message = e.what();
    }
    EXPECT_EQ(message, "The voxeliser's target has no voxels!");
}
} // namespace
