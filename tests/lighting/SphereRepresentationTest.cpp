#include "lighting/SphereRepresentation.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/math/CoreMath.h"
#include "core/math/Random.h"
#include "lighting/SphereFit.h"
#include "lighting/WorkerPool.h"
#include "tests/lighting/MeshFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

class SphereRepresentationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SphereRepresentation::BuildWedgeTable();
        CoreLog::SetSink([this](const char* text, size_t length) { log.append(text, length); });
    }
    void TearDown() override
    {
        CoreLog::SetSink(nullptr);
        SphereRepresentation::FreeWedgeTable();
    }

    static std::unique_ptr<SphereRepresentation> Fit(const TestMesh& mesh, const float box[6], int spheres, int subdivs,
                                                     unsigned threads)
    {
        return std::unique_ptr<SphereRepresentation>(
            SphereRepresentation::Create(mesh.indices.data(), mesh.IndexCount(), mesh.positions.data(),
                                         mesh.VertexCount(), box, spheres, subdivs, threads));
    }

    static std::string CreateFailure(const TestMesh& mesh, const float box[6], int spheres, int subdivs)
    {
        try
        {
            Fit(mesh, box, spheres, subdivs, 1);
        }
        catch (CoreExc& e)
        {
            return e.what();
        }
        return "";
    }

    std::string log;
};

TEST_F(SphereRepresentationTest, SingleSphereFillsACube)
{
    const TestMesh cube = BoxMesh(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    float box[6];
    MeshBox(cube, box);
    const auto set = Fit(cube, box, 1, 10, 0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetCount(), 1);
    EXPECT_EQ(set->GetMaxSubdivs(), 10);
    const Vec4& s = set->GetSpheres()[0];
    EXPECT_LT(std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z), 0.6f);
    EXPECT_GT(s.w, 0.5f);
    EXPECT_LE(s.w, std::sqrt(3.0f) + 1e-4f);
    EXPECT_EQ(log.find("Teleporting."), std::string::npos);
    EXPECT_NE(log.find("Creating SphereRepresentation for model...."), std::string::npos);
    EXPECT_NE(log.find("Grid computation finished."), std::string::npos);
}

// The fit on the box the model parser passes, the mesh's own bounding box, whose faces touch
// the mesh: every sphere's centre lies inside the mesh, off its surface, and the outside volume
// the fit minimised is the one a sampling of the sphere finds. A centre on the surface would
// see only the part of its sphere beyond the far side of the mesh.
TEST_F(SphereRepresentationTest, SpheresOnTheMeshesOwnBoxSitInsideAndMeasureTrue)
{
    struct Case
    {
        const char* name;
        TestMesh mesh;
        int spheres, subdivs;
        int fitted; // spheres with a radius, at least (the cube's second seed stays alone)
    };
    const Case cases[] = {
        {"heap of gold", DomeMesh(55, 35, 12), 2, 12, 2},
        {"chest", BoxMesh(Vec3(-1780, 30, 682.5f), Vec3(-1660, 100, 757.5f)), 3, 12, 3},
        {"small cube", BoxMesh(Vec3(-1, -1, -1), Vec3(1, 1, 1)), 2, 10, 1},
    };
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const Case& c : cases)
    {
        const TestMesh& mesh = c.mesh;
        float box[6];
        MeshBox(mesh, box);
        const auto set = Fit(mesh, box, c.spheres, c.subdivs, 0);
        ASSERT_NE(set, nullptr) << c.name;
        ASSERT_EQ(set->GetCount(), c.spheres) << c.name;
        std::vector<TriangleFrame> frames;
        BuildTriangleFrames(mesh.indices.data(), mesh.IndexCount(), mesh.positions.data(), &frames);
        const int triangles = mesh.IndexCount() / 3;
        int measured = 0;
        for (int s = 0; s < set->GetCount(); ++s)
        {
            const Vec4& sphere = set->GetSpheres()[s];
            const Vec3 centre(sphere.x, sphere.y, sphere.z);
            if (sphere.w == 0.0f)
                continue; // a cluster left with its seed alone: it blocks nothing
            ++measured;
            EXPECT_EQ(ClassifyPoint(frames.data(), triangles, centre, mesh.indices.data(), mesh.positions.data()),
                      MeshSide::Inside)
                << c.name << " sphere " << s;
            const float fitted =
                OutsideVolume(centre, sphere.w, mesh.indices.data(), mesh.IndexCount(), mesh.positions.data());
            const int samples = 6000;
            int outside = 0;
            for (int n = 0; n < samples;)
            {
                const Vec3 offset(unit(random), unit(random), unit(random));
                if (Vec3LengthSq(&offset) > 1.0f)
                    continue;
                ++n;
                outside += !PointInMesh(frames.data(), triangles, centre + offset * sphere.w, mesh.indices.data(),
                                        mesh.positions.data());
            }
            const float volume = 4.1887903f * sphere.w * sphere.w * sphere.w;
            // Caps and cones summed per triangle are off by a few hundredths of the sphere where
            // caps spill over the edges of their faces; a centre on the surface misses more than half.
            EXPECT_NEAR(fitted / volume, float(outside) / samples, 0.1f) << c.name << " sphere " << s;
        }
        EXPECT_GE(measured, c.fitted) << c.name << ": spheres of radius 0 block nothing";
    }
}

// The objective refuses centres on the surface (on a face, an edge or a corner) as it refuses
// those outside; just inside it is the outside volume.
TEST_F(SphereRepresentationTest, ObjectiveRefusesCentresOnTheSurface)
{
    const TestMesh cube = BoxMesh(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    std::vector<TriangleFrame> frames;
    BuildTriangleFrames(cube.indices.data(), cube.IndexCount(), cube.positions.data(), &frames);
    std::vector<GridNode> nodes(1);
    nodes[0].position = Vec3(0, 0, 0);
    Cluster cluster;
    cluster.members = {0};
    SphereFitContext context;
    context.indices = cube.indices.data();
    context.indexCount = cube.IndexCount();
    context.positions = cube.positions.data();
    context.vertexCount = cube.VertexCount();
    context.frames = frames.data();
    context.cluster = &cluster;
    const double refused[][3] = {{1, 0.2, 0.3}, {-0.4, -1, 0}, {1, 1, 0.5}, {1, 1, 1}, {0, 0, 1.5}};
    for (const auto& p : refused)
        EXPECT_EQ(SphereObjective(context, nodes, p), 99999999999.0) << p[0] << " " << p[1] << " " << p[2];
    const double inside[3] = {0.99, 0.2, 0.3};
    const double value = SphereObjective(context, nodes, inside);
    EXPECT_NEAR(value,
                OutsideVolume(Vec3(0.99f, 0.2f, 0.3f), std::sqrt(0.99f * 0.99f + 0.13f), cube.indices.data(),
                              cube.IndexCount(), cube.positions.data()),
                1e-3);
    EXPECT_GT(value, 1.0); // about half of the sphere reaching the origin sticks out
}

TEST_F(SphereRepresentationTest, SameSpheresOnOneThreadAndOnAll)
{
    TestMesh mesh = TorusMesh(2.0f, 0.7f, 20, 10);
    mesh.Append(BoxMesh(Vec3(3.2f, -0.5f, -0.5f), Vec3(4.2f, 0.5f, 0.5f))); // a part no grid chain reaches
    const float box[6] = {-2.7f, -0.7f, -2.7f, 4.2f, 0.7f, 2.7f};
    const auto single = Fit(mesh, box, 4, 18, 1);
    const auto all = Fit(mesh, box, 4, 18, 8);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(single->GetCount(), 4);
    ASSERT_EQ(all->GetCount(), 4);
    EXPECT_EQ(std::memcmp(single->GetSpheres(), all->GetSpheres(), 4 * sizeof(Vec4)), 0);
    EXPECT_NE(log.find("Teleporting."), std::string::npos);
    for (int s = 0; s < 4; ++s)
        EXPECT_GT(single->GetSpheres()[s].w, 0.0f);
}

// A fit whose teleport moves two spheres and keeps the result, so the kept set is set 1: the
// representation is made from that set, and each of its spheres reaches the farthest grid point
// of its cluster, measured from the points, from where the optimiser left its centre. The slab
// is small enough that every error lies below the change the optimiser stops at, so it stops
// after its first refinement, which moves each centre far from its seed.
TEST_F(SphereRepresentationTest, AKeptTeleportIsTheResultAndItsSpheresReachTheirGridPoints)
{
    const TestMesh slab = BoxMesh(Vec3(0, 0, 0), Vec3(0.4f, 0.1f, 0.3f));
    float box[6];
    MeshBox(slab, box);
    const int spheres = 3, subdivs = 10;
    WorkerPool pool(0);
    SphereFit fit(slab.indices.data(), slab.IndexCount(), slab.positions.data(), slab.VertexCount(), pool);
    fit.BuildNodes(box, subdivs);
    fit.Seed(spheres);
    fit.Optimize(0);
    ASSERT_EQ(fit.CurrentSet(), 1) << "the case no longer keeps a teleported set";
    const std::vector<Cluster>& kept = fit.Set(1).clusters;
    ASSERT_EQ(kept.size(), size_t(spheres));

    // The fit is the same for any thread count, so the representation's own fit keeps this set.
    const auto set = Fit(slab, box, spheres, subdivs, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetCount(), spheres);
    for (int s = 0; s < spheres; ++s)
    {
        const Vec4& sphere = set->GetSpheres()[s];
        const Vec3 centre(sphere.x, sphere.y, sphere.z);
        ASSERT_FALSE(kept[s].members.empty());
        float farthest = 0.0f;
        for (int member : kept[s].members)
        {
            const Vec3 offset = fit.Nodes()[member].position - centre;
            farthest = std::max(farthest, Vec3Length(&offset));
        }
        EXPECT_NEAR(sphere.w, farthest, 1e-5f * farthest)
            << "sphere " << s << " does not end at the farthest grid point of its cluster";
    }
}

TEST_F(SphereRepresentationTest, EveryNodeJoinsAClusterAcrossDisconnectedParts)
{
    TestMesh mesh = BoxMesh(Vec3(-1, -1, -1), Vec3(0, 0, 0));
    mesh.Append(BoxMesh(Vec3(2, 2, 2), Vec3(3, 2.5f, 3)));
    const float box[6] = {-1.01f, -1.01f, -1.01f, 3, 2.5f, 3};
    WorkerPool pool(2);
    SphereFit fit(mesh.indices.data(), mesh.IndexCount(), mesh.positions.data(), mesh.VertexCount(), pool);
    fit.BuildNodes(box, 12);
    fit.Seed(1);
    fit.Optimize(0);
    const ClusterSet& set = fit.Set(fit.CurrentSet());
    ASSERT_EQ(set.clusters.size(), 1u);
    EXPECT_EQ(set.clusters[0].members.size(), fit.Nodes().size());
    // The seed's part and the far part are both inside the one sphere.
    EXPECT_GT(set.clusters[0].radius, 3.0f);
    // Grid neighbours come in the order i−1, i+1, j+1, j−1, k+1, k−1.
    const int steps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int checked = 0;
    for (const GridNode& node : fit.Nodes())
    {
        if (node.i < 0 || node.neighbors.size() < 6 || fit.Nodes()[node.neighbors[5]].i < 0)
            continue;
        for (int n = 0; n < 6; ++n)
        {
            const GridNode& neighbor = fit.Nodes()[node.neighbors[n]];
            EXPECT_EQ(neighbor.i - node.i, steps[n][0]);
            EXPECT_EQ(neighbor.j - node.j, steps[n][1]);
            EXPECT_EQ(neighbor.k - node.k, steps[n][2]);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(SphereRepresentationTest, MeshesWithoutAGridFailCleanly)
{
    // A thin oblong slab turned about z and x: the coarse grid's points all miss it. It was
    // square (1 x 1) until the grid was centred in the mesh's box; centred in the square's box,
    // two of the grid's points (cells (6, 4, 7) and (6, 7, 3)) fall inside the slab's 0.0001
    // thickness and the fit goes ahead, so the slab is 1 x 0.8, whose grid misses it everywhere.
    TestMesh flat = BoxMesh(Vec3(0, -0.00005f, 0), Vec3(1, 0.00005f, 0.8f));
    float flatBox[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    for (Vec3& p : flat.positions)
    {
        p = Vec3(0.866f * p.x - 0.5f * p.y, 0.5f * p.x + 0.866f * p.y, p.z);
        p = Vec3(p.x, 0.8f * p.y - 0.6f * p.z, 0.6f * p.y + 0.8f * p.z);
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
        {
            flatBox[a] = std::min(flatBox[a], c[a]);
            flatBox[a + 3] = std::max(flatBox[a + 3], c[a]);
        }
    }
    EXPECT_EQ(CreateFailure(flat, flatBox, 2, 10), "No gridpoint inside the model?!");
    const float point[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(CreateFailure(flat, point, 2, 10), "No gridpoint inside the model?!");
    const float inverted[6] = {1, 1, 1, 0, 0, 0};
    EXPECT_EQ(CreateFailure(flat, inverted, 2, 10), "No gridpoint inside the model?!");
    TestMesh broken = flat;
    broken.indices[4] = 100;
    const float box[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_FALSE(CreateFailure(broken, box, 2, 10).empty());
}

TEST(SphereFitHelpersTest, PairsOverlapsAndNeighbours)
{
    std::vector<GridNode> nodes(5);
    const Vec3 places[5] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, 0), Vec3(2, 0, 0)};
    for (int n = 0; n < 5; ++n)
        nodes[n].position = places[n];
    WorkerPool pool(4);
    int a = -1, b = -1;
    // (1, 2) and (2, 4) are both 3 apart... (2, 4) is 3, (1, 2) is 2: the first largest wins.
    ASSERT_TRUE(FindFarthestPair({0, 1, 2, 4}, nodes, pool, &a, &b));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    ASSERT_TRUE(FindFarthestPair({1, 2, 0, 3}, nodes, pool, &a, &b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(FindFarthestPair({0, 3}, nodes, pool, &a, &b));
    EXPECT_FALSE(FindFarthestPair({0}, nodes, pool, &a, &b));
    EXPECT_EQ(MaxMemberDistance({}, nodes, Vec3(5, 5, 5)), 0.0f);
    EXPECT_EQ(MaxMemberDistance({1, 4}, nodes, Vec3(0, 0, 0)), 2.0f);

    std::vector<Cluster> clusters(3);
    clusters[0].centre = Vec3(0, 0, 0), clusters[0].radius = 1;
    clusters[1].centre = Vec3(10, 0, 0), clusters[1].radius = 1;
    clusters[2].centre = Vec3(20, 0, 0), clusters[2].radius = 1;
    EXPECT_EQ(FindMostOverlappedCluster(clusters, 0), -1);
    clusters[2].centre = Vec3(0.5f, 0, 0), clusters[2].radius = 0.5f; // inside cluster 0
    EXPECT_EQ(FindMostOverlappedCluster(clusters, 0), 2);
    EXPECT_EQ(FindMostOverlappedCluster(clusters, 2), 0);
    clusters[1].radius = 0;
    EXPECT_EQ(FindMostOverlappedCluster(clusters, 0), 1);

    nodes[0].neighbors = {1, 2, 3};
    nodes[2].visited[1] = 1;
    std::vector<int> frontier;
    EXPECT_TRUE(PushUnvisitedNeighbors(frontier, nodes[0].neighbors, nodes, 1));
    EXPECT_EQ(frontier, (std::vector<int>{1, 3}));
    EXPECT_FALSE(PushUnvisitedNeighbors(frontier, nodes[0].neighbors, nodes, 1));
    EXPECT_EQ(nodes[1].visited[0], 0);
}

// The cache: a byte-exact round trip, and a table of files that must be computed anew.
class SphereCacheTest : public SphereRepresentationTest
{
protected:
    static std::string Golden()
    {
        const unsigned char bytes[] = {0x01, 0, 0, 0,    0x0a, 0, 0,    0,    0, 0, 0x80, 0x3f,
                                       0,    0, 0, 0x40, 0,    0, 0x40, 0x40, 0, 0, 0,    0x3f};
        return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }
    static std::unique_ptr<SphereRepresentation> Read(const std::string& bytes, int spheres, int subdivs)
    {
        std::istringstream in(bytes);
        return std::unique_ptr<SphereRepresentation>(SphereRepresentation::ReadCache(in, spheres, subdivs));
    }
};

TEST_F(SphereCacheTest, RoundTripIsByteExact)
{
    Random::Seed(7);
    const auto set = Read(Golden(), 1, 10);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->SerializeCache(), Golden());
    const Vec4& s = set->GetSpheres()[0];
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.w, 0.5f);
    // Colours: red from the third draw, green the second, blue the first.
    Random::Seed(7);
    const int first = Random::Next(), second = Random::Next(), third = Random::Next();
    const Vec4& colour = set->GetColors()[0];
    EXPECT_EQ(colour.x, third / 32767.0f);
    EXPECT_EQ(colour.y, second / 32767.0f);
    EXPECT_EQ(colour.z, first / 32767.0f);
    EXPECT_EQ(colour.w, 1.0f);

    const fs::path folder = fs::temp_directory_path() /
                            ("vesk-sph-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())) /
                            "spherecache";
    fs::remove_all(folder.parent_path());
    const std::string path = SphereRepresentation::CachePath(folder.string(), "Ship_Hull");
    ASSERT_TRUE(SphereRepresentation::WriteCache(path, *set)); // creates the folder
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, Golden());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no temporary left

    // A folder that cannot be made is reported as information, not as an error.
    const std::string blocked = SphereRepresentation::CachePath(path + "/sub", "x");
    EXPECT_FALSE(SphereRepresentation::WriteCache(blocked, *set));
    EXPECT_NE(log.find("Core Information: Could not write the sphere cache file"), std::string::npos);
    fs::remove_all(folder.parent_path());
}

TEST_F(SphereCacheTest, BadFilesAreComputedAnew)
{
    std::string huge = Golden();
    huge[0] = huge[1] = huge[2] = '\xff';
    huge[3] = '\x7f';
    std::string nan = Golden();
    nan[8 + 12 + 3] = '\x7f', nan[8 + 12 + 2] = '\xc0';
    std::string negative = Golden();
    negative[8 + 15] = '\xbf';
    // 3e38 (0x7f61b1e6) as the radius, and as a centre coordinate: finite, but no fit's sphere.
    std::string hugeRadius = Golden();
    hugeRadius.replace(8 + 12, 4, "\xe6\xb1\x61\x7f", 4);
    std::string farCentre = Golden();
    farCentre.replace(8 + 4, 4, "\xe6\xb1\x61\xff", 4);
    struct Case
    {
        const char* name;
        std::string bytes;
        int spheres, subdivs;
    };
    const Case cases[] = {
        {"empty", "", 1, 10},
        {"short header", Golden().substr(0, 6), 1, 10},
        {"truncated", Golden().substr(0, 20), 1, 10},
        {"trailing bytes", Golden() + "x", 1, 10},
        {"other count", Golden(), 6, 10},
        {"other subdivisions", Golden(), 1, 60},
        {"huge count", huge, 0x7fffffff, 10},
        {"NaN radius", nan, 1, 10},
        {"negative radius", negative, 1, 10},
        {"radius 3e38", hugeRadius, 1, 10},
        {"centre at -3e38", farCentre, 1, 10},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Read(c.bytes, c.spheres, c.subdivs)) << c.name;
    // A sphere that cannot be is named with its values.
    for (const auto& [bytes, values] : {std::make_pair(hugeRadius, "centre 1 2 3, radius 3e+38"),
                                        std::make_pair(farCentre, "centre 1 -3e+38 3, radius 0.5"),
                                        std::make_pair(negative, "centre 1 2 3, radius -0.5")})
    {
        log.clear();
        EXPECT_FALSE(Read(bytes, 1, 10));
        EXPECT_EQ(log, std::string("Core Information: Sphere cache file holds an invalid sphere (sphere 0: ") + values +
                           "), computing them anew.\n");
    }
    std::ifstream missing("/nonexistent/vesk/none.sph", std::ios::binary);
    EXPECT_EQ(SphereRepresentation::ReadCache(missing, 1, 10), nullptr);
}

TEST(SphereCacheNameTest, NodeNamesStayInsideTheFolder)
{
    struct Case
    {
        const char* node;
        const char* file;
    };
    const Case cases[] = {
        {"Ship_Hull-2.lod", "Ship_Hull-2.lod.sph"},
        {"..", "...sph"},
        {"../../etc/x", "..%2F..%2Fetc%2Fx.sph"},
        {"..\\..\\x", "..%5C..%5Cx.sph"},
        {"C:/a b", "C%3A%2Fa%20b.sph"},
        {"", ".sph"},
        {"100%", "100%25.sph"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SphereRepresentation::CacheFileName(c.node), c.file) << c.node;
        EXPECT_EQ(fs::path(SphereRepresentation::CachePath(SphereRepresentation::CacheFolder, c.node)),
                  fs::path("../spherecache/fit2") / c.file);
    }
}
} // namespace
