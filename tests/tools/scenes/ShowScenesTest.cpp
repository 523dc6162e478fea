// The generated show scenes and camera key files, read back through Assimp and checked against
// what the engine relies on: node order and names, typed user properties, triangle budgets,
// materials and textures, the water obstacle, closed shadow casters, the pixie's skin and
// animation, the flame nodes, the ship node, the gold heaps' seamless coins and shading, and
// camera keys inside the sets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "AssimpScene.h"
#include "tools/fbx/FbxWriter.h"
#if VESK_HAVE_BSPLINE
#include "extern/bspline/BSpline.h"
#endif
#include "tools/scenes/CameraFlights.h"
#include "tools/scenes/CaveShape.h"
#include "tools/scenes/RoomShape.h"
#include "tools/scenes/ShowScenes.h"

namespace
{

namespace fs = std::filesystem;
using namespace scenes;

// One generated show scene: the file name it is written under in the models folder, the function
// that builds it in memory, and the most triangles its mesh nodes may hold together.
struct SceneFile
{
    const char* file;
    // Called once in SetUpTestSuite and once more in the first test, whose written bytes must
    // match so that building is repeatable.
    fbx::Scene (*build)();
    // Compared with the sum of the built meshes' polygon counts over every mesh node of the scene.
    size_t triangleBudget;
};

// The scenes that the fixture writes, builds and imports; the loops over kFiles in the tests visit
// them in this order.
const SceneFile kFiles[] = {
    {"island.FBX", scenes::BuildIsland, 10500},
    {"schatzraum.FBX", scenes::BuildTreasureRoom, 5500},
    {"ghostship.FBX", scenes::BuildGhostShip, 6000},
};

// The suite writes the show content once and shares it with every test through static members, so
// the tests only read it.
class ShowScenes : public testing::Test
{
protected:
    // Writes all show content into a temporary folder, then builds each scene again in memory and
    // imports its written file, so the tests can set what was built against what Assimp reads
    // back.
    static void SetUpTestSuite()
    {
        // The process id in the folder name gives separate test processes separate folders.
        dir_ = new fs::path(fs::temp_directory_path() / ("vesk_show_scenes_" + std::to_string(::getpid())));
        // Must run before the imports below, which read from the models subfolder; later tests
        // also read the textures and script subfolders it fills.
        scenes::WriteShowScenes(dir_->string());
        for (const SceneFile& f : kFiles)
        {
            // The in-memory scene gives the expected node list, properties, meshes and materials
            // for the comparisons.
            built_[f.file] = f.build();
            // Import failures are not checked here; each test that needs an import asserts Ok()
            // itself.
            imported_.emplace(f.file, AssimpScene((*dir_ / "models" / f.file).string()));
        }
    }
    // Drops the imports and built scenes before the folder they came from is removed and the path
    // is freed.
    static void TearDownTestSuite()
    {
        imported_.clear();
        built_.clear();
        fs::remove_all(*dir_);
        delete dir_;
    }

    // Uses at(), so an unknown file name throws; operator[] would need AssimpScene's default
    // constructor, which is private.
    static const AssimpScene& Imported(const char* file) { return imported_.at(file); }

    static fs::path* dir_;
    static std::map<std::string, fbx::Scene> built_;
    static std::map<std::string, AssimpScene> imported_;
};

fs::path* ShowScenes::dir_ = nullptr;
std::map<std::string, fbx::Scene> ShowScenes::built_;
std::map<std::string, AssimpScene> ShowScenes::imported_;

// Finds a node's metadata entry by key with a linear search; it returns null when the node has no
// metadata or lacks the key, and the first match when a key repeats.
const aiMetadataEntry* Meta(const aiNode* node, const std::string& key)
{
    if (!node->mMetaData)
        return nullptr;
    for (unsigned i = 0; i < node->mMetaData->mNumProperties; ++i)
        if (key == node->mMetaData->mKeys[i].C_Str())
            return &node->mMetaData->mValues[i];
    return nullptr;
}

// Checks each scene's top-level order and names, its typed properties, its triangle counts per
// node and in total, and that it builds the same way twice.
TEST_F(ShowScenes, NodesPropertiesAndTrianglesReadBack)
{
    // Collects names across the scene files in turn, so a repeat within a file or across the
    // indoor files fails.
    std::set<std::string> names;
    for (const SceneFile& f : kFiles)
    {
        SCOPED_TRACE(f.file);
        const AssimpScene& s = Imported(f.file);
        ASSERT_TRUE(s.Ok()) << s.Error();
        const fbx::Scene& built = built_[f.file];
        // Top-level nodes are those with a negative parent, kept in the builder's order; Assimp's
        // root must list them as children in that same order.
        std::vector<std::string> topLevel;
        for (const fbx::Node& n : built.nodes)
            if (n.parent < 0)
                topLevel.push_back(n.name);
        const aiNode* root = s.Scene()->mRootNode;
        ASSERT_EQ(root->mNumChildren, topLevel.size());
        for (unsigned i = 0; i < root->mNumChildren; ++i)
            EXPECT_EQ(root->mChildren[i]->mName.C_Str(), topLevel[i]);

        size_t triangles = 0;
        for (const fbx::Node& n : built.nodes)
        {
            SCOPED_TRACE(n.name);
            // Names: unique over the indoor files, plain characters, "flame" only for flames.
            if (std::string(f.file) != "ghostship.FBX")
            {
                // set::insert returns false in second when the name is already present.
                EXPECT_TRUE(names.insert(n.name).second) << "duplicate name";
            }
            // Letters, digits and underscores are the only characters allowed.
            for (char c : n.name)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_');
            const aiNode* node = s.FindNode(n.name);
            ASSERT_NE(node, nullptr);
            // Every built property must come back as metadata: "bool" properties as AI_BOOL
            // holding true, all other types as AI_INT32 equal to the parsed value string.
            for (const fbx::Property& p : n.properties)
            {
                const aiMetadataEntry* e = Meta(node, p.name);
                ASSERT_NE(e, nullptr) << p.name;
                if (p.type == "bool")
                {
                    ASSERT_EQ(e->mType, AI_BOOL) << p.name;
                    EXPECT_TRUE(*static_cast<bool*>(e->mData)) << p.name;
                }
                else
                {
                    ASSERT_EQ(e->mType, AI_INT32) << p.name;
                    // std::stoi throws when the value string holds no number, which ends the test
                    // with an error.
                    EXPECT_EQ(*static_cast<int32_t*>(e->mData), std::stoi(p.value)) << p.name;
                }
            }
            // Only mesh nodes have triangles to count and faces to check.
            if (n.type != fbx::NodeType::Mesh)
                continue;
            // A node can hold several Assimp meshes, so TriangleCount sums over all of them before
            // it is compared with the built polygon count.
            const size_t written = built.meshes[n.mesh].PolygonCount();
            EXPECT_EQ(s.TriangleCount(node), written);
            triangles += written;
            // Every imported face must have three corners; the import runs no triangulation, so
            // this holds only if the file itself stores triangles.
            for (unsigned m = 0; m < node->mNumMeshes; ++m)
                for (unsigned k = 0; k < s.Scene()->mMeshes[node->mMeshes[m]]->mNumFaces; ++k)
                    ASSERT_EQ(s.Scene()->mMeshes[node->mMeshes[m]]->mFaces[k].mNumIndices, 3u);
        }
        EXPECT_LE(triangles, f.triangleBudget);
        // Builds the scene afresh and writes both; different bytes mean building depends on
        // something besides its code.
        EXPECT_EQ(fbx::FbxWriter().Write(f.build()), fbx::FbxWriter().Write(built)) << "not deterministic";
    }
}

TEST_F(ShowScenes, MaterialsNameGeneratedTextures)
{
    // Generated texture names must not take a reserved name or start with "night", and each must
    // exist in the textures folder.
    const std::vector<std::string> generated = scenes::SceneTextureNames();
    const std::set<std::string> reserved = {"loading.png", "programmer1.png", "programmer2.png", "artist.png",
                                            "vesk.png",    "adventure.png",   "fin.png",         "FireBase.bmp"};
    for (const std::string& name : generated)
    {
        EXPECT_EQ(reserved.count(name), 0u) << name;
        // rfind with position 0 only matches at the start, so it returns 0 exactly when the name
        // has that prefix.
        EXPECT_NE(name.rfind("night", 0), 0u) << name;
        EXPECT_TRUE(fs::exists(*dir_ / "textures" / name)) << name;
    }
    for (const SceneFile& f : kFiles)
    {
        SCOPED_TRACE(f.file);
        const AssimpScene& s = Imported(f.file);
        ASSERT_TRUE(s.Ok());
        const fbx::Scene& built = built_[f.file];
        for (const fbx::Node& n : built.nodes)
        {
            if (n.type != fbx::NodeType::Mesh)
                continue;
            SCOPED_TRACE(n.name);
            const aiNode* node = s.FindNode(n.name);
            // A "flame" prefix marks a flame node; a mesh node has no materials if and only if it
            // is a flame.
            const bool flame = n.name.rfind("flame", 0) == 0;
            EXPECT_EQ(flame, n.materials.empty());
            // Both sides are sets, so the comparison ignores order and repeats: several meshes on
            // one texture count once.
            std::set<std::string> expected, found;
            for (int m : n.materials)
                expected.insert(built.materials[m].diffuseTexture);
            for (unsigned m = 0; m < node->mNumMeshes; ++m)
            {
                const aiMesh* mesh = s.Scene()->mMeshes[node->mMeshes[m]];
                // Flame meshes are skipped here, so flames get none of the texture, UV, normal or
                // material checks.
                if (flame)
                    continue;
                const std::string texture = s.DiffuseTexture(mesh->mMaterialIndex);
                found.insert(texture);
                // The moon window's sky shows the skybox's own face, which the content generator writes.
                const bool skyFace = texture == "night3.png";
                EXPECT_TRUE(skyFace || std::find(generated.begin(), generated.end(), texture) != generated.end())
                    << texture;
                EXPECT_TRUE(mesh->HasTextureCoords(0) && mesh->HasNormals());
                aiString ambient;
                // The lookup must fail: no file may be linked to the material's ambient colour.
                EXPECT_NE(s.Scene()->mMaterials[mesh->mMaterialIndex]->Get("$raw.AmbientColor|file",
                                                                           aiTextureType_UNKNOWN, 0, ambient),
                          AI_SUCCESS);
                int shading = 0;
                // The shading model key must be absent from the material.
                EXPECT_NE(s.Scene()->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_SHADING_MODEL, shading),
                          AI_SUCCESS)
                    << "lambert expected";
            }
            if (!flame)
            {
                EXPECT_EQ(found, expected);
            }
        }
    }
}

// Checks the island's water obstacle and, in all three scenes, that every shadow caster is a
// closed surface.
TEST_F(ShowScenes, WaterObstacleAndCastersAreClosed)
{
    const AssimpScene& island = Imported("island.FBX");
    ASSERT_TRUE(island.Ok());
    // Takes the first top-level child that carries a mesh; nodes without meshes before it are
    // passed over.
    const aiNode* first = nullptr;
    for (unsigned i = 0; i < island.Scene()->mRootNode->mNumChildren && !first; ++i)
        if (island.Scene()->mRootNode->mChildren[i]->mNumMeshes > 0)
            first = island.Scene()->mRootNode->mChildren[i];
    ASSERT_NE(first, nullptr);
    // The basin must be that node, with an identity transform, no children and no
    // SHLightingReceiver entry.
    EXPECT_STREQ(first->mName.C_Str(), "WaterBasin");
    EXPECT_TRUE(first->mTransformation.IsIdentity());
    EXPECT_EQ(first->mNumChildren, 0u);
    EXPECT_EQ(first->mMetaData ? Meta(first, "SHLightingReceiver") : nullptr, nullptr);
    const auto basin = island.WorldTriangles(first);
    EXPECT_TRUE(IsClosedSurface(basin));
    // Counts coordinates, not corners: one corner can add up to three when several of its axes
    // leave the 0 to 10 range.
    size_t outside = 0;
    for (const auto& p : basin)
        for (float c : p)
            outside += c < 0.0f || c > 10.0f;
    EXPECT_EQ(outside, 0u) << "basin corners outside (0,0,0)-(10,10,10)";

    // Looks for casters in the built scenes by the SHLightingCaster property name, whatever its
    // value, and checks each imported node's world triangles.
    int casters = 0;
    for (const SceneFile& f : kFiles)
        for (const fbx::Node& n : built_[f.file].nodes)
            for (const fbx::Property& p : n.properties)
                if (p.name == "SHLightingCaster")
                {
                    ++casters;
                    const aiNode* node = Imported(f.file).FindNode(n.name);
                    EXPECT_TRUE(IsClosedSurface(Imported(f.file).WorldTriangles(node))) << n.name;
                }
    // Exactly nine caster nodes are expected over the three files together.
    EXPECT_EQ(casters, 9);
}

// The moon window's sky dome closes the opening in the ceiling: its open edges are exactly the
// window's rim, each of them an edge of the ceiling mesh, and the dome stays outside the cave (a
// point over a ceiling cell lies above that ceiling), so whatever the camera sees through the
// window is the dome. The moon ray from the pool leaves through the window.
TEST_F(ShowScenes, MoonWindowIsClosedBySkyOutsideTheCave)
{
    // Works on the built island meshes, not the import, so the points are compared exactly as the
    // builder made them.
    const fbx::Scene& island = built_["island.FBX"];
    // Returns the mesh of the first mesh node with that name, or null if there is none.
    auto meshOf = [&](const std::string& name) -> const fbx::Mesh* {
        for (const fbx::Node& n : island.nodes)
            if (n.name == name && n.type == fbx::NodeType::Mesh)
                return &island.meshes[n.mesh];
        return nullptr;
    };
    const fbx::Mesh* ceiling = meshOf("GrottoCeiling");
    const fbx::Mesh* sky = meshOf("MoonWindowSky");
    ASSERT_TRUE(ceiling && sky);
    using Point = std::array<float, 3>;
    // Rounds to float, so points that differ only below float precision count as one point.
    auto key = [](const Vec3d& p) {
        return Point{float(p.x), float(p.y), float(p.z)};
    };
    // Counts how many triangle edges join each unordered pair of points: 1 marks an open edge, 2
    // one shared by two triangles.
    auto edges = [&](const fbx::Mesh& m) {
        std::map<std::pair<Point, Point>, int> count;
        // The t + 2 bound leaves out a trailing group of fewer than three indices.
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
            for (int e = 0; e < 3; ++e)
            {
                Point a = key(m.points[m.indices[t + e]]), b = key(m.points[m.indices[t + (e + 1) % 3]]);
                ++count[std::minmax(a, b)];
            }
        return count;
    };
    const auto ceilingEdges = edges(*ceiling);
    size_t open = 0;
    for (const auto& [edge, uses] : edges(*sky))
        if (uses == 1)
        {
            ++open;
            // count on a map gives 0 or 1, so this asks only that the ceiling has the edge at all.
            EXPECT_EQ(ceilingEdges.count(edge), 1u) << "an open edge of the dome is no ceiling edge";
        }
    // With every open edge on the ceiling, an equal count with the rim means the dome leaves
    // nothing open beyond the window.
    EXPECT_EQ(open, CaveShape::WindowRim().size());
    for (const Vec3d& p : sky->points)
    {
        double floor = 0.0, ceilingY = 0.0;
        // Only points where SurfaceHeights succeeds with a ceiling below 1e8 are tested; the 1e-3
        // tolerance admits points lying on the ceiling.
        if (CaveShape::SurfaceHeights(p.x, p.z, floor, ceilingY) && ceilingY < 1e8) // over a ceiling cell
            EXPECT_GT(p.y, ceilingY - 1e-3) << p.x << " " << p.y << " " << p.z;
    }
    // From the pool's centre towards the moon: the ray passes the ceiling's height in a window cell.
    const Vec3d pool{-660, -38, -120}, moon = Normalize(Vec3d{-0.00574, 0.61249, 0.79047});
    // Marches from the pool in steps of 2 units for up to 1000 units.
    bool throughWindow = false;
    for (double s = 0; s < 1000; s += 2)
    {
        const Vec3d p = pool + moon * s;
        // Grid cell of the sample; floor rounds down, so a point just before the grid origin lands
        // in cell -1 rather than 0.
        const int i = int(std::floor((p.x - CaveShape::kGridX0) / CaveShape::kCell));
        const int k = int(std::floor((p.z - CaveShape::kGridZ0) / CaveShape::kCell));
        double floor = 0.0, ceilingY = 0.0;
        // Leaving the cave grid ends the march without reaching the window.
        if (!CaveShape::SurfaceHeights(p.x, p.z, floor, ceilingY))
            break;
        // Passing the lowest of the cell's four corner ceiling heights inside a window cell counts
        // as going out through the window.
        if (CaveShape::WindowCell(i, k) &&
            p.y > std::min({CaveShape::CeilingAt(i, k), CaveShape::CeilingAt(i + 1, k), CaveShape::CeilingAt(i, k + 1),
                            CaveShape::CeilingAt(i + 1, k + 1)}))
        {
            throughWindow = true;
            break;
        }
        // Rising above the ceiling in any other cell means the ray went into rock, so the march
        // stops there.
        if (p.y > ceilingY)
            break;
    }
    EXPECT_TRUE(throughWindow);
}

// The coins and the light on the gold heaps run on across the facets: every edge two faces share
// has the same UVs at its ends on both faces and, on the slope (faces less than 45 degrees apart,
// which leaves out the base rim), the same normals; the texture's scale along every edge stays
// within a factor of two of the heap's median, so no band of facets stretches or squeezes the
// coins. The UVs can tear although the heaps' map reads only the position: a map is handed the
// face's normal too, and the builder's default box projection, which a heap keeps when its
// revolved map is not set before its faces are added, changes plane from facet to facet. A heap
// finished with a crease angle below the angles between its facets shows them in the light.
TEST_F(ShowScenes, GoldHeapsAreTexturedAndShadedContinuously)
{
    // Checks each heap's built mesh directly; the import is not used here.
    const fbx::Scene& room = built_["schatzraum.FBX"];
    for (const char* name : {"GoldHeap01", "GoldHeap02", "GoldHeap03"})
    {
        SCOPED_TRACE(name);
        const fbx::Mesh* mesh = nullptr;
        for (const fbx::Node& n : room.nodes)
            if (n.name == name && n.type == fbx::NodeType::Mesh)
                mesh = &room.meshes[n.mesh];
        ASSERT_NE(mesh, nullptr);
        // UVs and normals are stored per corner, in index order, so corner c of the index list has
        // uvs[c] and normals[c].
        ASSERT_EQ(mesh->uvSets.size(), 1u);
        const std::vector<Vec2d>& uvs = mesh->uvSets[0].values;
        ASSERT_EQ(uvs.size(), mesh->indices.size());
        ASSERT_EQ(mesh->normals.size(), mesh->indices.size());
        ASSERT_TRUE(mesh->polygonSizes.empty()) << "triangles expected";

        // Each edge by its points (lower index first) with the corners its first face has there.
        std::map<std::pair<int, int>, std::pair<size_t, size_t>> edges;
        // One entry per distinct edge, taken from the first face that has it.
        std::vector<double> scales; // UV length over length, one per edge
        // shared counts second and later sightings of an edge, torn those whose UVs differ, smooth
        // those between faces under 45 degrees apart, seams the smooth ones whose normals differ.
        size_t shared = 0, torn = 0, smooth = 0, seams = 0;
        auto sameUv = [](const Vec2d& a, const Vec2d& b) {
            return std::fabs(a.u - b.u) < 1e-9 && std::fabs(a.v - b.v) < 1e-9;
        };
        auto sameNormal = [&](size_t a, size_t b) {
            return Length(mesh->normals[a] - mesh->normals[b]) < 1e-9;
        };
        // Face normal of the triangle holding a corner: corner 7 gives t = 7 - 1 = 6, so the face
        // uses indices 6, 7 and 8.
        auto faceNormal = [&](size_t corner) {
            const size_t t = corner - corner % 3;
            const Vec3d& a = mesh->points[mesh->indices[t]];
            return Normalize(Cross(mesh->points[mesh->indices[t + 1]] - a, mesh->points[mesh->indices[t + 2]] - a));
        };
        for (size_t t = 0; t + 2 < mesh->indices.size(); t += 3)
            for (size_t e = 0; e < 3; ++e)
            {
                // The two corners of edge e; (e + 1) % 3 wraps edge 2 back to corner 0 of the
                // triangle.
                size_t c0 = t + e, c1 = t + (e + 1) % 3;
                // Ordering by point index gives both faces the same key, and makes c0 and c1 refer
                // to the same points on either face.
                if (mesh->indices[c0] > mesh->indices[c1])
                    std::swap(c0, c1);
                const auto key = std::make_pair(mesh->indices[c0], mesh->indices[c1]);
                // emplace keeps the first face's corners; a later face finds them and compares its
                // own.
                const auto found = edges.emplace(key, std::make_pair(c0, c1));
                if (!found.second)
                {
                    ++shared;
                    const auto [first0, first1] = found.first->second;
                    if (!sameUv(uvs[first0], uvs[c0]) || !sameUv(uvs[first1], uvs[c1]))
                        ++torn;
                    if (Dot(faceNormal(first0), faceNormal(c0)) > std::sqrt(0.5)) // cos 45 degrees
                    {
                        ++smooth;
                        if (!sameNormal(first0, c0) || !sameNormal(first1, c1))
                            ++seams;
                    }
                    // Each scale is measured once, on the edge's first face.
                    continue;
                }
                // UV length over 3D length: a UV step of (0.3, 0.4), length 0.5, along an edge 10
                // units long gives 0.05.
                const double du = uvs[c1].u - uvs[c0].u, dv = uvs[c1].v - uvs[c0].v;
                scales.push_back(std::sqrt(du * du + dv * dv) /
                                 Length(mesh->points[key.second] - mesh->points[key.first]));
            }
        // With every edge on exactly two faces, each edge adds one repeat sighting, so shared
        // equals the number of edges; edges on one face only make it smaller.
        EXPECT_EQ(shared, edges.size()) << "every edge lies between two faces";
        EXPECT_EQ(torn, 0u) << "edges whose UVs jump from one face to the other";
        ASSERT_GT(smooth, 0u) << "no edge on a smooth slope";
        EXPECT_EQ(seams, 0u) << "edges on the smooth slope whose normals jump from one face to the other";
        ASSERT_FALSE(scales.empty());
        std::vector<double> sorted = scales;
        // nth_element on a copy places the middle value; with an even count it picks the upper of
        // the two middle ones.
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double median = sorted[sorted.size() / 2];
        // The extremes come from the unsorted scales, since only the copy was reordered.
        const auto [low, high] = std::minmax_element(scales.begin(), scales.end());
        EXPECT_GT(*low, 0.5 * median) << "coins stretched along some edge";
        EXPECT_LT(*high, 2.0 * median) << "coins squeezed along some edge";
    }
}

// Checks where the flames sit, the ship's single node with its textures, and the pixie's skin and
// flight animation.
TEST_F(ShowScenes, FlamesShipAndPixie)
{
    // Flames: top-level tetrahedra at their translation, nothing else of the node set.
    for (const char* file : {"island.FBX", "schatzraum.FBX"})
        for (const fbx::Node& n : built_[file].nodes)
        {
            if (n.name.rfind("flame", 0) != 0)
                continue;
            const aiNode* node = Imported(file).FindNode(n.name);
            ASSERT_NE(node, nullptr);
            // A flame must hang from the root directly, with its translation in the transform's
            // last column.
            EXPECT_EQ(node->mParent, Imported(file).Scene()->mRootNode);
            EXPECT_FLOAT_EQ(node->mTransformation.a4, float(n.translation.x));
            EXPECT_FLOAT_EQ(node->mTransformation.b4, float(n.translation.y));
            EXPECT_FLOAT_EQ(node->mTransformation.c4, float(n.translation.z));
        }
    EXPECT_EQ(Imported("island.FBX").FindNode("flame06")->mTransformation.b4, 118.0f);

    const AssimpScene& ship = Imported("ghostship.FBX");
    ASSERT_TRUE(ship.Ok());
    // The ship file must hold one top-level node, "schiff", with an identity transform and three
    // meshes whose diffuse textures follow the list's order.
    ASSERT_EQ(ship.Scene()->mRootNode->mNumChildren, 1u);
    const aiNode* schiff = ship.Scene()->mRootNode->mChildren[0];
    EXPECT_STREQ(schiff->mName.C_Str(), "schiff");
    EXPECT_TRUE(schiff->mTransformation.IsIdentity());
    ASSERT_EQ(schiff->mNumMeshes, 3u);
    const char* textures[] = {"ship_wood.png", "sail_tattered.png", "ship_lantern.png"};
    for (unsigned m = 0; m < 3; ++m)
        EXPECT_EQ(ship.DiffuseTexture(ship.Scene()->mMeshes[schiff->mMeshes[m]]->mMaterialIndex), textures[m]);

    // Pixie: a skin of three bones whose weights sum to 1, vertex 0 at the body centre on the
    // root bone alone, one animation with keys every 15 (root) and 3 (wings) frames over 135 s.
    const AssimpScene& room = Imported("schatzraum.FBX");
    const aiNode* pixie = room.FindNode("pixieBodie");
    ASSERT_NE(pixie, nullptr);
    ASSERT_EQ(pixie->mNumMeshes, 1u);
    EXPECT_EQ(pixie->mParent, room.Scene()->mRootNode);
    const aiMesh* mesh = room.Scene()->mMeshes[pixie->mMeshes[0]];
    ASSERT_EQ(mesh->mNumBones, 3u);
    EXPECT_STREQ(mesh->mBones[0]->mName.C_Str(), "pixieRoot");
    // Adds up every bone weight each vertex receives; a vertex with no weights keeps 0 and fails
    // the check below.
    std::vector<double> sum(mesh->mNumVertices, 0.0);
    double vertex0Root = 0.0;
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
        for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w)
        {
            const aiVertexWeight& vw = mesh->mBones[b]->mWeights[w];
            sum[vw.mVertexId] += vw.mWeight;
            // The vertex named by the first face's first index; only its weight on bone 0,
            // pixieRoot, is recorded.
            if (vw.mVertexId == mesh->mFaces[0].mIndices[0] && b == 0)
                vertex0Root = vw.mWeight;
        }
    for (double s : sum)
        ASSERT_NEAR(s, 1.0, 1e-6);
    EXPECT_EQ(vertex0Root, 1.0);
    const aiVector3D v0 = mesh->mVertices[mesh->mFaces[0].mIndices[0]];
    EXPECT_EQ(v0, aiVector3D(-1720, 150, 700));

    ASSERT_EQ(room.Scene()->mNumAnimations, 1u);
    const aiAnimation* anim = room.Scene()->mAnimations[0];
    EXPECT_STREQ(anim->mName.C_Str(), "pixieFlight");
    // At 30 ticks per second 135 s is 4050 ticks: root keys every 15 ticks give 4050 / 15 + 1 =
    // 271 keys, wing keys every 3 ticks give 1351 with the last at 4050.
    EXPECT_DOUBLE_EQ(anim->mTicksPerSecond, 30.0);
    std::map<std::string, const aiNodeAnim*> channels;
    for (unsigned c = 0; c < anim->mNumChannels; ++c)
        channels[anim->mChannels[c]->mNodeName.C_Str()] = anim->mChannels[c];
    ASSERT_TRUE(channels.count("pixieRoot") && channels.count("pixieWingL") && channels.count("pixieWingR"));
    const aiNodeAnim* root = channels["pixieRoot"];
    ASSERT_EQ(root->mNumPositionKeys, 271u);
    for (unsigned k = 0; k < root->mNumPositionKeys; ++k)
        ASSERT_NEAR(root->mPositionKeys[k].mTime, 15.0 * k, 1e-6);
    const aiNodeAnim* wing = channels["pixieWingL"];
    ASSERT_EQ(wing->mNumRotationKeys, 1351u);
    EXPECT_NEAR(wing->mRotationKeys[1350].mTime, 4050.0, 1e-6);
}

// Reads a key file whole and parses groups of ten numbers; reading stops at the first token that
// is not a number, and a trailing partial group is dropped.
std::vector<std::array<double, 10>> ReadKeys(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string s = text.str();
    EXPECT_FALSE(s.empty());
    // The last character must not be a line end.
    EXPECT_NE(s.back(), '\n') << "no line end after the last key";
    std::istringstream in(s);
    std::vector<std::array<double, 10>> keys;
    std::array<double, 10> k;
    while (in >> k[0] >> k[1] >> k[2] >> k[3] >> k[4] >> k[5] >> k[6] >> k[7] >> k[8] >> k[9])
        keys.push_back(k);
    return keys;
}

// In the cave part of the set, up to the passage's end and over the cave grid, the eye needs 40
// units of room above the floor and below the ceiling; everywhere else it must lie inside the room
// with a 40-unit margin.
bool InsideIndoorSet(const scenes::Vec3d& p)
{
    double floor = 0.0, ceiling = 0.0;
    if (p.z <= scenes::CaveShape::kPassageEndZ && scenes::CaveShape::SurfaceHeights(p.x, p.z, floor, ceiling))
        return p.y >= floor + 40.0 && p.y <= ceiling - 40.0;
    return scenes::RoomShape::Contains(p, 40.0);
}

// The eye must be inside a large box above a minimum height and outside both a box around the ship
// and an upright cylinder, with a height band, around the skull.
bool InsideOutdoorSet(const scenes::Vec3d& p)
{
    const bool inSky = std::fabs(p.x) < 39000 && std::fabs(p.z) < 39000 && p.y > 150 && p.y < 39000;
    const bool inShip = p.x > -1600 && p.x < 2400 && std::fabs(p.z) < 450 && p.y < 2400;
    const bool inSkull = std::hypot(p.x - 541, p.z - 5.73) < 362 + 50 && p.y > 676 && p.y < 1132;
    return inSky && !inShip && !inSkull;
}

// Checks each key file against its flight: same key count, padded start and end, timing, the last
// three columns, no near-vertical view, and every eye inside its set.
TEST_F(ShowScenes, CameraKeyFilesFollowThePaddingRulesAndStayInTheSets)
{
    struct Case
    {
        const char* file;
        std::vector<scenes::CameraKey> keys;
        // Upper bound for the end time; the end must lie within one second below it.
        double maxEnd;
        bool (*inside)(const scenes::Vec3d&);
    };
    const Case cases[] = {
        {"CamOutdoor.txt", scenes::CameraFlights::Outdoor(), 95.0, InsideOutdoorSet},
        {"CamIndoor.txt", scenes::CameraFlights::Indoor(), 135.0, InsideIndoorSet},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto keys = ReadKeys(*dir_ / "script" / c.file);
        ASSERT_EQ(keys.size(), c.keys.size());
        // At least twenty keys, so the end-time and padding checks have keys to use.
        ASSERT_GE(keys.size(), 20u);
        // Eight leading keys hold the starting pose, so the fit starts without a jump.
        for (int i = 0; i < 9; ++i)
            for (int j = 1; j < 7; ++j)
                EXPECT_NEAR(keys[i][j], keys[0][j], 1e-3) << "key " << i;
        // With one-second steps from -8, keys 0 to 8 run from -8 to 0, so the nine keys checked
        // above all hold the pose at time 0.
        EXPECT_EQ(keys[0][0], -8.0);
        // End time = the second-to-last key's time, inside the phase.
        const double end = keys[keys.size() - 2][0];
        EXPECT_LE(end, c.maxEnd);
        EXPECT_GE(end, c.maxEnd - 1.0);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const auto& k = keys[i];
            if (i > 0)
            {
                // Each key comes one second after the one before, except the last, which comes
                // eight seconds after the second-to-last.
                EXPECT_EQ(k[0], keys[i - 1][0] + (i + 1 == keys.size() ? 8.0 : 1.0));
            }
            // The last three columns must read 0, 1 and 0 for every key.
            EXPECT_EQ(k[7], 0.0);
            EXPECT_EQ(k[8], 1.0);
            EXPECT_EQ(k[9], 0.0);
            const scenes::Vec3d eye{k[1], k[2], k[3]}, look{k[4], k[5], k[6]};
            const scenes::Vec3d dir = scenes::Normalize(look - eye);
            // The cosine of 10 degrees is about 0.985, so the view must stay more than 10 degrees
            // away from straight up and straight down.
            EXPECT_LT(std::fabs(dir.y), std::cos(10.0 * scenes::kPi / 180.0)) << "key " << k[0];
            EXPECT_TRUE(c.inside(eye)) << "key " << k[0] << " eye " << eye.x << " " << eye.y << " " << eye.z;
        }
    }
}

// Where a point lands on screen (-1..1 across the frame) through the show's camera: left-handed
// look-at with up +Y, 45 degrees vertical, 16:9.
Vec2d ScreenPosition(const CameraKey& key, const Vec3d& p)
{
    // Camera basis: right is up cross forward, and the true up is forward cross right, which keeps
    // the three axes square to one another.
    const Vec3d forward = Normalize(key.lookAt - key.eye);
    const Vec3d right = Normalize(Cross({0, 1, 0}, forward)), up = Cross(forward, right);
    const Vec3d d = p - key.eye;
    // t is the tangent of half the vertical angle and z the depth along the view; a point 100
    // units ahead and 41.4 units up gives 41.4 / (100 * 0.414), which is 1, the top edge.
    const double t = std::tan(22.5 * kPi / 180.0), z = Dot(d, forward);
    // Points less than one unit ahead, or behind the camera, get a far-off position, so they count
    // as out of frame.
    if (z <= 1.0)
        return {1e9, 1e9};
    return {Dot(d, right) / (z * t * 16.0 / 9.0), Dot(d, up) / (z * t)};
}

// Each beat needs a key at exactly its time, whose camera shows the target within 0.7 of the frame
// centre on both axes.
TEST(CameraFlights, ShotTargetsAreInFrameAtTheirBeats)
{
    struct Beat
    {
        bool outdoor;
        double time;
        Vec3d target;
        const char* what;
    };
    std::vector<Beat> beats;
    // The skull region is checked at every whole second from 78 to 88 of the outdoor flight.
    for (double t = 78; t <= 88; ++t)
        beats.push_back({true, t, {540, 905, 5}, "skull region"});
    for (double t : {0.0, 8.0, 14.0, 44.0, 52.0})
        beats.push_back({false, t, {-68, 30, -24}, "fire"});
    for (double t : {57.0, 60.0, 65.0, 70.0, 75.0})
        beats.push_back({false, t, {-2384, 142, -759}, "water"});
    beats.push_back({false, 90, {-1720, 100, 720}, "chest"});
    beats.push_back({false, 97, {-1720, 100, 720}, "chest"});
    beats.push_back({false, 105, {-1790, 95, 490}, "pixie at the keg"});
    beats.push_back({false, 114, {-1803.56, 53.5, 477.79}, "fuse"});
    beats.push_back({false, 123, {-2140, 125, 486}, "door"});
    beats.push_back({false, 127, {-2140, 125, 486}, "door"});
    const std::vector<CameraKey> outdoor = CameraFlights::Outdoor(), indoor = CameraFlights::Indoor();
    for (const Beat& b : beats)
    {
        const std::vector<CameraKey>& keys = b.outdoor ? outdoor : indoor;
        // Times are matched exactly, so each beat time must be one of the flight's key times.
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const CameraKey& k) { return k.time == b.time; });
        ASSERT_NE(key, keys.end());
        const Vec2d s = ScreenPosition(*key, b.target);
        EXPECT_LT(std::max(std::fabs(s.u), std::fabs(s.v)), 0.7) << b.what << " at " << b.time;
    }
}

#if VESK_HAVE_BSPLINE
// The show fits each coordinate of the key files with its smoothing B-spline; the fitted path
// must follow the flight from the start of the path to its end time.
TEST(CameraFlights, FittedPathsFollowTheFlights)
{
    struct Case
    {
        const char* name;
        std::vector<CameraKey> keys;
        CameraKey (*pose)(double);
    };
    const Case cases[] = {{"outdoor", CameraFlights::Outdoor(), CameraFlights::OutdoorPose},
                          {"indoor", CameraFlights::Indoor(), CameraFlights::IndoorPose}};
    for (const Case& c : cases)
    {
        // The keys as the file holds them (three decimals).
        std::istringstream in(CameraFlights::Format(c.keys));
        std::vector<float> times;
        std::vector<std::vector<float>> values(6);
        double k[10];
        while (in >> k[0] >> k[1] >> k[2] >> k[3] >> k[4] >> k[5] >> k[6] >> k[7] >> k[8] >> k[9])
        {
            times.push_back(float(k[0]));
            for (int i = 0; i < 6; ++i)
                values[i].push_back(float(k[1 + i]));
        }
        const int n = static_cast<int>(times.size());
        // Like the key files, the flight ends at the second-to-last key; the eight-second tail
        // after it is not sampled.
        const double end = times[n - 2];
        double worst = 0.0;
        for (int i = 0; i < 6; ++i)
        {
            // Each of the six coordinates is fitted on its own over all keys, the padding keys
            // included.
            BSpline<float> fit(times.data(), n, values[i].data(), 0.0);
            ASSERT_TRUE(fit.ok());
            // Samples every quarter second from 0 to the end and keeps the largest gap to the
            // exact pose over all six coordinates.
            for (double t = 0.0; t <= end; t += 0.25)
            {
                const CameraKey p = c.pose(t);
                const double exact[6] = {p.eye.x, p.eye.y, p.eye.z, p.lookAt.x, p.lookAt.y, p.lookAt.z};
                worst = std::max(worst, std::fabs(fit.Evaluate(float(t)) - exact[i]));
            }
        }
        // Prints the largest gap, so it can be seen even when the test passes.
        std::printf("%s flight: largest fit error %.3f units\n", c.name, worst);
        EXPECT_LT(worst, 30.0) << c.name;
    }
}
#endif

} // namespace
