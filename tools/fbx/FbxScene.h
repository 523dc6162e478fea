// In-memory description of an FBX scene as the writer puts it on disk: nodes, triangle meshes,
// materials with textures, skins with a bind pose, and keyed animation stacks. Plain data; the
// scene generators and the test fixtures fill it, FbxWriter turns it into FBX 7.4 ASCII text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fbx
{

struct Vec2d
{
    double u = 0.0, v = 0.0;
};

struct Vec3d
{
    double x = 0.0, y = 0.0, z = 0.0;
};

// 16 numbers in file order: rows are basis vectors, the translation is in elements 12..14.
using Matrix4d = std::array<double, 16>;

Matrix4d IdentityMatrix();
Matrix4d TranslationMatrix(const Vec3d& t);

// One entry of a Properties70 block: P: "name", "type", "dataType", "flags", value.
// The value text is written as given, so string values carry their own quotes.
struct Property
{
    std::string name;
    std::string type;
    std::string dataType;
    std::string flags;
    std::string value;

    static Property Bool(const std::string& name, bool value);
    static Property Int(const std::string& name, int value);
    static Property Double(const std::string& name, double value);
    static Property String(const std::string& name, const std::string& value);
};

struct UvSet
{
    std::string name = "UVChannel_1";
    std::vector<Vec2d> values; // one per polygon vertex
};

struct Mesh
{
    std::vector<Vec3d> points;     // control points
    std::vector<int> indices;      // polygon corners into points, polygon after polygon
    std::vector<int> polygonSizes; // empty: every polygon is a triangle
    std::vector<Vec3d> normals;    // one per polygon vertex, or empty
    std::vector<UvSet> uvSets;     // each with one pair per polygon vertex
    std::vector<int> materialIds;  // one per polygon, or empty (all use material 0)

    size_t PolygonCount() const { return polygonSizes.empty() ? indices.size() / 3 : polygonSizes.size(); }
};

struct Material
{
    std::string name;
    std::string shadingModel = "lambert"; // "lambert" or "phong"
    Vec3d ambient{0.0, 0.0, 0.0};
    Vec3d diffuse{0.8, 0.8, 0.8};
    Vec3d emissive{0.0, 0.0, 0.0};
    Vec3d specular{0.0, 0.0, 0.0}; // phong only
    double shininess = 0.0;        // phong only
    std::string diffuseTexture;    // file name, or empty
    std::string normalMap;         // file name, or empty
};

enum class NodeType
{
    Null,
    Mesh,
    LimbNode,
};

struct Node
{
    std::string name;
    NodeType type = NodeType::Null;
    int parent = -1; // index into Scene::nodes; -1 = the root
    Vec3d translation;
    Vec3d rotation; // Euler XYZ in degrees
    Vec3d scaling{1.0, 1.0, 1.0};
    std::vector<Property> properties; // user properties, or model properties such as "PreRotation"
    int mesh = -1;                    // index into Scene::meshes (Mesh nodes)
    std::vector<int> materials;       // indices into Scene::materials, polygon id order
};

struct Cluster
{
    int boneNode = -1;
    std::vector<int> indices; // control points
    std::vector<double> weights;
    Matrix4d transform = IdentityMatrix();     // inverse(bone bind) * mesh bind
    Matrix4d transformLink = IdentityMatrix(); // bone bind
};

// A skin on a mesh node; with bind matrices it is also listed in the file's bind pose.
struct Skin
{
    int meshNode = -1;
    Matrix4d meshBind = IdentityMatrix();
    std::vector<Cluster> clusters;
};

enum class Channel
{
    Translation,
    Rotation,
    Scaling,
};

struct Curve
{
    int node = -1;
    Channel channel = Channel::Translation;
    int component = 0; // 0 x, 1 y, 2 z
    std::vector<int64_t> frames;
    std::vector<double> values;
};

struct AnimationStack
{
    std::string name;
    int64_t startFrame = 0;
    int64_t stopFrame = 0;
    std::vector<Curve> curves;
};

struct Scene
{
    std::vector<Node> nodes; // file order; a parent comes before its children
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<Skin> skins;
    std::vector<AnimationStack> stacks;

    // Global settings: Y up, +Z front, right-handed, centimetres, 30 frames per second.
    int upAxis = 1, upAxisSign = 1;
    int frontAxis = 2, frontAxisSign = 1;
    int coordAxis = 0, coordAxisSign = 1;
    double unitScaleFactor = 1.0;
    int timeMode = 6;              // FBX time mode; 6 = 30 frames per second
    double framesPerSecond = 30.0; // must match timeMode

    int AddNode(const Node& node)
    {
        nodes.push_back(node);
        return static_cast<int>(nodes.size()) - 1;
    }
    int AddMesh(const Mesh& mesh)
    {
        meshes.push_back(mesh);
        return static_cast<int>(meshes.size()) - 1;
    }
    int AddMaterial(const Material& material)
    {
        materials.push_back(material);
        return static_cast<int>(materials.size()) - 1;
    }
};

} // namespace fbx
