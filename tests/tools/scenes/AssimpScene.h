// Test helper: imports an FBX file or text with Assimp the way the engine's importer does (no
// post-processing, single-key curves kept) and offers lookups on the result.
#pragma once

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class AssimpScene
{
public:
    // Imports from a file; Ok() tells whether it worked, Error() why not.
    explicit AssimpScene(const std::string& path);
    // Imports FBX text held in memory.
    static AssimpScene FromText(const std::string& text);

    bool Ok() const { return scene_ != nullptr; }
    std::string Error() const { return error_; }
    const aiScene* Scene() const { return scene_; }

    const aiNode* FindNode(const std::string& name) const;
    // Triangle count over all the node's meshes.
    size_t TriangleCount(const aiNode* node) const;
    // World-space corner positions (three per triangle) of the node's meshes.
    std::vector<std::array<float, 3>> WorldTriangles(const aiNode* node) const;
    // Diffuse texture file name of a material, or "".
    std::string DiffuseTexture(unsigned materialIndex) const;

private:
    AssimpScene() = default;
    void Read(const std::string& pathOrText, bool fromText);

    std::shared_ptr<Assimp::Importer> importer_;
    const aiScene* scene_ = nullptr;
    std::string error_;
};

// True when the triangle soup is a closed, consistently oriented surface: corners welded by
// exact position, every directed edge appears once and its reverse exactly once.
bool IsClosedSurface(const std::vector<std::array<float, 3>>& corners);

// Global transform of a node (Assimp's column-vector form).
aiMatrix4x4 GlobalTransform(const aiNode* node);
