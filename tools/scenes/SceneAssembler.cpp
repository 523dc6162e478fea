// Node and material bookkeeping for the scene generators.
#include "tools/scenes/SceneAssembler.h"

namespace scenes
{

// A lit material with fixed grey ambient and white diffuse; it shares the name lookup of
// AddMaterial.
int SceneAssembler::Material(const std::string& name, const std::string& texture, const std::string& normalMap,
                             const Vec3d& emissive)
{
    fbx::Material m;
    m.name = name;
    m.ambient = {0.2, 0.2, 0.2};
    m.diffuse = {1.0, 1.0, 1.0};
    m.emissive = emissive;
    m.diffuseTexture = texture;
    m.normalMap = normalMap;
    return AddMaterial(m);
}

// Diffuse is zero, so only the ambient colour, set from brightness, shows the texture.
int SceneAssembler::UnlitMaterial(const std::string& name, const std::string& texture, double brightness)
{
    fbx::Material m;
    m.name = name;
    m.ambient = {brightness, brightness, brightness};
    m.diffuse = {0.0, 0.0, 0.0};
    m.diffuseTexture = texture;
    return AddMaterial(m);
}

int SceneAssembler::AddMaterial(const fbx::Material& material)
{
    // The name is the key: a later call with the same name returns the first id and ignores its
    // other fields.
    auto found = materials_.find(material.name);
    if (found != materials_.end())
        return found->second;
    const int id = scene_.AddMaterial(material);
    materials_[material.name] = id;
    return id;
}

int SceneAssembler::MeshNode(const std::string& name, const MeshBuilder& mesh, const std::vector<int>& materials,
                             const Vec3d& translation, double rotationY, const std::vector<fbx::Property>& properties,
                             double creaseDegrees)
{
    fbx::Node node;
    node.name = name;
    node.type = fbx::NodeType::Mesh;
    node.translation = translation;
    node.rotation = {0.0, rotationY, 0.0};
    // The builder is finished at this call, so triangles added to it later do not reach this node.
    node.mesh = scene_.AddMesh(mesh.Finish(creaseDegrees));
    node.materials = materials;
    node.properties = properties;
    return scene_.AddNode(node);
}

int SceneAssembler::FlameNode(const std::string& name, const Vec3d& position)
{
    // A unit tetrahedron at the origin with flat normals and no materials; its position comes from
    // the node's translation.
    MeshBuilder b;
    b.Tetrahedron({0, 0, 0}, 1.0);
    fbx::Mesh mesh = b.Finish();
    // The UV set is dropped from this mesh.
    mesh.uvSets.clear();
    fbx::Node node;
    node.name = name;
    node.type = fbx::NodeType::Mesh;
    node.translation = position;
    node.mesh = scene_.AddMesh(mesh);
    return scene_.AddNode(node);
}

size_t SceneAssembler::TriangleCount() const
{
    size_t n = 0;
    // Counts the polygons of every mesh added to the scene, whichever node uses it.
    for (const fbx::Mesh& m : scene_.meshes)
        n += m.PolygonCount();
    return n;
}

std::vector<fbx::Property> NoShadow()
{
    return {fbx::Property::Bool("NoShadowCaster", true)};
}

std::vector<fbx::Property> Caster(int numSpheres, int maxSubdivs, bool receiver)
{
    // A caster also carries NoShadowCaster, and can receive as well when receiver is set.
    std::vector<fbx::Property> p = {
        fbx::Property::Bool("NoShadowCaster", true), fbx::Property::Bool("SHLightingCaster", true),
        fbx::Property::Int("NumSpheres", numSpheres), fbx::Property::Int("MaxSubdivs", maxSubdivs)};
    if (receiver)
        p.push_back(fbx::Property::Bool("SHLightingReceiver", true));
    return p;
}

std::vector<fbx::Property> Receiver()
{
    return {fbx::Property::Bool("NoShadowCaster", true), fbx::Property::Bool("SHLightingReceiver", true)};
}

} // namespace scenes
