// Collects the nodes, meshes and materials of one scene file: materials are shared by name,
// mesh nodes are added in file order with their placement and user properties.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/fbx/FbxScene.h"
#include "tools/scenes/MeshBuilder.h"

namespace scenes
{

class SceneAssembler
{
public:
    // A Lambert material with a diffuse texture (and optionally a normal map); the same name
    // gives the same material.
    int Material(const std::string& name, const std::string& texture, const std::string& normalMap = "",
                 const Vec3d& emissive = {0, 0, 0});
    // A Lambert material that shows its texture at a fixed brightness whatever the lights do:
    // its ambient colour carries the texture and its diffuse colour is black.
    int UnlitMaterial(const std::string& name, const std::string& texture, double brightness);

    // A top-level mesh node at a translation with a turn about +Y.
    int MeshNode(const std::string& name, const MeshBuilder& mesh, const std::vector<int>& materials,
                 const Vec3d& translation = {0, 0, 0}, double rotationY = 0.0,
                 const std::vector<fbx::Property>& properties = {}, double creaseDegrees = 40.0);

    // A top-level candle-flame node: a small tetrahedron, no material, translation only.
    int FlameNode(const std::string& name, const Vec3d& position);

    fbx::Scene& Scene() { return scene_; }
    size_t TriangleCount() const;

private:
    int AddMaterial(const fbx::Material& material);

    fbx::Scene scene_;
    std::map<std::string, int> materials_;
};

// User property sets used by the scenes.
std::vector<fbx::Property> NoShadow();
std::vector<fbx::Property> Caster(int numSpheres, int maxSubdivs, bool receiver);
std::vector<fbx::Property> Receiver();

} // namespace scenes
