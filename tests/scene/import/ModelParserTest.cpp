// The model parser's mesh and skeleton stages without a device: vertices split exactly where a
// corner needs other texture coordinates or another material, triangles grouped by material,
// tangent frames (also for untextured and degenerate triangles), packing, and the bone tree.
#include <gtest/gtest.h>

#include "ImportFixtures.h"
#include "core/CoreLog.h"
#include "platform/fbx/Importer.h"
#include "platform/fbx/Mesh.h"
#include "platform/fbx/Scene.h"
#include "scene/Bone.h"
#include "scene/import/ModelParser.h"
#include "tools/fbx/FbxWriter.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

std::unique_ptr<fbxio::Scene> Load(const std::string& text)
{
    auto scene = std::make_unique<fbxio::Scene>();
    fbxio::Importer importer;
    EXPECT_TRUE(importer.InitializeFromMemory(text.data(), text.size()) && importer.Import(scene.get()))
        << importer.GetLastErrorString();
    return scene;
}

class ModelParserMesh : public testing::Test
{
protected:
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.append(text, length); });
    }
    void TearDown() override { CoreLog::SetSink(nullptr); }

    struct Extracted
    {
        std::vector<MeshVertex> vertices;
        std::vector<uint32_t> indices;
        CopyMap copies;
        float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool ok = false;
    };
    static Extracted Extract(const fbxio::Node& node)
    {
        Extracted e;
        e.ok = ModelParser::ExtractMesh(node, &e.vertices, &e.indices, &e.copies, e.box);
        return e;
    }
    std::string m_log;
};

// Every triangle corner's vertex carries the corner's own control point position and UV pair,
// and the copies of a control point are listed under it.
void ExpectCornersKept(const fbxio::Node& node, const std::vector<MeshVertex>& vertices,
                       const std::vector<uint32_t>& indices, const CopyMap& copies, bool uvs)
{
    const fbxio::Mesh& mesh = *node.GetMesh();
    ASSERT_EQ(indices.size(), 3u * mesh.GetPolygonCount());
    for (int p = 0; p < mesh.GetPolygonCount(); ++p)
        for (int k = 0; k < 3; ++k)
        {
            const int c = mesh.GetPolygonVertex(p, k);
            const uint32_t index = indices[3 * p + k];
            const MeshVertex& v = vertices[index];
            const fbxio::Vec3d& point = mesh.GetControlPoints()[c];
            EXPECT_FLOAT_EQ(v.Position.x, float(point.x));
            EXPECT_FLOAT_EQ(v.Position.y, float(point.y));
            EXPECT_FLOAT_EQ(v.Position.z, float(point.z));
            EXPECT_EQ(v.MaterialId, mesh.GetPolygonMaterial(p));
            if (uvs)
            {
                EXPECT_EQ(v.Uv[0], float(mesh.GetPolygonUv(0, p, k)[0]));
                EXPECT_EQ(v.Uv[1], float(mesh.GetPolygonUv(0, p, k)[1]));
            }
            if (int(index) != c)
            {
                auto it = copies.find(c);
                ASSERT_NE(it, copies.end());
                EXPECT_NE(std::find(it->second.begin(), it->second.end(), int(index)), it->second.end());
            }
        }
}

TEST_F(ModelParserMesh, CubeSplitsControlPointsOnlyWhereUvsOrMaterialsDiffer)
{
    // Without normals the 8 corners of the box stay 8 control points; each is shared by three
    // faces with different UV pairs, so copies are made, and only as many as distinct pairs.
    fbx::Scene s = fixtures::BoxScene("Cube");
    s.meshes[0].normals.clear();
    s.meshes[0].materialIds.assign(12, 0);
    s.meshes[0].materialIds[6] = s.meshes[0].materialIds[7] = 1; // the -y face
    fbx::Material a, b;
    a.name = "A";
    a.diffuseTexture = "a.png";
    b.name = "B";
    s.materials = {a, b};
    s.nodes[0].materials = {0, 1};
    auto scene = Load(fbx::FbxWriter().Write(s));
    const fbxio::Node& node = *scene->FindNodeByFileName("Cube");
    ASSERT_EQ(node.GetMesh()->GetControlPointCount(), 8);
    Extracted e = Extract(node);
    ASSERT_TRUE(e.ok);
    ExpectCornersKept(node, e.vertices, e.indices, e.copies, true);
    // No two vertices of one control point agree on material and UV pair.
    for (const auto& entry : e.copies)
    {
        std::vector<int> all = entry.second;
        all.push_back(entry.first);
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
            {
                const MeshVertex& u = e.vertices[all[i]];
                const MeshVertex& v = e.vertices[all[j]];
                EXPECT_FALSE(u.MaterialId == v.MaterialId && u.Uv[0] == v.Uv[0] && u.Uv[1] == v.Uv[1]);
            }
    }
    EXPECT_FLOAT_EQ(e.box[0], -1.0f);
    EXPECT_FLOAT_EQ(e.box[5], 1.0f);

    // Grouped by material: the two -y triangles last, in their order; ranges end at 30 and 36.
    std::vector<int> ends;
    ModelParser::SortIndicesByMaterial(e.vertices, &e.indices, &ends);
    EXPECT_EQ(ends, (std::vector<int>{30, 36}));
    for (size_t i = 0; i < e.indices.size(); ++i)
        EXPECT_EQ(e.vertices[e.indices[i]].MaterialId, i < 30 ? 0 : 1);
}

TEST_F(ModelParserMesh, PolygonsOfMoreCornersAndColoursAreReported)
{
    auto scene = Load(fixtures::SmallSceneText());
    Extracted quad = Extract(*scene->FindNodeByFileName("Quad"));
    EXPECT_FALSE(quad.ok);
    EXPECT_NE(m_log.find("Mesh is not a TriangleMesh!"), std::string::npos);

    // A texture without UVs is ignored with the message; the mesh still extracts.
    fbx::Scene s = fixtures::BoxScene("Bare");
    s.meshes[0].uvSets.clear();
    fbx::Material m;
    m.diffuseTexture = "a.png";
    s.materials = {m};
    s.nodes[0].materials = {0};
    auto bare = Load(fbx::FbxWriter().Write(s));
    m_log.clear();
    const MeshLayers layers = ModelParser::FindLayers(*bare->FindNodeByFileName("Bare"));
    EXPECT_FALSE(layers.diffuseTexture);
    EXPECT_NE(m_log.find("Texture found, but no UV coordinates, ignoring texture"), std::string::npos);
    ModelParser::MeshBuffers buffers;
    float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    ASSERT_TRUE(ModelParser::BuildVertices(*bare->FindNodeByFileName("Bare"), &buffers, box));
    EXPECT_EQ(buffers.layout, VertexLayout::Untextured);
    EXPECT_EQ(buffers.vertices.size(), 52u * buffers.vertexCount);
}

TEST(ModelParserAlgorithms, DuplicateSearchAndMaterialRanges)
{
    std::vector<MeshVertex> v(4);
    v[0].MaterialId = 0;
    v[0].Uv[0] = 0.5f;
    v[1].MaterialId = 2;
    v[2].MaterialId = 2;
    v[2].Uv[0] = 0.5f;
    v[3].MaterialId = 0;
    v[3].Uv[0] = 0.25f;
    const CopyMap copies = {{0, {2, 3}}};
    const float half[2] = {0.5f, 0}, quarter[2] = {0.25f, 0}, zero[2] = {0, 0};
    // Control point itself first, then its copies in order; material and (when asked) UVs.
    EXPECT_EQ(ModelParser::FindDuplicateVertex(0, v, half, zero, copies, true, false, 0), 0);
    EXPECT_EQ(ModelParser::FindDuplicateVertex(0, v, half, zero, copies, true, false, 2), 2);
    EXPECT_EQ(ModelParser::FindDuplicateVertex(0, v, quarter, zero, copies, true, false, 0), 3);
    EXPECT_EQ(ModelParser::FindDuplicateVertex(0, v, quarter, zero, copies, false, false, 0), 0);
    EXPECT_EQ(ModelParser::FindDuplicateVertex(0, v, zero, zero, copies, true, false, 0), -1);

    // Material 1 unused: an empty middle range; order within a material kept.
    std::vector<uint32_t> indices = {1, 1, 1, 0, 3, 0, 2, 1, 2};
    std::vector<int> ends;
    ModelParser::SortIndicesByMaterial(v, &indices, &ends);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3, 0, 1, 1, 1, 2, 1, 2}));
    EXPECT_EQ(ends, (std::vector<int>{3, 3, 9}));
    indices.clear();
    ModelParser::SortIndicesByMaterial(v, &indices, &ends);
    EXPECT_TRUE(ends.empty());
}

TEST(ModelParserAlgorithms, TangentFrames)
{
    // A triangle in the xy plane facing +z; u along +x and v along +y (or mirrored u).
    struct Case
    {
        const char* what;
        float u[3], v[3];
        Vec3 tangent, binormal;
    } cases[] = {
        {"u along x", {0, 1, 0}, {0, 0, 1}, Vec3(0, -1, 0), Vec3(-1, 0, 0)},
        {"u mirrored", {1, 0, 1}, {0, 0, 1}, Vec3(0, -1, 0), Vec3(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        std::vector<MeshVertex> v(3);
        const Vec3 p[3] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
        for (int i = 0; i < 3; ++i)
        {
            v[i].Position = p[i];
            v[i].Normal = Vec3(0, 0, 1);
            v[i].Uv[0] = c.u[i];
            v[i].Uv[1] = c.v[i];
        }
        ModelParser::ComputeTangents(&v, {0, 1, 2});
        for (const MeshVertex& x : v)
        {
            EXPECT_NEAR(x.Tangent.x, c.tangent.x, 1e-6) << c.what;
            EXPECT_NEAR(x.Tangent.y, c.tangent.y, 1e-6) << c.what;
            EXPECT_NEAR(x.Binormal.x, c.binormal.x, 1e-6) << c.what;
            EXPECT_NEAR(x.Binormal.y, c.binormal.y, 1e-6) << c.what;
        }
    }
    // No texture coordinates (all zero) or a triangle of no texture area: a finite unit frame
    // perpendicular to the normal instead of infinities.
    std::vector<MeshVertex> flat(3);
    flat[1].Position = Vec3(1, 0, 0);
    flat[2].Position = Vec3(0, 1, 0);
    for (MeshVertex& x : flat)
        x.Normal = Vec3(0, 0, 1);
    ModelParser::ComputeTangents(&flat, {0, 1, 2});
    for (const MeshVertex& x : flat)
    {
        const float t = x.Tangent.x * x.Tangent.x + x.Tangent.y * x.Tangent.y + x.Tangent.z * x.Tangent.z;
        const float b = x.Binormal.x * x.Binormal.x + x.Binormal.y * x.Binormal.y + x.Binormal.z * x.Binormal.z;
        EXPECT_NEAR(t, 1.0f, 1e-5f);
        EXPECT_NEAR(b, 1.0f, 1e-5f);
        EXPECT_NEAR(x.Tangent.z, 0.0f, 1e-6f);
    }
}

TEST(ModelParserAlgorithms, PackingFlipsVAndZeroesThePad)
{
    MeshVertex v;
    v.Position = Vec3(1, 2, 3);
    v.Normal = Vec3(0, 1, 0);
    v.Uv[0] = 0.25f;
    v.Uv[1] = 0.75f;
    v.Uv2[0] = 0.5f;
    v.Uv2[1] = 0.125f;
    v.Tangent = Vec3(1, 0, 0);
    v.Binormal = Vec3(0, 0, 1);
    struct Case
    {
        VertexLayout layout;
        size_t stride, tangentAt;
    } cases[] = {
        {VertexLayout::Untextured, 52, 24}, {VertexLayout::Textured, 60, 32}, {VertexLayout::LightMapped, 68, 40}};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = ModelParser::PackVertices({v, v}, c.layout);
        ASSERT_EQ(bytes.size(), 2 * c.stride);
        float f[17];
        std::memcpy(f, bytes.data(), c.stride - 4);
        EXPECT_EQ(f[1], 2.0f);
        EXPECT_EQ(f[c.tangentAt / 4], 1.0f);
        EXPECT_EQ(f[c.tangentAt / 4 + 5], 1.0f); // binormal z
        if (c.layout != VertexLayout::Untextured)
        {
            EXPECT_EQ(f[6], 0.25f);
            EXPECT_EQ(f[7], 0.25f); // 1 - 0.75
        }
        if (c.layout == VertexLayout::LightMapped)
        {
            EXPECT_EQ(f[9], 0.875f);
        }
        for (size_t i = c.stride - 4; i < c.stride; ++i)
        {
            EXPECT_EQ(bytes[i], 0);
        }
    }
}

TEST(ModelParserSkeleton, BonesFollowTheLinkTreeAndCopiesShareWeights)
{
    auto scene = Load(fixtures::SmallSceneText());
    const fbxio::Node& body = *scene->FindNodeByFileName("Body");
    // Pretend control point 2 was split into vertex 4: every bone lists it twice.
    const CopyMap copies = {{2, {4}}};
    ModelParser::Skeleton s = ModelParser::BuildSkeleton(body, copies);
    ASSERT_EQ(s.bones.size(), 2u);
    ASSERT_NE(s.root, nullptr);
    EXPECT_EQ(s.root->Name, "Root");
    ASSERT_NE(s.root->FirstChild, nullptr);
    EXPECT_EQ(s.root->FirstChild->Name, "Wing");
    EXPECT_EQ(s.root->NextSibling, nullptr);
    const Bone& wing = *s.bones[1];
    EXPECT_EQ(wing.Index, 1);
    EXPECT_NEAR(wing.Position.x, 5.0f, 1e-5f);
    EXPECT_NEAR(wing.Position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(wing.BindMatrix(3, 0), -5.0f, 1e-5f);
    // At rest the skin matrix is the identity: the global transform equals the bind pose.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(wing.SkinMatrix(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
    std::vector<std::pair<int, float>> entries;
    for (size_t i = 0; i < wing.ControlPointIndices.size(); ++i)
        entries.push_back({wing.ControlPointIndices[i], wing.Weights[i]});
    EXPECT_EQ(entries, (std::vector<std::pair<int, float>>{{2, 0.75f}, {4, 0.75f}, {3, 0.5f}}));

    EXPECT_TRUE(ModelParser::BuildSkeleton(*scene->FindNodeByFileName("Box"), {}).bones.empty());
}

} // namespace
