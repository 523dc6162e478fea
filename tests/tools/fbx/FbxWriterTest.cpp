// The FBX writer's output read back through Assimp: every feature a scene file carries comes back
// with the values written (names and order, typed user properties, meshes and material ids,
// textures, skin weights, bind matrices, animation key times, global settings).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "tests/scene/import/ImportFixtures.h"
#include "tests/tools/scenes/AssimpScene.h"
#include "tools/fbx/FbxWriter.h"

namespace
{

// A fixture with every feature: a group with a two-material box, a skinned strip on a two-bone
// skeleton with an animation stack, and a quad.
fbx::Scene FixtureScene()
{
    // AddMaterial hands out the ids in call order. The box takes both stone and shiny, and the
    // strip takes stone only.
    fbx::Scene scene;
    fbx::Material stone;
    stone.name = "Stone";
    stone.diffuse = {0.4, 0.5, 0.6};
    stone.diffuseTexture = "stone.png";
    stone.normalMap = "stone_n.png";
    fbx::Material shiny;
    shiny.name = "Shiny";
    shiny.shadingModel = "phong";
    shiny.specular = {1, 1, 1};
    shiny.shininess = 20;
    shiny.diffuseTexture = "shiny.png";
    const int stoneId = scene.AddMaterial(stone), shinyId = scene.AddMaterial(shiny);

    // The seven user properties cover bool, int, double and string values, and
    // UserPropertiesKeepTheirTypes looks each one up on the Box node by key.
    fixtures::AddGroupedBox(scene, {stoneId, shinyId},
                            {fbx::Property::Bool("NoShadowCaster", true), fbx::Property::Bool("SHLightingCaster", true),
                             fbx::Property::Int("MaxSubdivs", 16), fbx::Property::Int("NumSpheres", 4),
                             fbx::Property::Bool("SHLightingReceiver", true), fbx::Property::Double("Weight", 2.5),
                             fbx::Property::String("Note", "hello")});

    const fixtures::SkinnedStrip strip = fixtures::AddSkinnedStrip(scene, stoneId);

    fbx::AnimationStack stack;
    stack.name = "Flight";
    stack.startFrame = 0;
    stack.stopFrame = 60;
    // Curve c has keys at frames 0, 15 and 30 with values 5+c, 6+c and 7+c. The y curve is c = 1,
    // so AnimationKeyTimes expects 5 + 1 + k at key k.
    for (int c = 0; c < 3; ++c)
        stack.curves.push_back({strip.root, fbx::Channel::Translation, c, {0, 15, 30}, {5.0 + c, 6.0 + c, 7.0 + c}});
    // The wing turns about z (component 2) through 0, 50, -50 and 0 at frames 0, 3, 6 and 9, so it
    // ends where it starts.
    stack.curves.push_back({strip.wing, fbx::Channel::Rotation, 2, {0, 3, 6, 9}, {0, 50, -50, 0}});
    scene.stacks.push_back(stack);

    // NodesAndGlobalSettings expects the root's children as Group, Body, Root, Quad, the order of
    // the calls above.
    fixtures::AddQuad(scene);
    return scene;
}

// Searches the node's metadata keys one by one. It returns null when the node has no metadata or
// lacks the key, so tests can also check that a property is absent.
const aiMetadataEntry* Meta(const aiNode* node, const char* key)
{
    if (!node->mMetaData)
        return nullptr;
    for (unsigned i = 0; i < node->mMetaData->mNumProperties; ++i)
        if (node->mMetaData->mKeys[i] == aiString(key))
            return &node->mMetaData->mValues[i];
    return nullptr;
}

class FbxWriterRoundTrip : public testing::Test
{
protected:
    // The scene is written and imported once for the whole suite, and every TEST_F shares it
    // through these statics. They are created here and deleted in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        text_ = new std::string(fbx::FbxWriter().Write(FixtureScene()));
        imported_ = new AssimpScene(AssimpScene::FromText(*text_));
    }
    static void TearDownTestSuite()
    {
        delete imported_;
        delete text_;
    }
    static std::string* text_;
    static AssimpScene* imported_;
};

std::string* FbxWriterRoundTrip::text_ = nullptr;
AssimpScene* FbxWriterRoundTrip::imported_ = nullptr;

TEST_F(FbxWriterRoundTrip, NodesAndGlobalSettings)
{
    // Each test first checks the import, since a failed read leaves no scene and Error() holds the
    // importer's message.
    ASSERT_TRUE(imported_->Ok()) << imported_->Error();
    const aiScene* s = imported_->Scene();
    const aiNode* root = s->mRootNode;
    ASSERT_EQ(root->mNumChildren, 4u);
    const char* expected[] = {"Group", "Body", "Root", "Quad"};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_STREQ(root->mChildren[i]->mName.C_Str(), expected[i]);
    ASSERT_EQ(root->mChildren[0]->mNumChildren, 1u);
    EXPECT_STREQ(root->mChildren[0]->mChildren[0]->mName.C_Str(), "Box");
    EXPECT_STREQ(imported_->FindNode("Wing")->mParent->mName.C_Str(), "Root");

    // Box: group (100,0,0) then local T(1,2,3)*RotY(90): local x goes to -z.
    const aiMatrix4x4 world = GlobalTransform(imported_->FindNode("Box"));
    // Tracing the point: (1,0,0) turns into (0,0,-1) under RotY(90), the local translation makes
    // it (1,2,2), and the group adds 100 in x, giving (101,2,2).
    const aiVector3D p = world * aiVector3D(1, 0, 0);
    EXPECT_NEAR(p.x, 101, 1e-4);
    EXPECT_NEAR(p.y, 2, 1e-4);
    EXPECT_NEAR(p.z, 2, 1e-4);

    // The global settings come back as scene metadata. Only UpAxis is asserted to be present; a
    // missing key leaves its variable at 0, and the EXPECT below it then fails.
    int32_t up = 0, front = 0, coord = 0, frameRate = 0;
    float unit = 0;
    ASSERT_TRUE(s->mMetaData->Get("UpAxis", up));
    s->mMetaData->Get("FrontAxis", front);
    s->mMetaData->Get("CoordAxis", coord);
    s->mMetaData->Get("UnitScaleFactor", unit);
    s->mMetaData->Get("FrameRate", frameRate);
    // Axis numbers count 0 as x, 1 as y and 2 as z, so y is up, z is front and x is the coordinate
    // axis.
    EXPECT_EQ(up, 1);
    EXPECT_EQ(front, 2);
    EXPECT_EQ(coord, 0);
    EXPECT_EQ(unit, 1.0f);
    EXPECT_EQ(frameRate, 6);
}

TEST_F(FbxWriterRoundTrip, UserPropertiesKeepTheirTypes)
{
    ASSERT_TRUE(imported_->Ok()) << imported_->Error();
    const aiNode* box = imported_->FindNode("Box");
    struct Case
    {
        const char* key;
        aiMetadataType type;
        double value;
    };
    // The double Weight is expected back as AI_FLOAT. The exact comparison with 2.5 still holds
    // because 2.5 is exact in float.
    const Case cases[] = {{"NoShadowCaster", AI_BOOL, 1},     {"SHLightingCaster", AI_BOOL, 1},
                          {"SHLightingReceiver", AI_BOOL, 1}, {"MaxSubdivs", AI_INT32, 16},
                          {"NumSpheres", AI_INT32, 4},        {"Weight", AI_FLOAT, 2.5}};
    for (const Case& c : cases)
    {
        const aiMetadataEntry* e = Meta(box, c.key);
        ASSERT_NE(e, nullptr) << c.key;
        EXPECT_EQ(e->mType, c.type) << c.key;
        // The data pointer is cast by the type just checked, then widened to double so that one
        // comparison serves bool, int and float.
        double v = c.type == AI_BOOL    ? *static_cast<bool*>(e->mData)
                   : c.type == AI_INT32 ? *static_cast<int32_t*>(e->mData)
                                        : *static_cast<float*>(e->mData);
        EXPECT_EQ(v, c.value) << c.key;
    }
    const aiMetadataEntry* note = Meta(box, "Note");
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(static_cast<aiString*>(note->mData)->C_Str(), "hello");
    // Body was given no user properties, so it must not carry any of the box's keys.
    EXPECT_EQ(Meta(imported_->FindNode("Body"), "NoShadowCaster"), nullptr);
}

TEST_F(FbxWriterRoundTrip, MeshesMaterialsAndTextures)
{
    ASSERT_TRUE(imported_->Ok()) << imported_->Error();
    const aiScene* s = imported_->Scene();
    const aiNode* box = imported_->FindNode("Box");
    // Two materials: Assimp splits the node into one mesh per material, first-used first.
    ASSERT_EQ(box->mNumMeshes, 2u);
    // The 12 triangles split into 10 on the first mesh and 2 on the second, so five box faces use
    // stone and one uses shiny.
    EXPECT_EQ(imported_->TriangleCount(box), 12u);
    const aiMesh* sides = s->mMeshes[box->mMeshes[0]];
    const aiMesh* top = s->mMeshes[box->mMeshes[1]];
    EXPECT_EQ(sides->mNumFaces, 10u);
    EXPECT_EQ(top->mNumFaces, 2u);
    EXPECT_EQ(imported_->DiffuseTexture(sides->mMaterialIndex), "stone.png");
    EXPECT_EQ(imported_->DiffuseTexture(top->mMaterialIndex), "shiny.png");
    aiString normalMap;
    // The normal map has no standard Assimp key, so it is read through the raw FBX property path.
    // Only the file name is searched for, since the stored path may be longer.
    ASSERT_EQ(s->mMaterials[sides->mMaterialIndex]->Get("$raw.NormalMap|file", aiTextureType_UNKNOWN, 0, normalMap),
              AI_SUCCESS);
    EXPECT_NE(std::string(normalMap.C_Str()).find("stone_n.png"), std::string::npos);

    int shading = 0;
    // Stone sets no shading model and must come back without a shading key, while shiny's phong
    // must come back as aiShadingMode_Phong.
    EXPECT_NE(s->mMaterials[sides->mMaterialIndex]->Get(AI_MATKEY_SHADING_MODEL, shading), AI_SUCCESS)
        << "a lambert material carries no shading key";
    ASSERT_EQ(s->mMaterials[top->mMaterialIndex]->Get(AI_MATKEY_SHADING_MODEL, shading), AI_SUCCESS);
    EXPECT_EQ(shading, aiShadingMode_Phong);
    aiColor3D diffuse;
    s->mMaterials[sides->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse.g, 0.5f);

    // Per-corner normals and UVs survive; the closed box stays closed after the split.
    ASSERT_TRUE(sides->HasNormals() && sides->HasTextureCoords(0));
    // The first corner of the stone mesh has the normal -x, which ties the normal order to the
    // fixture's box.
    EXPECT_EQ(sides->mNormals[0], aiVector3D(-1, 0, 0));
    EXPECT_TRUE(IsClosedSurface(imported_->WorldTriangles(box)));

    const aiNode* quad = imported_->FindNode("Quad");
    ASSERT_EQ(quad->mNumMeshes, 1u);
    // The quad keeps its four-index face because AssimpScene imports with no post-processing
    // flags, so nothing is triangulated.
    EXPECT_EQ(s->mMeshes[quad->mMeshes[0]]->mFaces[0].mNumIndices, 4u);
}

TEST_F(FbxWriterRoundTrip, SkinWeightsAndBindMatrices)
{
    ASSERT_TRUE(imported_->Ok()) << imported_->Error();
    const aiScene* s = imported_->Scene();
    const aiNode* body = imported_->FindNode("Body");
    ASSERT_EQ(body->mNumMeshes, 1u);
    const aiMesh* mesh = s->mMeshes[body->mMeshes[0]];
    ASSERT_EQ(mesh->mNumBones, 2u);
    EXPECT_STREQ(mesh->mBones[0]->mName.C_Str(), "Root");
    EXPECT_STREQ(mesh->mBones[1]->mName.C_Str(), "Wing");
    // The offset matrix is the cluster's Transform (translation -5,-1,0 for the wing).
    EXPECT_FLOAT_EQ(mesh->mBones[1]->mOffsetMatrix.a4, -5.0f);
    EXPECT_FLOAT_EQ(mesh->mBones[1]->mOffsetMatrix.b4, -1.0f);

    // The weights are summed per vertex over both bones, and each vertex must total 1 within 1e-6.
    // A vertex that no cluster covers sums to 0 and fails.
    std::vector<double> sum(mesh->mNumVertices, 0.0);
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
        for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w)
            sum[mesh->mBones[b]->mWeights[w].mVertexId] += mesh->mBones[b]->mWeights[w].mWeight;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
        EXPECT_NEAR(sum[v], 1.0, 1e-6) << "vertex " << v;
}

TEST_F(FbxWriterRoundTrip, AnimationKeyTimes)
{
    ASSERT_TRUE(imported_->Ok()) << imported_->Error();
    const aiScene* s = imported_->Scene();
    ASSERT_EQ(s->mNumAnimations, 1u);
    const aiAnimation* anim = s->mAnimations[0];
    EXPECT_STREQ(anim->mName.C_Str(), "Flight");
    // Key times are in ticks. Dividing by ticks per second and multiplying by 30 turns them back
    // into frames, so the rate must be positive first.
    ASSERT_GT(anim->mTicksPerSecond, 0.0);
    std::map<std::string, const aiNodeAnim*> channels;
    for (unsigned i = 0; i < anim->mNumChannels; ++i)
        channels[anim->mChannels[i]->mNodeName.C_Str()] = anim->mChannels[i];
    ASSERT_TRUE(channels.count("Root") && channels.count("Wing"));

    const aiNodeAnim* root = channels["Root"];
    ASSERT_EQ(root->mNumPositionKeys, 3u);
    const double frames[] = {0, 15, 30};
    for (unsigned k = 0; k < 3; ++k)
    {
        // For k = 1, the key must land on frame 15 and carry y = 7.
        EXPECT_NEAR(root->mPositionKeys[k].mTime / anim->mTicksPerSecond * 30.0, frames[k], 1e-6);
        EXPECT_FLOAT_EQ(root->mPositionKeys[k].mValue.y, 1.0f + 5.0f + k);
    }
    const aiNodeAnim* wing = channels["Wing"];
    ASSERT_EQ(wing->mNumRotationKeys, 4u);
    EXPECT_NEAR(wing->mRotationKeys[3].mTime / anim->mTicksPerSecond * 30.0, 9.0, 1e-6);
    // 50 degrees about z at frame 3.
    const aiQuaternion q = wing->mRotationKeys[1].mValue;
    // A rotation by angle a about z alone gives q = (w = cos(a/2), z = sin(a/2)), so 2*atan2(z, w)
    // recovers a in radians before the conversion to degrees.
    EXPECT_NEAR(2.0 * std::atan2(q.z, q.w) * 180.0 / M_PI, 50.0, 1e-3);
}

TEST(FbxWriter, IsDeterministicAndRejectsInconsistentScenes)
{
    const fbx::Scene good = FixtureScene();
    // Two writes of the same scene must produce identical text.
    EXPECT_EQ(fbx::FbxWriter().Write(good), fbx::FbxWriter().Write(good));

    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since every spoiler below is a lambda without
        // captures.
        void (*spoil)(fbx::Scene&);
    };
    const Case cases[] = {
        {"corner index",
         [](fbx::Scene& s) {
             // Index 99 is expected to lie outside the first mesh's points.
             s.meshes[0].indices[0] = 99;
         }},
        {"normal count",
         [](fbx::Scene& s) {
             s.meshes[0].normals.pop_back();
         }},
        {"uv count",
         [](fbx::Scene& s) {
             s.meshes[0].uvSets[0].values.pop_back();
         }},
        {"material id count",
         [](fbx::Scene& s) {
             s.meshes[0].materialIds.pop_back();
         }},
        {"non-finite point",
         [](fbx::Scene& s) {
             s.meshes[0].points[0].x = NAN;
         }},
        {"parent order",
         [](fbx::Scene& s) {
             // Node 0 names node 1, which comes after it, as its parent; the case expects the
             // writer to reject a parent listed after its child.
             s.nodes[0].parent = 1;
         }},
        {"missing material",
         [](fbx::Scene& s) {
             s.nodes[1].materials.push_back(7);
         }},
        {"cluster lengths",
         [](fbx::Scene& s) {
             s.skins[0].clusters[0].weights.pop_back();
         }},
        {"curve lengths",
         [](fbx::Scene& s) {
             s.stacks[0].curves[0].values.pop_back();
         }},
        {"quote in a name",
         [](fbx::Scene& s) {
             // A name or texture path that holds a quote or a line break is expected to throw
             // instead of being written.
             s.nodes[0].name = "a\"b";
         }},
        {"line break in a texture",
         [](fbx::Scene& s) {
             s.materials[0].diffuseTexture = "a\nb.png";
         }},
    };
    for (const Case& c : cases)
    {
        // Each case spoils its own copy of the good scene, so the damage does not pile up and each
        // case hits only the check it names.
        fbx::Scene bad = good;
        c.spoil(bad);
        EXPECT_THROW(fbx::FbxWriter().Write(bad), std::invalid_argument) << c.what;
    }
}

} // namespace
