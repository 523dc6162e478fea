// The outdoor models' and the candle flames' arithmetic, without a device: the ocean's ring mesh
// (counts, index pattern, winding, radii), its wave phase and frame selection, the clip-to-target
// matrix and offsets, the skybox's face table and winding, and the flames' frame selection,
// phase and placement.
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "core/math/Random.h"
#include "core/texture/CoreTexture2D.h"
#include "effects/flame/CandleFlameModel.h"
#include "effects/flame/CandleFlameRenderer.h"
#include "effects/outdoor/MaterialOcean.h"
#include "effects/outdoor/OceanModel.h"
#include "effects/outdoor/SkyboxModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
struct P3
{
    float x, y, z;
};

P3 Cross(const P3& a, const P3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

P3 Sub(const P3& a, const P3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

TEST(OceanMeshTest, CountsIndexPatternWindingAndRadii)
{
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    OceanModel::BuildGrid(1.0f, 60000.0f, &positions, &indices);
    ASSERT_EQ(positions.size(), 30000u * 3);
    ASSERT_EQ(indices.size(), 179280u);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 29999u);

    const std::vector<uint32_t> first(indices.begin(), indices.begin() + 6);
    EXPECT_EQ(first, (std::vector<uint32_t>{121, 120, 0, 1, 121, 0}));
    // The quads come chunk by chunk, each quad once: segment 120 of ring 0 closes onto
    // segment 0, and the outermost ring's last quad is there too.
    std::vector<std::array<uint32_t, 6>> quads(indices.size() / 6);
    for (size_t q = 0; q < quads.size(); ++q)
        std::copy(indices.begin() + std::ptrdiff_t(6 * q), indices.begin() + std::ptrdiff_t(6 * q + 6),
                  quads[q].begin());
    std::sort(quads.begin(), quads.end());
    EXPECT_EQ(std::adjacent_find(quads.begin(), quads.end()), quads.end());
    for (const std::array<uint32_t, 6>& quad : {std::array<uint32_t, 6>{120, 239, 119, 0, 120, 119},
                                                std::array<uint32_t, 6>{29880, 29999, 29879, 29760, 29880, 29879}})
        EXPECT_TRUE(std::binary_search(quads.begin(), quads.end(), quad));

    // Every triangle is clockwise seen from above: front-facing to a camera over the sea.
    auto at = [&](uint32_t i) {
        return P3{positions[3 * i], 0.0f, positions[3 * i + 2]};
    };
    size_t wrongWinding = 0;
    for (size_t t = 0; t < indices.size(); t += 3)
    {
        const P3 a = at(indices[t]);
        const P3 n = Cross(Sub(at(indices[t + 1]), a), Sub(at(indices[t + 2]), a));
        wrongWinding += n.y > 0.0f ? 0 : 1;
    }
    EXPECT_EQ(wrongWinding, 0u);

    struct Ring
    {
        int index;
        double radius;
    };
    for (const Ring& ring : {Ring{0, 1.0}, Ring{1, 1.0 + 59999.0 / 15625000.0}, Ring{100, 1.0 + 59999.0 * 0.064},
                             Ring{249, 1.0 + 59999.0 * std::pow(249.0 / 250.0, 3.0)}})
    {
        SCOPED_TRACE(ring.index);
        const size_t v = static_cast<size_t>(ring.index) * OceanModel::Segments;
        EXPECT_NEAR(positions[3 * v], ring.radius, ring.radius * 1e-6);
        EXPECT_FLOAT_EQ(positions[3 * v + 1], static_cast<float>(ring.index)); // y carries the ring index
        EXPECT_NEAR(positions[3 * v + 2], 0.0, 1e-6);
        // A quarter turn on, the same radius along z.
        EXPECT_NEAR(positions[3 * (v + 30) + 2], ring.radius, ring.radius * 1e-6);
    }
}

TEST(OceanMeshTest, ChunksRunThroughTheIndicesAndBoxTheirVertices)
{
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<OceanChunk> chunks;
    OceanModel::BuildGrid(1.0f, 60000.0f, &positions, &indices, &chunks);
    uint32_t next = 0;
    size_t outside = 0;
    for (const OceanChunk& chunk : chunks)
    {
        EXPECT_EQ(chunk.indices.first, next);
        next += chunk.indices.count;
        for (uint32_t i = chunk.indices.first; i < next && i < indices.size(); ++i)
            for (const int axis : {0, 2})
            {
                const float v = positions[3 * indices[i] + axis];
                outside += v < chunk.boxMin[axis] || v > chunk.boxMax[axis] ? 1 : 0;
            }
        // Every height the waves can lift the surface to.
        EXPECT_LE(chunk.boxMin[1], -40.5f);
        EXPECT_GE(chunk.boxMax[1], 40.5f);
    }
    EXPECT_EQ(next, indices.size());
    EXPECT_EQ(outside, 0u);

    // Chunks wholly outside the view are left out and neighbours join: a view along +z from
    // the centre keeps no chunk whose box lies behind the eye, and fewer runs than chunks.
    CoreCamera camera;
    camera.SetPerspective(1.0f, 1.0f, 1.0f, 60000.0f);
    camera.LookAt(Vec3(0, 100, 0), Vec3(0, 100, 1000), Vec3(0, 1, 0));
    Matrix viewProjection;
    MatrixMultiply(&viewProjection, &camera.View, &camera.Projection);
    std::vector<IndexRun> runs;
    OceanModel::VisibleRuns(chunks, viewProjection, &runs);
    ASSERT_FALSE(runs.empty());
    EXPECT_LT(runs.size(), chunks.size());
    for (const OceanChunk& chunk : chunks)
    {
        const bool kept = std::any_of(runs.begin(), runs.end(), [&](const IndexRun& run) {
            return chunk.indices.first >= run.first && chunk.indices.first < run.first + run.count;
        });
        if (chunk.boxMax[2] < -1.0f)
            EXPECT_FALSE(kept) << chunk.indices.first;
        if (chunk.boxMin[2] > 2000.0f && chunk.boxMin[0] > -100.0f && chunk.boxMax[0] < 100.0f)
            EXPECT_TRUE(kept) << chunk.indices.first;
    }
}

TEST(OceanPhaseTest, AdvanceWrapsAndFramesFollowThePhase)
{
    struct Advance
    {
        float phase, seconds, expected;
    };
    for (const Advance& c : {Advance{0.0f, 1.0f, 0.015f}, Advance{15.9f, 0.2f / 0.015f, 0.1f},
                             // A step of more than a whole loop still lands inside the 16 frames.
                             Advance{15.99f, 16.5f / 0.015f, 0.49f}, Advance{3.0f, 0.0f, 3.0f},
                             Advance{2.0f, 16.0f / 0.015f * 1000.0f, 2.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.phase << " + " << c.seconds << " s");
        const float next = OceanModel::AdvancePhase(c.phase, c.seconds);
        EXPECT_NEAR(next, c.expected, 2e-3f);
        EXPECT_GE(next, 0.0f);
        EXPECT_LT(next, 16.0f);
    }

    struct Frames
    {
        float phase;
        int first, second;
        float blend;
    };
    for (const Frames& c : {Frames{0.1f, 0, 1, 0.1f}, Frames{15.5f, 15, 0, 0.5f}, Frames{3.0f, 3, 3, 0.0f},
                            Frames{0.0f, 0, 0, 0.0f}, Frames{15.999f, 15, 0, 0.999f}})
    {
        SCOPED_TRACE(c.phase);
        const WaveFrames f = OceanModel::SelectFrames(c.phase);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.second, c.second);
        EXPECT_NEAR(f.blend, c.blend, 1e-5f);
    }
}

// The neighbour array stands in for three height reads per frame: filtered linearly with
// wrapping, as the sea's sampler does, its channels must give the frame's filtered height at a
// point and one texel on along x and along y.
TEST(OceanNeighboursTest, FilteredChannelsAreTheFilteredHeightsOneTexelOn)
{
    const int size = 8, frames = 3;
    std::vector<uint8_t> rgba(size_t(size) * size * frames * 4);
    uint32_t state = 5;
    for (uint8_t& b : rgba)
    {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    const std::vector<uint8_t> packed = OceanModel::WaveNeighbours(rgba, size, frames);
    ASSERT_EQ(packed.size(), rgba.size());
    // Linear filtering with wrapping at (u, v) in texels of one channel.
    const auto filter = [&](auto texel, float u, float v) {
        const float x = u - 0.5f, y = v - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        const auto at = [&](int i, int j) {
            return float(texel(((i % size) + size) % size, ((j % size) + size) % size));
        };
        return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
               fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
    };
    for (int frame = 0; frame < frames; ++frame)
    {
        const auto height = [&](int x, int y) {
            return rgba[((size_t(frame) * size + y) * size + x) * 4];
        };
        for (const auto& uv : {std::array<float, 2>{0.3f, 7.9f}, {4.5f, 4.5f}, {7.7f, 0.1f}, {2.25f, 5.6f}})
            for (int channel = 0; channel < 3; ++channel)
            {
                SCOPED_TRACE(testing::Message()
                             << "frame " << frame << " at " << uv[0] << ", " << uv[1] << ", channel " << channel);
                const auto texel = [&](int x, int y) {
                    return packed[((size_t(frame) * size + y) * size + x) * 4 + channel];
                };
                const float want = filter(height, uv[0] + (channel == 1), uv[1] + (channel == 2));
                EXPECT_NEAR(filter(texel, uv[0], uv[1]), want, 1e-3f);
            }
    }
}

TEST(OceanTargetsTest, OffsetsComeFromTheReflectionTargetAndNeedBothTargets)
{
    auto texture = [](uint32_t w, uint32_t h) {
        CoreTexture2D* t = new CoreTexture2D();
        t->m_width = w;
        t->m_height = h;
        return t;
    };
    CoreTexture2D* reflection = texture(1280, 720);
    CoreTexture2D* refraction = texture(640, 360);
    auto* view = reinterpret_cast<gpu::ShaderResourceView*>(reflection); // never dereferenced here
    float du = -1, dv = -1;

    RenderTargetMap both{{0, {reflection, view}}, {1, {refraction, view}}};
    EXPECT_TRUE(MaterialOcean::TargetOffsets(&both, &du, &dv));
    EXPECT_FLOAT_EQ(du, 0.500390625f);
    EXPECT_FLOAT_EQ(dv, 0.5f + 0.5f / 720.0f);

    RenderTargetMap noRefraction{{0, {reflection, view}}};
    RenderTargetMap nullView{{0, {reflection, view}}, {1, {refraction, nullptr}}};
    RenderTargetMap empty;
    for (const RenderTargetMap* map : {&noRefraction, &nullView, &empty, static_cast<RenderTargetMap*>(nullptr)})
    {
        du = dv = -1;
        EXPECT_FALSE(MaterialOcean::TargetOffsets(map, &du, &dv));
        EXPECT_EQ(du, 0.0f);
        EXPECT_EQ(dv, 0.0f);
    }
    reflection->Release();
    refraction->Release();

    // Clip (x, y, z, w) to (0.5 x + du w, -0.5 y + dv w, 0.5 z, w).
    const Matrix m = MaterialOcean::ReflectionMatrix(0.25f, 0.75f);
    const float clip[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += clip[r] * m.m[r][c];
    EXPECT_FLOAT_EQ(out[0], 0.5f + 0.25f);
    EXPECT_FLOAT_EQ(out[1], -0.5f + 0.75f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
}

TEST(SkyboxTableTest, FaceCornersTextureCoordinatesAndInwardWinding)
{
    // Half size 1 around height 5: lo = 4, hi = 6, so a lo/hi or sign mix-up shows.
    const float corners[5][4][3] = {
        {{-1, 4, -1}, {1, 4, -1}, {1, 6, -1}, {-1, 6, -1}}, {{1, 6, 1}, {1, 6, -1}, {1, 4, -1}, {1, 4, 1}},
        {{-1, 6, 1}, {1, 6, 1}, {1, 4, 1}, {-1, 4, 1}},     {{-1, 4, 1}, {-1, 4, -1}, {-1, 6, -1}, {-1, 6, 1}},
        {{-1, 6, -1}, {1, 6, -1}, {1, 6, 1}, {-1, 6, 1}},
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const P3 centre{0, 5, 0};
    for (int face = 0; face < SkyboxModel::FaceCount; ++face)
    {
        SCOPED_TRACE(face);
        const std::array<SkyboxVertex, 4> v = SkyboxModel::FaceVertices(face, 1.0f, 5.0f);
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(v[c].x, corners[face][c][0]);
            EXPECT_EQ(v[c].y, corners[face][c][1]);
            EXPECT_EQ(v[c].z, corners[face][c][2]);
            EXPECT_EQ(v[c].u, uv[c][0]);
            EXPECT_EQ(v[c].v, uv[c][1]);
        }
        // Both triangles face the centre (clockwise seen from inside, in a left-handed frame).
        for (int t = 0; t < 2; ++t)
        {
            const uint32_t* i = &SkyboxModel::FaceIndices[3 * t];
            const P3 a{v[i[0]].x, v[i[0]].y, v[i[0]].z};
            const P3 n =
                Cross(Sub(P3{v[i[1]].x, v[i[1]].y, v[i[1]].z}, a), Sub(P3{v[i[2]].x, v[i[2]].y, v[i[2]].z}, a));
            const P3 in = Sub(centre, a);
            EXPECT_GT(n.x * in.x + n.y * in.y + n.z * in.z, 0.0f);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>(SkyboxModel::FaceIndices, SkyboxModel::FaceIndices + 6)),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(OutdoorModelsTest, NamesAndEmptyBoxesBeforeInit)
{
    OceanModel ocean(nullptr);
    SkyboxModel sky(nullptr);
    EXPECT_EQ(ocean.GetName(), "Ocean");
    EXPECT_EQ(sky.GetName(), "Skybox ");
    for (const Model* model : {static_cast<Model*>(&ocean), static_cast<Model*>(&sky)})
    {
        EXPECT_FALSE(model->CastsShadow());
        EXPECT_GT(model->GetBoxMin()[0], model->GetBoxMax()[0]);
    }
    // Drawing before Init draws nothing and touches no device.
    sky.Render(nullptr, 0.1f, 0.0f, nullptr, RenderPass::Main, nullptr);
    ocean.Render(nullptr, 0.1f, 0.0f, nullptr, RenderPass::Main, nullptr);
    EXPECT_FALSE(sky.IsInitialised());
}

TEST(FlameFramesTest, SelectionTable)
{
    struct Case
    {
        float time, phase, blend;
        int first, second;
    };
    for (const Case& c : {Case{0, 0, 0.0f, 0, 1}, Case{3.5f, 5, 0.5f, 19, 0}, Case{1, 0, 0.5f, 5, 6},
                          Case{4, 0, 0.0f, 2, 3}, Case{100, 50, 0.5f, 12, 13}})
    {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " phase " << c.phase);
        const FlameFrames f = CandleFlameRenderer::SelectFrames(c.time, c.phase);
        EXPECT_NEAR(f.blend, c.blend, 1e-4f);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.second, c.second);
    }
    // Two flames out of phase show different frames at the same moment.
    EXPECT_NE(CandleFlameRenderer::SelectFrames(2.0f, 0.0f).first,
              CandleFlameRenderer::SelectFrames(2.0f, 60.0f).first);
}

TEST(FlameModelTest, PhaseFromTheSequenceAndPositionFromTheWorldTransform)
{
    EXPECT_EQ(CandleFlameModel::PhaseFrom(0), 0.0f);
    EXPECT_LT(CandleFlameModel::PhaseFrom(32767), 100.0f);
    // Floating point: not only whole numbers.
    EXPECT_FLOAT_EQ(CandleFlameModel::PhaseFrom(41), 41.0f * 100.0f / 32768.0f);

    Random::Seed(1);
    const float box[6] = {-1.5f, -1.5f, -1.5f, 1.5f, 1.5f, 1.5f};
    // A node under a turned and moved parent: its world transform places it.
    Matrix world = Matrix::Identity();
    world.m[0][0] = 0.0f;
    world.m[0][2] = 1.0f;
    world.m[2][0] = -1.0f;
    world.m[2][2] = 0.0f;
    world.m[3][0] = -1250.0f;
    world.m[3][1] = 38.0f;
    world.m[3][2] = -520.0f;
    CandleFlameModel first("flame01", nullptr, nullptr, box, world);
    CandleFlameModel second("flame02", nullptr, nullptr, box);
    EXPECT_FLOAT_EQ(first.GetPhase(), 41.0f * 100.0f / 32768.0f);
    EXPECT_FLOAT_EQ(second.GetPhase(), 18467.0f * 100.0f / 32768.0f);
    EXPECT_FALSE(first.CastsShadow());
    EXPECT_EQ(first.GetName(), "flame01");

    const Matrix placed = CandleFlameRenderer::FlameWorld(&first);
    Matrix expected = Matrix::Identity();
    expected.m[3][0] = -1250.0f;
    expected.m[3][1] = 38.0f;
    expected.m[3][2] = -520.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(placed.m[r][c], expected.m[r][c]) << r << "," << c;
}
} // namespace
