/*
 * Builds the import-test scenes in memory as fbx::Scene values and writes them with the project's
 * FBX writer. AddBox, AddGroupedBox, AddSkinnedStrip and AddQuad each append one part, and
 * SmallScene combines them with three materials, a lid, a four-triangle mesh and an animation
 * stack. The node indices returned by AddNode serve as the parents of later nodes, so a parent
 * must be added before its children. SmallSceneText writes the text file, and ToBinary passes text
 * on to FbxTextToBinary.
 */
#include "ImportFixtures.h"

#include "tools/fbx/FbxWriter.h"

#include "FbxTextToBinary.h"

namespace fixtures
{

using fbx::Vec3d;

void AddBox(fbx::Mesh& mesh, const Vec3d& lo, const Vec3d& hi, int materialOfSide, int materialOfTop)
{
    // New corners are numbered after the points already in the mesh; a second box added to the
    // same mesh starts at base 8.
    const int base = static_cast<int>(mesh.points.size());
    // Bits of i choose hi per axis (bit 0 for x, bit 1 for y, bit 2 for z), so corner 6 (binary
    // 110) is (lo.x, hi.y, hi.z).
    for (int i = 0; i < 8; ++i)
        mesh.points.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    // Faces as corner quads, counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // Rows match the faces above; face 3, {2, 6, 7, 3}, has bit 1 set in every corner, which makes
    // it the +y top.
    const Vec3d normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    // The first UV set is created only when missing; an existing one is appended to, so it keeps
    // one pair per index.
    if (mesh.uvSets.empty())
        mesh.uvSets.emplace_back();
    for (int f = 0; f < 6; ++f)
    {
        // Each face quad becomes two triangles that share face corners 0 and 2; each UV is taken
        // by corner position within the quad.
        const int quad[2][3] = {{0, 1, 2}, {0, 2, 3}};
        const fbx::Vec2d uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& tri : quad)
        {
            for (int k : tri)
            {
                // Normals and UVs are pushed once per index, so both stay as long as indices.
                mesh.indices.push_back(base + faces[f][k]);
                mesh.normals.push_back(normals[f]);
                mesh.uvSets[0].values.push_back(uv[k]);
            }
            // One material entry per triangle, 12 per box; only face 3 takes materialOfTop.
            mesh.materialIds.push_back(f == 3 ? materialOfTop : materialOfSide);
        }
    }
}

GroupedBox AddGroupedBox(fbx::Scene& scene, const std::vector<int>& materials,
                         const std::vector<fbx::Property>& boxProperties)
{
    fbx::Node group;
    group.name = "Group";
    group.translation = {100, 0, 0};
    const int groupNode = scene.AddNode(group);

    fbx::Mesh box;
    AddBox(box, {0, 0, 0}, {10, 10, 10}, 0, 1);
    fbx::Node boxNode;
    boxNode.name = "Box";
    boxNode.type = fbx::NodeType::Mesh;
    boxNode.parent = groupNode;
    boxNode.translation = {1, 2, 3};
    boxNode.rotation = {0, 90, 0};
    boxNode.mesh = scene.AddMesh(box);
    boxNode.materials = materials;
    boxNode.properties = boxProperties;
    // Braced initializers evaluate left to right, and groupNode is already known before the box
    // node is added.
    return {groupNode, scene.AddNode(boxNode)};
}

SkinnedStrip AddSkinnedStrip(fbx::Scene& scene, int material, const std::vector<fbx::Property>& bodyProperties)
{
    // Skinned strip of two triangles: control points 0 and 1 belong to Root, 2 and 3 are shared.
    fbx::Mesh strip;
    strip.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Triangles (0, 1, 2) and (2, 1, 3); the six normals and six UV pairs follow these six
    // indices.
    strip.indices = {0, 1, 2, 2, 1, 3};
    strip.normals.assign(6, {0, 0, 1});
    strip.uvSets.push_back({"UVChannel_1", {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}});
    fbx::Node body;
    body.name = "Body";
    body.type = fbx::NodeType::Mesh;
    body.mesh = scene.AddMesh(strip);
    body.materials = {material};
    body.properties = bodyProperties;
    const int bodyNode = scene.AddNode(body);

    fbx::Node root;
    root.name = "Root";
    root.type = fbx::NodeType::LimbNode;
    root.translation = {5, 0, 0};
    const int rootNode = scene.AddNode(root);
    fbx::Node wing;
    wing.name = "Wing";
    wing.type = fbx::NodeType::LimbNode;
    wing.parent = rootNode;
    wing.translation = {0, 1, 0};
    const int wingNode = scene.AddNode(wing);

    fbx::Skin skin;
    skin.meshNode = bodyNode;
    fbx::Cluster rootCluster;
    rootCluster.boneNode = rootNode;
    rootCluster.indices = {0, 1, 2, 3};
    // Across both clusters each point's weights add up to 1: point 2 is 0.25 + 0.75 and point 3 is
    // 0.5 + 0.5.
    rootCluster.weights = {1.0, 1.0, 0.25, 0.5};
    // transform is the inverse translation of transformLink; Wing's link (5, 1, 0) is Root's (5,
    // 0, 0) plus Wing's (0, 1, 0).
    rootCluster.transformLink = fbx::TranslationMatrix({5, 0, 0});
    rootCluster.transform = fbx::TranslationMatrix({-5, 0, 0});
    fbx::Cluster wingCluster;
    wingCluster.boneNode = wingNode;
    wingCluster.indices = {2, 3};
    wingCluster.weights = {0.75, 0.5};
    wingCluster.transformLink = fbx::TranslationMatrix({5, 1, 0});
    wingCluster.transform = fbx::TranslationMatrix({-5, -1, 0});
    skin.clusters = {rootCluster, wingCluster};
    scene.skins.push_back(skin);
    return {bodyNode, rootNode, wingNode};
}

void AddQuad(fbx::Scene& scene)
{
    fbx::Mesh quad;
    quad.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.indices = {0, 1, 2, 3};
    quad.polygonSizes = {4};
    fbx::Node quadNode;
    quadNode.name = "Quad";
    quadNode.type = fbx::NodeType::Mesh;
    quadNode.mesh = scene.AddMesh(quad);
    scene.AddNode(quadNode);
}

fbx::Scene SmallScene()
{
    fbx::Scene scene;
    fbx::Material stone;
    stone.name = "Stone";
    stone.diffuse = {0.4, 0.5, 0.6};
    stone.ambient = {0.1, 0.1, 0.1};
    stone.diffuseTexture = "brick.png";
    stone.normalMap = "rock_n.png";
    fbx::Material shiny;
    shiny.name = "Shiny";
    shiny.shadingModel = "phong";
    shiny.diffuse = {0.9, 0.8, 0.7};
    shiny.specular = {1, 1, 1};
    shiny.shininess = 20;
    shiny.diffuseTexture = "iron.png";
    fbx::Material plain;
    plain.name = "Plain";
    plain.diffuse = {0.2, 0.4, 0.6};
    // Material indices follow the order of adding: Stone 0, Shiny 1, Plain 2.
    const int stoneId = scene.AddMaterial(stone), shinyId = scene.AddMaterial(shiny);
    const int plainId = scene.AddMaterial(plain);

    const GroupedBox grouped =
        AddGroupedBox(scene, {stoneId, shinyId},
                      {fbx::Property::Bool("SHLightingCaster", true), fbx::Property::Int("MaxSubdivs", 4),
                       fbx::Property::Double("NumSpheres", 2.7), fbx::Property::Bool("SHLightingReceiver", true),
                       fbx::Property::String("Note", "hello")});

    fbx::Mesh lid;
    // With default materials every lid triangle has id 0, which refers to the lid's only material,
    // Plain.
    AddBox(lid, {0, 10, 0}, {10, 11, 10});
    // Clearing the UVs and normals leaves a mesh that has neither in the file.
    lid.uvSets.clear();
    lid.normals.clear();
    fbx::Node lidNode;
    lidNode.name = "Lid";
    lidNode.type = fbx::NodeType::Mesh;
    lidNode.parent = grouped.box;
    lidNode.mesh = scene.AddMesh(lid);
    lidNode.materials = {plainId};
    scene.AddNode(lidNode);

    fbx::Mesh tetra;
    tetra.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Four triangles with no normals, UVs or material ids.
    tetra.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    fbx::Node flame;
    flame.name = "flame01";
    flame.type = fbx::NodeType::Mesh;
    flame.parent = grouped.group;
    flame.translation = {7, 8, 9};
    flame.mesh = scene.AddMesh(tetra);
    scene.AddNode(flame);

    // Added after Group's children, so Body, Root and Wing follow flame01 in the node list.
    const SkinnedStrip strip = AddSkinnedStrip(scene, stoneId, {fbx::Property::Bool("NoShadowCaster", false)});

    fbx::AnimationStack stack;
    stack.name = "Flight";
    stack.startFrame = 0;
    stack.stopFrame = 60;
    for (int c = 0; c < 3; ++c)
        stack.curves.push_back({strip.root, fbx::Channel::Translation, c, {0, 15, 30}, {5.0 + c, 6.0 + c, 7.0 + c}});
    stack.curves.push_back({strip.wing, fbx::Channel::Rotation, 2, {0, 10, 20}, {0, 50, -50}});
    scene.stacks.push_back(stack);

    // polygonSizes {4} makes Quad a single four-corner polygon, which the parser tests expect to
    // be rejected.
    AddQuad(scene);
    return scene;
}

std::string SmallSceneText()
{
    return fbx::FbxWriter().Write(SmallScene());
}

fbx::Scene BoxScene(const std::string& name, const std::vector<fbx::Property>& properties)
{
    fbx::Scene scene;
    fbx::Mesh box;
    // A box from -1 to 1 on each axis, with every triangle at material 0.
    AddBox(box, {-1, -1, -1}, {1, 1, 1});
    fbx::Node node;
    node.name = name;
    node.type = fbx::NodeType::Mesh;
    node.mesh = scene.AddMesh(box);
    node.properties = properties;
    scene.AddNode(node);
    return scene;
}

std::string ToBinary(const std::string& text)
{
    return FbxTextToBinary(text);
}

} // namespace fixtures
