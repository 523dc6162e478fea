// The scene-file layer against files from the project's FBX writer: what a scene written in
// code comes back as (tree, transforms, welded meshes, materials, skins, bind pose, takes),
// the axis and unit conversions, and the refusal of broken files with a reason.
#include <gtest/gtest.h>

#include "platform/fbx/Importer.h"
#include "platform/fbx/Mesh.h"
#include "platform/fbx/Scene.h"
#include "tests/scene/import/ImportFixtures.h"
#include "tools/fbx/FbxWriter.h"

#include <cmath>
#include <functional>
#include <set>

namespace
{

using fbxio::Matrix4d;
using fbxio::Vec3d;

// Import runs only when InitializeFromMemory succeeded, and the error string is read either way,
// so it holds the message from whichever step failed.
bool Load(const std::string& bytes, fbxio::Scene* scene, std::string* error = nullptr)
{
    fbxio::Importer importer;
    const bool ok = importer.InitializeFromMemory(bytes.data(), bytes.size()) && importer.Import(scene);
    if (error)
        *error = importer.GetLastErrorString();
    return ok;
}

const fbxio::Node* Find(const fbxio::Scene& scene, const std::string& name)
{
    return scene.FindNodeByFileName(name);
}

void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance = 1e-6)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The scene is read once for the whole suite and shared by its tests, so a test that changes its
// state, such as the current take, has to put it back.
class FbxLayerRoundTrip : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scene_ = new fbxio::Scene;
        // A failed load here stops the suite's tests before they use the scene.
        ASSERT_TRUE(Load(fixtures::SmallSceneText(), scene_));
    }
    static void TearDownTestSuite() { delete scene_; }
    static fbxio::Scene* scene_;
};

fbxio::Scene* FbxLayerRoundTrip::scene_ = nullptr;

TEST_F(FbxLayerRoundTrip, TreeNamesAndGlobalTransforms)
{
    const fbxio::Node* root = scene_->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 4);
    const char* top[] = {"Group", "Body", "Root", "Quad"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(root->GetChild(i)->GetName(), top[i]);
    const fbxio::Node* group = root->GetChild(0);
    ASSERT_EQ(group->GetChildCount(), 2);
    EXPECT_EQ(group->GetChild(0)->GetName(), "Box");
    EXPECT_EQ(group->GetChild(1)->GetName(), "flame01");
    EXPECT_EQ(Find(*scene_, "Lid")->GetParent()->GetName(), "Box");
    EXPECT_EQ(Find(*scene_, "Wing")->GetParent()->GetName(), "Root");
    // A group node has no geometry of its own.
    EXPECT_EQ(group->GetMesh(), nullptr);

    // Box: the group's (100, 0, 0), then T(1, 2, 3) * RotY(90): local +x goes to -z.
    const Matrix4d box = scene_->GetGlobalTransform(Find(*scene_, "Box"));
    // Worked through: RotY(90) turns (1, 0, 0) into (0, 0, -1), T(1, 2, 3) makes it (1, 2, 2), and
    // the group's offset gives (101, 2, 2).
    ExpectNear(fbxio::TransformPoint({1, 0, 0}, box), {101, 2, 2});
    ExpectNear(scene_->GetGlobalTransform(Find(*scene_, "flame01")).GetTranslation(), {107, 8, 9});
}

TEST_F(FbxLayerRoundTrip, MeshesWeldCornersAndKeepPolygonsMaterialsAndUvs)
{
    const fbxio::Mesh* box = Find(*scene_, "Box")->GetMesh();
    ASSERT_NE(box, nullptr);
    // Per-face normals keep the 8 corners of the file apart on every face: 6 x 4.
    EXPECT_EQ(box->GetControlPointCount(), 24);
    // Six faces of two triangles each.
    EXPECT_EQ(box->GetPolygonCount(), 12);
    EXPECT_TRUE(box->IsTriangleMesh());
    EXPECT_TRUE(box->NormalsFromFile());
    // Node materials in the order of first use; the top face (+y) is Shiny.
    const fbxio::Node* boxNode = Find(*scene_, "Box");
    ASSERT_EQ(boxNode->GetMaterialCount(), 2);
    EXPECT_EQ(boxNode->GetMaterial(0)->name, "Stone");
    EXPECT_EQ(boxNode->GetMaterial(1)->name, "Shiny");
    int top = 0;
    // A triangle counts as top only if all three of its corners have normals pointing up, and each
    // top triangle must use material 1 (Shiny) while every other triangle uses 0 (Stone).
    for (int p = 0; p < box->GetPolygonCount(); ++p)
    {
        const int material = box->GetPolygonMaterial(p);
        bool up = true;
        for (int k = 0; k < 3; ++k)
            up = up && box->GetNormals()[box->GetPolygonVertex(p, k)].y > 0.99;
        EXPECT_EQ(material, up ? 1 : 0) << "polygon " << p;
        top += up;
    }
    // The top face is the only face made of two triangles with up normals.
    EXPECT_EQ(top, 2);
    ASSERT_EQ(box->GetUvSetCount(), 1);
    const double* uv = box->GetPolygonUv(0, 0, 2);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(uv[1], 1.0);

    // Lid: no normals in the file (made smooth here) and no UV set.
    const fbxio::Mesh* lid = Find(*scene_, "Lid")->GetMesh();
    ASSERT_NE(lid, nullptr);
    EXPECT_FALSE(lid->NormalsFromFile());
    EXPECT_EQ(lid->GetUvSetCount(), 0);
    // With no per-face normals in the file nothing forces corners apart, so the cube's 8 corners
    // stay 8, unlike the Box's 24.
    EXPECT_EQ(lid->GetControlPointCount(), 8);
    // Normals made here must come out unit length.
    for (const Vec3d& n : lid->GetNormals())
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-9);
    EXPECT_EQ(Find(*scene_, "Lid")->GetMaterial(0)->name, "Plain");

    const fbxio::Mesh* quad = Find(*scene_, "Quad")->GetMesh();
    ASSERT_NE(quad, nullptr);
    // A quad stays a quad; polygons are not cut into triangles on import.
    EXPECT_FALSE(quad->IsTriangleMesh());
    EXPECT_EQ(quad->GetPolygonSize(0), 4);
    // A node with no material reports a count of 0 rather than a default material.
    EXPECT_EQ(Find(*scene_, "Quad")->GetMaterialCount(), 0);
}

TEST_F(FbxLayerRoundTrip, UserPropertiesByTypeAndMaterials)
{
    const fbxio::Node* box = Find(*scene_, "Box");
    int value = 0;
    // MaxSubdivs holds an integer, NumSpheres a fractional number; both read through
    // GetPropertyInt.
    ASSERT_TRUE(box->GetPropertyInt("MaxSubdivs", &value));
    EXPECT_EQ(value, 4);
    ASSERT_TRUE(box->GetPropertyInt("NumSpheres", &value));
    EXPECT_EQ(value, 2); // 2.7 cut toward zero
    // Presence alone is checked: FindProperty returns null for a name the node does not carry.
    EXPECT_NE(box->FindProperty("SHLightingCaster"), nullptr);
    EXPECT_EQ(box->FindProperty("NoShadowCaster"), nullptr);
    EXPECT_FALSE(box->GetPropertyInt("Note", &value)); // a string holds no number
    EXPECT_NE(Find(*scene_, "Body")->FindProperty("NoShadowCaster"), nullptr);

    const fbxio::Material* stone = box->GetMaterial(0);
    const fbxio::Material* shiny = box->GetMaterial(1);
    EXPECT_EQ(stone->shading, fbxio::ShadingClass::Lambert);
    EXPECT_EQ(shiny->shading, fbxio::ShadingClass::Phong);
    ExpectNear(stone->diffuse, {0.4, 0.5, 0.6}, 1e-6);
    EXPECT_NEAR(shiny->shininessExponent, 20.0, 1e-6);
    ExpectNear(shiny->specular, {1, 1, 1}, 1e-6);
    // Texture paths are matched by file name only, so a folder in front of the name still passes.
    EXPECT_NE(stone->diffuseTexture.find("brick.png"), std::string::npos);
    EXPECT_NE(stone->normalMapTexture.find("rock_n.png"), std::string::npos);
    EXPECT_TRUE(Find(*scene_, "Lid")->GetMaterial(0)->diffuseTexture.empty());
}

TEST_F(FbxLayerRoundTrip, SkinWeightsBindPoseAndTakes)
{
    const fbxio::Node* body = Find(*scene_, "Body");
    const fbxio::Mesh* mesh = body->GetMesh();
    ASSERT_NE(mesh, nullptr);
    const fbxio::Skin* skin = mesh->GetSkin();
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->clusters.size(), 2u);
    // Clusters keep the file's order, and each links to the bone node found by name.
    EXPECT_EQ(skin->clusters[0].link, Find(*scene_, "Root"));
    EXPECT_EQ(skin->clusters[1].link, Find(*scene_, "Wing"));
    // Control points shared by the two triangles stay one: 4, and every one's weights sum to 1.
    EXPECT_EQ(mesh->GetControlPointCount(), 4);
    std::vector<double> sums(mesh->GetControlPointCount(), 0.0);
    for (const fbxio::Cluster& c : skin->clusters)
        for (const fbxio::ClusterEntry& e : c.entries)
            sums[e.controlPoint] += e.weight;
    for (double s : sums)
        EXPECT_NEAR(s, 1.0, 1e-6);

    // The bind pose of each bone is its transform link; the mesh's is its global transform.
    Matrix4d bind;
    ASSERT_TRUE(scene_->GetBindPoseMatrix(Find(*scene_, "Wing"), &bind));
    ExpectNear(bind.GetTranslation(), {5, 1, 0});
    ASSERT_TRUE(scene_->GetBindPoseMatrix(body, &bind));
    ExpectNear(bind.GetTranslation(), {0, 0, 0});
    // A node that is not in the bind pose gives false instead of a matrix.
    EXPECT_FALSE(scene_->GetBindPoseMatrix(Find(*scene_, "Box"), &bind));

    // Take 0 is the default take; the file's take follows. Poses at the keys equal the keys.
    ASSERT_EQ(scene_->GetTakeCount(), 2);
    EXPECT_EQ(scene_->GetTake(1).name, "Flight");
    EXPECT_DOUBLE_EQ(scene_->GetTake(1).frameRate, 30.0);
    scene_->SetCurrentTake(1);
    const fbxio::Node* root = Find(*scene_, "Root");
    const fbxio::Node* wing = Find(*scene_, "Wing");
    std::set<long> frames;
    // Key times come in seconds; rounding t * 30 turns them into whole frames, so they can be
    // compared exactly at the take's 30 fps.
    for (double t : root->GetKeyTimes(scene_->GetTake(1), false))
        frames.insert(std::lround(t * 30.0));
    EXPECT_EQ(frames, (std::set<long>{0, 15, 30}));
    // Frames 0 and 15 are keys; frames 10 and 20 fall between keys. Root moves in a straight line:
    // frame 10 is two thirds of the way from (5, 6, 7) to (6, 7, 8), which gives 5.6666667.
    const struct
    {
        double frame;
        Vec3d root;
        double wingDegrees;
    } poses[] = {{0, {5, 6, 7}, 0},
                 {10, {5.6666667, 6.6666667, 7.6666667}, 50},
                 {15, {6, 7, 8}, 0},
                 {20, {6.3333333, 7.3333333, 8.3333333}, -50}};
    for (const auto& pose : poses)
    {
        const double t = pose.frame / 30.0;
        ExpectNear(scene_->GetGlobalTransform(root, t).GetTranslation(), pose.root, 1e-5);
        const Matrix4d w = scene_->GetGlobalTransform(wing, t);
        // The wing sits one unit above the root in every pose, so it follows the root's
        // translation.
        ExpectNear(w.GetTranslation(), {pose.root.x, pose.root.y + 1, pose.root.z}, 1e-5);
        // Row 0 is the image of +x: (cos a, sin a, 0) for a turn about +z.
        const double a = pose.wingDegrees * M_PI / 180.0;
        EXPECT_NEAR(w(0, 0), std::cos(a), 1e-5) << "frame " << pose.frame;
        EXPECT_NEAR(w(0, 1), std::sin(a), 1e-5) << "frame " << pose.frame;
    }
    // Puts the shared scene back on the default take for the other tests. There the root has its
    // unanimated (5, 0, 0) at any time.
    scene_->SetCurrentTake(0);
    ExpectNear(scene_->GetGlobalTransform(root, 1.0).GetTranslation(), {5, 0, 0});
}

TEST(FbxLayerPivots, PivotStepsFoldIntoTheirNodeAndAnimatePreRotatedBonesOnce)
{
    // A hand-built scene goes through the project's writer, so the file holds exactly the
    // properties set here.
    fbx::Scene s = fixtures::BoxScene("Pivoted");
    fbx::Node& pivoted = s.nodes[0];
    pivoted.translation = {0, 0, 3};
    pivoted.rotation = {0, 90, 0};
    pivoted.properties = {{"RotationPivot", "Vector3D", "Vector", "", "1,0,0"},
                          {"GeometricTranslation", "Vector3D", "Vector", "", "0,5,0"}};
    fbx::Node child;
    child.name = "PivotChild";
    child.parent = 0;
    child.translation = {0, 0, 1};
    s.AddNode(child);
    fbx::Node bone;
    bone.name = "Bone";
    bone.type = fbx::NodeType::LimbNode;
    bone.properties = {{"PreRotation", "Vector3D", "Vector", "", "0,0,90"}};
    const int boneNode = s.AddNode(bone);
    // Both takes turn the bone from 0 to 90 degrees between frames 0 and 10, so both show the same
    // pose at frame 10.
    for (const char* name : {"First", "Second"})
    {
        fbx::AnimationStack stack;
        stack.name = name;
        stack.stopFrame = 10;
        stack.curves.push_back({boneNode, fbx::Channel::Rotation, 2, {0, 10}, {0, 90}});
        s.stacks.push_back(stack);
    }
    fbxio::Scene scene;
    std::string error;
    ASSERT_TRUE(Load(fbx::FbxWriter().Write(s), &scene, &error)) << error;
    // The pivot helpers are no nodes of their own.
    ASSERT_EQ(scene.GetRootNode()->GetChildCount(), 2);
    const fbxio::Node* node = Find(scene, "Pivoted");
    ASSERT_EQ(node->GetChildCount(), 1);
    EXPECT_EQ(node->GetChild(0)->GetName(), "PivotChild");
    // T(0, 0, 3) * Rp * RotY(90) * Rp^-1 carries the origin to (1, 0, 4).
    const Matrix4d global = scene.GetGlobalTransform(node);
    ExpectNear(global.GetTranslation(), {1, 0, 4}, 1e-6);
    // The geometric offset moves the mesh only: the box spans y 4 to 6 in node space; the
    // child does not inherit it: its (0, 0, 1) turns about the pivot to (2, 0, 1), then + T.
    double lowest = 1e9;
    for (const Vec3d& p : node->GetMesh()->GetControlPoints())
        lowest = std::min(lowest, p.y);
    EXPECT_NEAR(lowest, 4.0, 1e-9);
    ExpectNear(scene.GetGlobalTransform(node->GetChild(0)).GetTranslation(), {2, 0, 4}, 1e-6);

    // Two takes after the default one; the pre-rotation applies once: 90 + 90 at frame 10.
    ASSERT_EQ(scene.GetTakeCount(), 3);
    EXPECT_EQ(scene.GetTake(2).name, "Second");
    const fbxio::Node* b = Find(scene, "Bone");
    // Take 0 is the default take and has no curve, so only the 90 degrees of pre-rotation remain;
    // take 1 adds its 90 on top of it for 180.
    for (int take : {0, 1})
    {
        scene.SetCurrentTake(take);
        const Matrix4d m = scene.GetGlobalTransform(b, 10.0 / 30.0);
        const double turn = take == 0 ? 90.0 : 180.0;
        EXPECT_NEAR(m(0, 0), std::cos(turn * M_PI / 180.0), 1e-5) << take;
        EXPECT_NEAR(m(0, 1), std::sin(turn * M_PI / 180.0), 1e-5) << take;
    }
}

TEST(FbxLayerConversion, AxesAndUnitsGoIntoGlobalTransforms)
{
    // Axes are given as an index (0 x, 1 y, 2 z) and a sign, and unit is the scale factor of one
    // file unit in centimetres.
    struct Case
    {
        const char* what;
        int up, upSign, front, frontSign;
        double unit;
        Vec3d expected; // where the node at (1, 2, 3) ends up
    } cases[] = {
        {"preset axes, centimetres", 1, 1, 2, 1, 1.0, {1, 2, 3}},
        {"z up, front -y", 2, 1, 1, -1, 1.0, {1, 3, -2}},
        {"inches", 1, 1, 2, 1, 2.54, {2.54, 5.08, 7.62}},
    };
    for (const Case& c : cases)
    {
        fbx::Scene s = fixtures::BoxScene("Box");
        s.nodes[0].translation = {1, 2, 3};
        s.upAxis = c.up;
        s.upAxisSign = c.upSign;
        s.frontAxis = c.front;
        s.frontAxisSign = c.frontSign;
        s.unitScaleFactor = c.unit;
        fbxio::Scene scene;
        ASSERT_TRUE(Load(fbx::FbxWriter().Write(s), &scene)) << c.what;
        // Only y up with z to the front matches the preset axes.
        const bool preset = scene.GetAxisSystem() == fbxio::AxisSystem::Preset();
        EXPECT_EQ(preset, c.up == 1 && c.front == 2) << c.what;
        // Before any conversion the transform is the file's own (1, 2, 3), whatever the axes and
        // unit.
        ExpectNear(scene.GetGlobalTransform(Find(scene, "Box")).GetTranslation(), {1, 2, 3});
        if (!preset)
            scene.ConvertAxisSystem();
        if (scene.GetUnitScaleFactor() != 1.0)
            scene.ConvertUnit();
        ExpectNear(scene.GetGlobalTransform(Find(scene, "Box")).GetTranslation(), c.expected, 1e-5);
    }
}

TEST(FbxLayerFiles, BinaryFilesReadLikeText)
{
    const std::string text = fixtures::SmallSceneText();
    fbxio::Scene fromText, fromBinary;
    std::string error;
    ASSERT_TRUE(Load(text, &fromText));
    ASSERT_TRUE(Load(fixtures::ToBinary(text), &fromBinary, &error)) << error;
    // Only counts are compared, node by node, not the values of points or weights.
    ASSERT_EQ(fromText.GetNodeCount(), fromBinary.GetNodeCount());
    for (const char* name : {"Box", "Lid", "flame01", "Body", "Quad"})
    {
        const fbxio::Mesh* a = Find(fromText, name)->GetMesh();
        const fbxio::Mesh* b = Find(fromBinary, name)->GetMesh();
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(a->GetControlPointCount(), b->GetControlPointCount()) << name;
        EXPECT_EQ(a->GetPolygonCount(), b->GetPolygonCount()) << name;
        EXPECT_EQ(a->GetUvSetCount(), b->GetUvSetCount()) << name;
        EXPECT_EQ(Find(fromText, name)->GetMaterialCount(), Find(fromBinary, name)->GetMaterialCount()) << name;
    }
    ASSERT_NE(Find(fromBinary, "Body")->GetMesh()->GetSkin(), nullptr);
    EXPECT_EQ(Find(fromBinary, "Body")->GetMesh()->GetSkin()->clusters.size(), 2u);
    EXPECT_EQ(fromBinary.GetTakeCount(), 2);
    int value = 0;
    EXPECT_TRUE(Find(fromBinary, "Box")->GetPropertyInt("MaxSubdivs", &value));
    EXPECT_EQ(value, 4);
}

// An editor may save the text with a byte-order mark before it: the file reads as without.
TEST(FbxLayerFiles, AByteOrderMarkBeforeTheTextIsSkipped)
{
    const std::string text = fixtures::SmallSceneText();
    fbxio::Scene plain, marked;
    std::string error;
    ASSERT_TRUE(Load(text, &plain));
    ASSERT_TRUE(Load("\xEF\xBB\xBF" + text, &marked, &error)) << error;
    EXPECT_EQ(marked.GetNodeCount(), plain.GetNodeCount());
    EXPECT_EQ(marked.GetTakeCount(), plain.GetTakeCount());
}

// Text edits of a good file that break it in one way each.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return "";
    return text.replace(at, from.size(), to);
}

TEST(FbxLayerFiles, BrokenFilesFailWithAReason)
{
    const std::string good = fbx::FbxWriter().Write(fixtures::BoxScene("Box"));
    const std::string skinned = fixtures::SmallSceneText();
    const std::string binary = fixtures::ToBinary(good);
    std::string deep = good;
    // A hundred nested blocks after the good content, deeper than the reader accepts.
    for (int i = 0; i < 100; ++i)
        deep += "X: {";
    for (int i = 0; i < 100; ++i)
        deep += "}";
    fbx::Scene timeProperty = fixtures::BoxScene("Box", {{"When", "KTime", "Time", "A+U", "0"}});
    fbx::Scene colourProperty = fixtures::BoxScene("Box", {{"Tint", "ColorAndAlpha", "", "A+U", "1,0,0,1"}});
    // Changes one object-to-object connection so that an object is connected to itself.
    const std::string cycle = Replace(good, "\"OO\",1000001,1000000", "\"OO\",1000000,1000000");
    struct Case
    {
        const char* what;
        std::string bytes;
        // False means InitializeFromMemory refuses the bytes and its error string must hold the
        // message; true means the failure, if any, comes from Import.
        bool initializes; // the file passes the check; the failure comes with the import
        const char* message;
    } cases[] = {
        {"empty", "", false, "Unrecognised file format"},
        {"not FBX", "hello world", false, "Unrecognised file format"},
        {"old version", Replace(good, "FBXVersion: 7400", "FBXVersion: 6100"), false, "old format version"},
        {"truncated text", good.substr(0, good.size() / 2), false, "file ends inside a block"},
        {"truncated binary", binary.substr(0, binary.size() / 2), false, "Corrupt file"},
        {"binary header only", binary.substr(0, 27), false, "Corrupt file"},
        {"nesting too deep", deep, false, "nested too deeply"},
        {"connection cycle", cycle, false, "objects connected in a cycle"},
        {"connection cycle, binary", fixtures::ToBinary(cycle), false, "objects connected in a cycle"},
        {"huge array", Replace(good, "Vertices: *", "Vertices: *999999999999"), false, "more values"},
        {"NaN transform",
         Replace(good, "\"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0",
                 "\"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",nan,0,0"),
         true, ""},
        {"infinite transform",
         Replace(good, "\"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0",
                 "\"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1e400,0,0"),
         true, "not finite"},
        {"huge transform",
         Replace(good, "\"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,1,1",
                 "\"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1e300,1,1"),
         true, "not finite or too large"},
        {"zero unit",
         Replace(good, "\"UnitScaleFactor\", \"double\", \"Number\", \"\",1",
                 "\"UnitScaleFactor\", \"double\", \"Number\", \"\",0"),
         true, "UnitScaleFactor"},
        {"time property", fbx::FbxWriter().Write(timeProperty), true, "assertion"},
        {"colour property", fbx::FbxWriter().Write(colourProperty), true, "assertion"},
        {"weight of a missing vertex",
         Replace(skinned, "Indexes: *4 {\n\t\t\ta: 0,1,2,3", "Indexes: *4 {\n\t\t\ta: 0,1,2,99"), true, ""},
    };
    for (const Case& c : cases)
    {
        // The "empty" case has empty bytes on purpose; any other empty case is an edit that found
        // nothing to replace.
        if (c.bytes.empty() && std::string(c.what) != "empty")
        {
            ADD_FAILURE() << c.what << ": the fixture edit did not apply";
            continue;
        }
        fbxio::Importer importer;
        fbxio::Scene scene;
        const bool initialized = importer.InitializeFromMemory(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(initialized, c.initializes) << c.what << ": " << importer.GetLastErrorString();
        if (initialized)
        {
            const bool imported = importer.Import(&scene);
            // An empty message means only that reading must not crash; whether Import succeeds is
            // not checked.
            if (*c.message == '\0')
                continue; // whether these import is the reader's call; they must not crash
            EXPECT_FALSE(imported) << c.what;
        }
        // Reached for refusals from either step; the message only has to appear somewhere in the
        // error string.
        EXPECT_NE(importer.GetLastErrorString().find(c.message), std::string::npos)
            << c.what << ": " << importer.GetLastErrorString();
    }
}

TEST(FbxLayerFiles, MissingFileAndVersions)
{
    fbxio::Importer importer;
    EXPECT_FALSE(importer.Initialize("no/such/file.FBX"));
    EXPECT_EQ(importer.GetLastErrorCode(), fbxio::kFileNotReadable);
    EXPECT_NE(importer.GetLastErrorString().find("no/such/file.FBX"), std::string::npos);

    const std::string old =
        Replace(fbx::FbxWriter().Write(fixtures::BoxScene("Box")), "FBXVersion: 7400", "FBXVersion: 6100");
    EXPECT_FALSE(importer.InitializeFromMemory(old.data(), old.size()));
    EXPECT_EQ(importer.GetLastErrorCode(), fbxio::kVersionTooOld);
    // The version is read even from a file that is refused: 6100 gives major 6 and minor 1.
    EXPECT_EQ(importer.GetFileVersion().major, 6);
    EXPECT_EQ(importer.GetFileVersion().minor, 1);
    EXPECT_EQ(fbxio::Importer::GetSdkVersion().major, 7);
    EXPECT_EQ(fbxio::Importer::GetSdkVersion().minor, 7);

    // Up to the reader's newest version a file reads; after it the file is refused as too new,
    // with its version still known.
    const std::string good = fbx::FbxWriter().Write(fixtures::BoxScene("Box"));
    for (const auto& [version, reads] :
         std::vector<std::pair<std::string, bool>>{{"7500", true}, {"7700", true}, {"7800", false}})
    {
        const std::string file = Replace(good, "FBXVersion: 7400", "FBXVersion: " + version);
        fbxio::Scene scene;
        // The same importer is used again on each pass, so each InitializeFromMemory must replace
        // the version and error left by the one before.
        EXPECT_EQ(importer.InitializeFromMemory(file.data(), file.size()), reads) << version;
        // The second digit of the version string is the minor version: "7800" gives '8' - '0' = 8.
        EXPECT_EQ(importer.GetFileVersion().minor, version[1] - '0');
        if (reads)
        {
            EXPECT_TRUE(importer.Import(&scene)) << version << ": " << importer.GetLastErrorString();
            continue;
        }
        EXPECT_EQ(importer.GetLastErrorCode(), fbxio::kVersionTooNew);
        EXPECT_EQ(importer.GetLastErrorString(), "File version is not supported yet");
    }
}

// The take report needs the file read before the options are set, so an option set after
// Initialize must still change what Import delivers. (The reader honours the material and the
// skin-weight switches; it reads animations and textures whatever their switches say.)
TEST(FbxLayerFiles, OptionsSetAfterInitializeDecideTheImport)
{
    const std::string text = fixtures::SmallSceneText();
    struct Case
    {
        const char* option;
        bool value;
        bool materials, skin;
    } cases[] = {
        {nullptr, true, true, true},
        {"Import|AdvOptGrp|FileFormat|Fbx|Material", false, false, true},
        {"Import|AdvOptGrp|FileFormat|Fbx|Material", true, true, true},
        {"Import|AdvOptGrp|FileFormat|Fbx|Link", false, true, false},
        {"Import|AdvOptGrp|FileFormat|Fbx|Shape", false, true, true}, // no switch of its own
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.option ? c.option : "no option") << " " << c.value);
        fbxio::Importer importer;
        ASSERT_TRUE(importer.InitializeFromMemory(text.data(), text.size()));
        // Before Import the count is the file's one take, without the default take the scene adds
        // later.
        EXPECT_EQ(importer.GetTakeCount(), 1);
        if (c.option)
            importer.SetOption(c.option, c.value);
        fbxio::Scene scene;
        ASSERT_TRUE(importer.Import(&scene)) << importer.GetLastErrorString();
        const fbxio::Node* box = Find(scene, "Box");
        const fbxio::Node* body = Find(scene, "Body");
        ASSERT_TRUE(box && body && body->GetMesh());
        // The Box has two materials when they are read and none otherwise, so its count equals 2
        // exactly when materials are on.
        EXPECT_EQ(box->GetMaterialCount() == 2, c.materials) << box->GetMaterialCount();
        EXPECT_EQ(body->GetMesh()->GetSkin() != nullptr, c.skin);
    }
}

} // namespace
