// Scene import on llvmpipe: a small scene written in code loads into the models, materials,
// skeleton and animation it describes and draws where it is placed; the show's three scenes
// load with the node and triangle counts their generator has; mesh-level faults skip a node
// or fail the load with their message.
#include "ImportFixtures.h"
#include "tests/core/effect/EffectFixture.h"
#include "tests/scene/import/FlameStub.h"

#include "core/CoreExc.h"
#include "core/math/CoreCamera.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/Texture.h"
#include "lighting/SphereRepresentation.h"
#include "platform/fbx/Scene.h"
#include "scene/MaterialColor.h"
#include "scene/MaterialTexture.h"
#include "scene/SceneGraph.h"
#include "scene/SkinnedModel.h"
#include "scene/import/SceneGraphLoader.h"
#include "tools/fbx/FbxWriter.h"
#include "tools/scenes/ShowScenes.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace
{

namespace fs = std::filesystem;

// Walks the models depth first, visiting each parent before its children. It recurses through
// GetChildren, so nested models such as Lid under Box are reached too.
void ForEachModel(const std::vector<Model*>& models, const std::function<void(Model*)>& visit)
{
    for (Model* m : models)
    {
        visit(m);
        ForEachModel(m->GetChildren(), visit);
    }
}

// The render target is 96 by 72. This size sets the viewport, the camera's aspect ratio and the
// texel indexing in the draw test.
constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 72;

// Builds on EffectFixture's device and log capture (m_log). It adds a per-test scratch folder, a
// sphere cache inside that folder, and a loader that is initialised with the flame stub before
// each test.
class SceneImportGpuTest : public EffectFixture
{
protected:
    // The sphere wedge table is built once per suite, after the effect fixture's setup.
    // TearDownTestSuite frees it again in reverse order.
    static void SetUpTestSuite()
    {
        EffectFixture::SetUpTestSuite();
        SphereRepresentation::BuildWedgeTable();
    }
    static void TearDownTestSuite()
    {
        SphereRepresentation::FreeWedgeTable();
        EffectFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        EffectFixture::SetUp();
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        Texture::TextureFolder = VESK_SHOW_DIR "/textures/";
        // The folder name carries the process id. The sphere cache lives inside it, so every test
        // starts with an empty cache; the check that Box.sph gets written depends on this.
        m_folder = fs::temp_directory_path() / ("vesk_import_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        ModelParser::SphereCacheFolder = (m_folder / "spherecache").string() + "/";
        // Init and the flame factory must be set before any Load. A loader without Init reads
        // nothing.
        m_loader.Init();
        m_loader.SetFlameFactory(importtest::MakeFlameStub);
    }
    void TearDown() override
    {
        // The graph is released first, while the fixture's device still exists. The folder is
        // removed next, and the device is torn down last.
        m_graph.reset();
        fs::remove_all(m_folder);
        EffectFixture::TearDown();
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = m_folder / name;
        // std::ofstream truncates by default, so writing the same name again replaces the file.
        // The texture loop reuses "tex.fbx" in this way.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Loads a file into a new graph; failures in the test body show the log.
    SceneGraph* Load(const std::string& path)
    {
        try
        {
            // Null as the third argument asks Load for a new graph. The caller owns the graph it
            // returns.
            return m_loader.Load(path.c_str(), nullptr, nullptr);
        }
        catch (const CoreExc& e)
        {
            // A thrown CoreExc becomes a test failure that carries the captured log, and the
            // caller gets null.
            ADD_FAILURE() << e.what() << "\n" << m_log;
            return nullptr;
        }
    }

    // The text must end a logged line, because the newline is part of the search. A fragment from
    // the middle of a line does not count.
    bool Logged(const std::string& line) const { return m_log.find(line + "\n") != std::string::npos; }

    // This initialiser runs when the fixture is constructed, which is after SetUpTestSuite, so
    // Core::Instance already exists.
    SceneGraphLoader m_loader{Core::Instance};
    std::unique_ptr<SceneGraph> m_graph;
    fs::path m_folder;
};

TEST_F(SceneImportGpuTest, SmallSceneBecomesItsModels)
{
    m_graph.reset(Load(Write("small.fbx", fixtures::SmallSceneText())));
    ASSERT_TRUE(m_graph) << m_log;

    // Group is no mesh: Box and flame01 go to the top; Lid nests under Box; Quad is skipped.
    std::vector<std::string> top;
    for (Model* m : m_graph->GetModels())
        top.push_back(m->GetName());
    // Body is also a top-level model. The order follows the nodes' order in the file.
    EXPECT_EQ(top, (std::vector<std::string>{"Box", "flame01", "Body"}));
    EXPECT_TRUE(Logged("Core Information: Mesh is not a TriangleMesh!"));
    EXPECT_TRUE(Logged("Core Information: Error loading mesh."));
    for (const char* line : {"Static model created: Box", "Static model created: Lid", "Skinned model created: Body",
                             "Importing scene...", "Convert Nurbs and Patches", "    Number of takes: 1",
                             "         Name: \"Flight\"", "FBX version number for this FBX SDK is 7.7.0"})
        EXPECT_TRUE(Logged(std::string("Core Information: ") + line)) << line;

    auto* box = dynamic_cast<StaticModel*>(m_graph->GetModel("Box"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetChildren().size(), 1u);
    EXPECT_EQ(box->GetChildren()[0], m_graph->GetModel("Lid"));
    // Textured layout, two textured materials: the stone sides first, the top (two triangles).
    EXPECT_EQ(box->GetStride(), 60);
    // 36 indices make 12 triangles. The range ends split them per material: indices 0 to 29 (10
    // triangles) use the stone material, and 30 to 35 (6 indices, 2 triangles) use the top.
    EXPECT_EQ(box->GetIndexCount(), 36);
    EXPECT_EQ(box->GetRangeEnds(), (std::vector<int>{30, 36}));
    ASSERT_EQ(box->GetMaterials().size(), 2u);
    auto* stone = dynamic_cast<MaterialTexture*>(box->GetMaterials()[0].get());
    ASSERT_NE(stone, nullptr);
    EXPECT_NE(stone->GetNormalMap(), nullptr);
    // Box is a receiver: its Phong material takes the Lambert path.
    for (const auto& m : box->GetMaterials())
        EXPECT_EQ(m->GetProperty()->Lighting, LightingModel::SHDiffuse);
    EXPECT_TRUE(box->CastsShadow());
    // Caster: NumSpheres 2.7 reads as 2, MaxSubdivs 4 is raised to 10; the cache file is written.
    ASSERT_NE(box->GetSphereRepresentation(), nullptr);
    EXPECT_EQ(box->GetSphereRepresentation()->GetCount(), 2);
    EXPECT_EQ(box->GetSphereRepresentation()->GetMaxSubdivs(), 10);
    // The cache file is named after the node and written into SphereCacheFolder.
    EXPECT_TRUE(fs::exists(m_folder / "spherecache" / "Box.sph"));
    // local = global: (100, 0, 0) + T(1, 2, 3) after a quarter turn about +y.
    const Matrix& local = box->GetLocalMatrix();
    // The translation sits in row 3: 100 + 1 = 101 on x and 3 on z. Row 0 is the rotated x axis,
    // which a quarter turn about +y sends to -z, hence -1 in column 2.
    EXPECT_NEAR(local(3, 0), 101.0f, 1e-4f);
    EXPECT_NEAR(local(3, 2), 3.0f, 1e-4f);
    EXPECT_NEAR(local(0, 2), -1.0f, 1e-5f);

    auto* lid = dynamic_cast<StaticModel*>(m_graph->GetModel("Lid"));
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->GetStride(), 52);
    EXPECT_EQ(lid->GetVertexCount(), 8);
    ASSERT_EQ(lid->GetMaterials().size(), 1u);
    EXPECT_NE(dynamic_cast<MaterialColor*>(lid->GetMaterials()[0].get()), nullptr);
    // The colour material keeps the fixture's diffuse green of 0.4.
    EXPECT_NEAR(lid->GetMaterials()[0]->GetProperty()->DiffuseColor.y, 0.4f, 1e-6f);

    Model* flame = m_graph->GetModel("flame01");
    ASSERT_NE(flame, nullptr);
    // The flame's placement is checked on its parent matrix, not on its local matrix.
    EXPECT_NEAR(flame->GetParentMatrix()(3, 0), 107.0f, 1e-4f);
    EXPECT_NEAR(flame->GetParentMatrix()(3, 2), 9.0f, 1e-4f);

    auto* body = dynamic_cast<SkinnedModel*>(m_graph->GetModel("Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->CastsShadow()); // "NoShadowCaster" counts by presence, even when false
    ASSERT_NE(body->GetRootBone(), nullptr);
    EXPECT_EQ(body->GetRootBone()->FirstChild->Name, "Wing");
    ASSERT_EQ(body->GetAnimations().size(), 1u);
    const Animation& flight = *body->GetAnimations()[0];
    EXPECT_EQ(body->GetCurrentAnimation(), &flight);
    EXPECT_EQ(flight.GetName(), "Flight");
    EXPECT_EQ(flight.GetFramesPerSecond(), 30u);
    // Rows at the union of the bones' key frames; each key the bone's global transform.
    ASSERT_EQ(flight.GetKeyCount(), 5u);
    // These are the union of the key frames of both bones, in ascending order, one row each.
    const unsigned frames[] = {0, 10, 15, 20, 30};
    for (unsigned row = 0; row < 5; ++row)
    {
        EXPECT_EQ(flight.Frame(row), frames[row]);
        const AnimationKey& root = flight.Key(row, 0);
        const AnimationKey& wing = flight.Key(row, 1);
        // Root x rises by 1/15 per frame, from 5 at frame 0 to 6 at frame 15 and 7 at frame 30.
        // For example, frame 10 gives 5 + 10/15 ≈ 5.667 and frame 20 gives 6 + 5/15 ≈ 6.333.
        EXPECT_NEAR(root.Translation[0],
                    frames[row] <= 15 ? 5.0f + frames[row] / 15.0f : 6.0f + (frames[row] - 15) / 15.0f, 1e-4f);
        // The keys hold global transforms, so the wing sits one unit above the root in y at every
        // row.
        EXPECT_NEAR(wing.Translation[1], root.Translation[1] + 1.0f, 1e-4f);
    }
    // Frame 10: the wing turned 50 degrees about +z: quaternion (0, 0, sin 25, cos 25).
    EXPECT_NEAR(std::fabs(flight.Key(1, 1).Rotation.z), std::sin(25.0 * M_PI / 180.0), 1e-4);
    EXPECT_NEAR(std::fabs(flight.Key(1, 1).Rotation.w), std::cos(25.0 * M_PI / 180.0), 1e-4);
}

TEST_F(SceneImportGpuTest, ImportedBoxDrawsWhereItIsPlaced)
{
    // A red box, 2 units wide, placed by its node at (0, 0, 10); the camera looks down +z.
    fbx::Scene s = fixtures::BoxScene("Red");
    fbx::Material red;
    red.name = "Red";
    red.diffuse = {1, 0, 0};
    red.ambient = {1, 0, 0};
    s.materials = {red};
    s.nodes[0].materials = {0};
    s.nodes[0].translation = {0, 0, 10};
    m_graph.reset(Load(Write("red.fbx", fbx::FbxWriter().Write(s))));
    ASSERT_TRUE(m_graph) << m_log;
    Target target;
    MakeTarget(&target, kWidth, kHeight);
    CoreTexture2D* depth = nullptr;
    gpu::DepthStencilView* depthView = nullptr;
    // A 32-bit float depth buffer, so the box's near faces hide its far ones.
    ASSERT_EQ(Core::Instance->CreateTexture2D(nullptr, kWidth, kHeight, 1, 1, gpu::Format::D32_FLOAT, 0, 0,
                                              gpu::Usage::Default, gpu::Bind::DepthStencil, 1, 0, &depth),
              0);
    ASSERT_EQ(Device()->CreateDepthStencilView(depth->m_texture, nullptr, &depthView), gpu::kOk);
    // The render target and depth view are pushed and then applied together. They are popped in
    // reverse order, but only after the readback.
    Core::Instance->PushRenderTarget(target.rtv);
    Core::Instance->PushDepthStencil(depthView);
    Core::Instance->ApplyRenderTargets();
    const gpu::Viewport vp{0, 0, float(kWidth), float(kHeight), 0, 1};
    Device()->RSSetViewports(1, &vp);
    // The graph is resized to the target before Render.
    m_graph->Resize(kWidth, kHeight);
    m_graph->SetIndoor(1);
    m_graph->AddLight(Vec3(0, 0, 1), Vec3(1, 1, 1));
    CoreCamera camera;
    // The near plane is 1 and the far plane is 50, so the box's faces at z 9 to 11 lie well inside
    // the depth range.
    camera.SetPerspective(1.0f, float(kWidth) / kHeight, 1.0f, 50.0f);
    camera.LookAt(Vec3(0, 0, 0), Vec3(0, 0, 10), Vec3(0, 1, 0));
    const float black[4] = {0, 0, 0, 0};
    Device()->ClearRenderTargetView(target.rtv, black);
    Device()->ClearDepthStencilView(depthView, gpu::ClearFlag::Depth, 1.0f, 0);
    m_graph->Render(&camera, nullptr, 0.0f, 0.0f, nullptr);
    // Read back while the target is still bound, before the pops and releases.
    const std::vector<float> texels = ReadFloats(target.texture);
    Core::Instance->PopDepthStencil();
    Core::Instance->PopRenderTarget();
    gpu::SafeRelease(depthView);
    depth->Release();
    auto at = [&](uint32_t x, uint32_t y) {
        // Each texel is four floats, stored row by row. The centre (48, 36) starts at float (36 ·
        // 96 + 48) · 4 = 14016.
        return &texels[(y * kWidth + x) * 4];
    };
    const float* centre = at(kWidth / 2, kHeight / 2);
    // The centre must be clearly red with almost no green. The corner texel at (2, 2) keeps the
    // cleared 0, because the 2-unit box at distance 10 covers only the middle of the image.
    EXPECT_GT(centre[0], 0.2f) << m_log;
    EXPECT_LT(centre[1], 0.05f);
    const float* corner = at(2, 2);
    EXPECT_EQ(corner[0], 0.0f);
}

TEST_F(SceneImportGpuTest, ShowScenesLoadWithTheGeneratorsCounts)
{
    // intoIndoor marks the file that is loaded into the existing indoor graph instead of a new
    // one.
    struct File
    {
        const char* name;
        fbx::Scene (*build)();
        bool intoIndoor;
    } files[] = {{scenes::kIslandFile, scenes::BuildIsland, false},
                 {scenes::kTreasureRoomFile, scenes::BuildTreasureRoom, true},
                 {scenes::kGhostShipFile, scenes::BuildGhostShip, false}};
    std::unique_ptr<SceneGraph> indoor, outdoor;
    size_t expectedIndoorModels = 0, expectedIndoorTriangles = 0;
    // Order matters: the island creates the indoor graph, the treasure room is merged into it, and
    // the ghost ship gets a graph of its own.
    for (const File& f : files)
    {
        SCOPED_TRACE(f.name);
        const fbx::Scene scene = f.build();
        // Every mesh node is expected to become one model. Flame nodes add no triangles, because
        // drawn counts only the indices of StaticModels.
        size_t meshes = 0, triangles = 0;
        for (const fbx::Node& n : scene.nodes)
            if (n.type == fbx::NodeType::Mesh)
            {
                ++meshes;
                if (n.name.compare(0, 5, "flame") != 0)
                    triangles += scene.meshes[n.mesh].PolygonCount();
            }
        // Only the file name of the generator's path is kept, and it is looked up in the show's
        // models folder.
        const std::string path = std::string(VESK_SHOW_DIR "/models/") + fs::path(f.name).filename().string();
        SceneGraph* graph = nullptr;
        try
        {
            // Given a graph as the third argument, Load adds to that graph and returns it; the
            // check just after this relies on that.
            graph = m_loader.Load(path.c_str(), nullptr, f.intoIndoor ? indoor.get() : nullptr);
        }
        catch (const CoreExc& e)
        {
            FAIL() << e.what() << "\n" << m_log;
        }
        ASSERT_NE(graph, nullptr) << m_log;
        if (f.intoIndoor)
            ASSERT_EQ(graph, indoor.get());
        else if (!indoor)
            indoor.reset(graph);
        else
            outdoor.reset(graph);
        // The indoor graph holds both the island and the treasure room, so its expectations
        // accumulate. If the island has m1 meshes and the room m2, the second check expects m1 +
        // m2 models.
        if (f.build != scenes::BuildGhostShip)
        {
            expectedIndoorModels += meshes;
            expectedIndoorTriangles += triangles;
            meshes = expectedIndoorModels;
            triangles = expectedIndoorTriangles;
        }
        size_t models = 0, drawn = 0;
        ForEachModel(graph->GetModels(), [&](Model* m) {
            ++models;
            if (auto* s = dynamic_cast<StaticModel*>(m))
                drawn += s->GetIndexCount() / 3;
            // Each model must be found by its own name, so names are unique across the whole
            // graph.
            EXPECT_EQ(graph->GetModel(m->GetName()), m) << m->GetName();
        });
        EXPECT_EQ(models, meshes);
        EXPECT_EQ(drawn, triangles);
    }
    // Not one mesh of the three show scenes was skipped.
    EXPECT_FALSE(Logged("Core Information: Error loading mesh.")) << m_log;

    // The pixie is skinned and its flight plays.
    auto* pixie = dynamic_cast<SkinnedModel*>(indoor->GetModel("pixieBodie"));
    ASSERT_NE(pixie, nullptr);
    ASSERT_NE(pixie->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(pixie->GetCurrentAnimation()->GetName(), "pixieFlight");
    Vec3 before, after;
    pixie->GetPosition(&before);
    pixie->SetAnimate(true);
    pixie->Update(5.0f, 5.0f);
    pixie->GetPosition(&after);
    // The summed change in x, y and z must exceed one unit, which shows that the flight animation
    // moved the model.
    EXPECT_GT(std::fabs(after.x - before.x) + std::fabs(after.y - before.y) + std::fabs(after.z - before.z), 1.0f);
}

TEST_F(SceneImportGpuTest, MeshFaultsSkipTheNodeOrFailTheLoad)
{
    // Too many bones for the shader: that node only is skipped.
    fbx::Scene bones = fixtures::BoxScene("Boned");
    fbx::Skin skin;
    skin.meshNode = 0;
    // One cluster more than MaxBones; the log line expects 129 against 128. Each cluster weights a
    // single vertex, with the indices cycling through 0 to 7.
    for (unsigned b = 0; b < ModelParser::MaxBones + 1; ++b)
    {
        fbx::Node bone;
        bone.name = "Bone" + std::to_string(b);
        bone.type = fbx::NodeType::LimbNode;
        const int node = bones.AddNode(bone);
        fbx::Cluster c;
        c.boneNode = node;
        c.indices = {static_cast<int>(b % 8)};
        c.weights = {1.0};
        skin.clusters.push_back(c);
    }
    bones.skins.push_back(skin);
    fbx::Scene plain = fixtures::BoxScene("Plain");
    // Plain and its mesh are copied into the same file, so the test shows that only the over-boned
    // node is skipped.
    bones.nodes.push_back(plain.nodes[0]);
    bones.nodes.back().mesh = bones.AddMesh(plain.meshes[0]);
    m_graph.reset(Load(Write("bones.fbx", fbx::FbxWriter().Write(bones))));
    ASSERT_TRUE(m_graph);
    EXPECT_EQ(m_graph->GetModel("Boned"), nullptr);
    EXPECT_NE(m_graph->GetModel("Plain"), nullptr);
    EXPECT_TRUE(Logged("Core Information: Mesh Boned has 129 bones, more than the 128 the skinning shader holds"));

    // Sphere settings a file may ask for are capped: the set is looked up (here found in the
    // cache, a fit of that size takes a minute) with the capped values.
    SphereRepresentation cached(ModelParser::MaxSphereCount, ModelParser::MaxSphereSubdivs);
    ASSERT_TRUE(SphereRepresentation::WriteCache(
        SphereRepresentation::CachePath(ModelParser::SphereCacheFolder, "Greedy"), cached));
    // These values are far above the caps: NumSpheres is an int and MaxSubdivs a double.
    fbx::Scene greedy = fixtures::BoxScene("Greedy", {fbx::Property::Bool("SHLightingCaster", true),
                                                      fbx::Property::Int("NumSpheres", 100000),
                                                      fbx::Property::Double("MaxSubdivs", 1e30)});
    m_graph.reset(Load(Write("greedy.fbx", fbx::FbxWriter().Write(greedy))));
    ASSERT_TRUE(m_graph);
    const SphereRepresentation* spheres = m_graph->GetModel("Greedy")->GetSphereRepresentation();
    ASSERT_NE(spheres, nullptr);
    EXPECT_EQ(spheres->GetCount(), ModelParser::MaxSphereCount);
    EXPECT_EQ(spheres->GetMaxSubdivs(), ModelParser::MaxSphereSubdivs);
    EXPECT_TRUE(Logged("Core Information: NumSpheres 100000 of node Greedy is capped at 64"));

    // A texture that is not in the texture folder (wherever its path points) fails the load
    // with the material's message instead of ending the program.
    for (const char* path : {"../../../../etc/passwd", "missing.png", ".."})
    {
        fbx::Scene s = fixtures::BoxScene("Textured");
        fbx::Material m;
        m.diffuseTexture = path;
        s.materials = {m};
        s.nodes[0].materials = {0};
        // Each pass overwrites the same tex.fbx.
        const std::string file = Write("tex.fbx", fbx::FbxWriter(".").Write(s));
        std::string message;
        try
        {
            // The load goes into the existing graph from the previous step. After the throw, the
            // Textured node must not have been added to it.
            m_loader.Load(file.c_str(), nullptr, m_graph.get());
        }
        catch (const CoreExc& e)
        {
            message = e.what();
        }
        EXPECT_EQ(message, "Error Loading Textures") << path;
        EXPECT_EQ(m_graph->GetModel("Textured"), nullptr);
    }
}

} // namespace
