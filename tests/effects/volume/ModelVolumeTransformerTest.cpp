// The voxeliser's atlas arithmetic: tile layout for several depths, every tile distinct and
// inside the atlas, the write-back quads in atlas texels, and the per-slice projection.
#include "effects/volume/ModelVolumeTransformer.h"

#include "core/math/CoreMath.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace
{
TEST(ModelVolumeTransformerTest, AtlasLayoutFollowsTheSquareRoot)
{
    struct Case
    {
        uint32_t depth, rows, cols;
    };
    const Case cases[] = {{64, 8, 8}, {10, 3, 4}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {5, 2, 3}, {128, 11, 12}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        uint32_t rows = 99, cols = 99;
        ModelVolumeTransformer::AtlasLayout(c.depth, &rows, &cols);
        EXPECT_EQ(rows, c.rows) << c.depth;
        EXPECT_EQ(cols, c.cols) << c.depth;
    }
    // Slices 3 and 4 of ten: the last tile of the first row and the first of the second.
    EXPECT_EQ(ModelVolumeTransformer::TileOf(3, 7, 5, 4).x0, 21u);
    EXPECT_EQ(ModelVolumeTransformer::TileOf(3, 7, 5, 4).y0, 0u);
    EXPECT_EQ(ModelVolumeTransformer::TileOf(4, 7, 5, 4).x0, 0u);
    EXPECT_EQ(ModelVolumeTransformer::TileOf(4, 7, 5, 4).y0, 5u);
}

TEST(ModelVolumeTransformerTest, EveryTileIsDistinctAndInsideTheAtlas)
{
    for (uint32_t depth = 1; depth <= 256; ++depth)
    {
        uint32_t rows, cols;
        ModelVolumeTransformer::AtlasLayout(depth, &rows, &cols);
        std::set<std::pair<uint32_t, uint32_t>> tiles;
        for (uint32_t i = 0; i < depth; ++i)
        {
            const ModelVolumeTransformer::Tile t = ModelVolumeTransformer::TileOf(i, 1, 1, cols);
            EXPECT_LT(t.x0, cols) << depth;
            EXPECT_LT(t.y0, rows) << depth << " slice " << i;
            tiles.insert({t.x0, t.y0});
        }
        EXPECT_EQ(tiles.size(), depth);
    }
}

TEST(ModelVolumeTransformerTest, SliceQuadsCoverTheirTilesInAtlasTexels)
{
    const auto vertices = ModelVolumeTransformer::SliceVertices(64, 32, 10, 4);
    ASSERT_EQ(vertices.size(), 60u);
    // Slice 5: column 1, row 1; corners 0, 1, 2, 0, 2, 3.
    const float expected[6][6] = {{-1, 1, 0.5f, 64, 32, 5}, {-1, -1, 0.5f, 64, 64, 5}, {1, -1, 0.5f, 128, 64, 5},
                                  {-1, 1, 0.5f, 64, 32, 5}, {1, -1, 0.5f, 128, 64, 5}, {1, 1, 0.5f, 128, 32, 5}};
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(vertices[30 + v].position[k], expected[v][k]) << v;
            EXPECT_EQ(vertices[30 + v].texcoord[k], expected[v][3 + k]) << v;
        }
}

TEST(ModelVolumeTransformerTest, SliceProjectionClipsAtTheSliceCentre)
{
    // Volume points at the near plane of slice 3 of 8 land on depth 0, y = 0 on the top row.
    const Matrix p = ModelVolumeTransformer::SliceProjection(3, 8);
    const Vec3 points[3] = {Vec3(0, 0, 3.5f / 8), Vec3(1, 1, 3.5f / 8), Vec3(0.5f, 0.5f, 100000)};
    const Vec3 expected[3] = {Vec3(-1, 1, 0), Vec3(1, -1, 0), Vec3(0, 0, 1)};
    for (int i = 0; i < 3; ++i)
    {
        Vec3 out;
        Vec3TransformCoord(&out, &points[i], &p);
        EXPECT_NEAR(out.x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(out.y, expected[i].y, 1e-5f) << i;
        EXPECT_NEAR(out.z, expected[i].z, 1e-5f) << i;
    }
}
} // namespace
