// Turns one mesh node of an imported scene into a model: a candle flame for a node named
// "flame...", else a StaticModel, or a SkinnedModel when a skin deforms its mesh. The work is
// split along its stages: the node level (user properties, sphere-set cache, the model and
// its matrices) in ModelParser.cpp, the mesh level (vertices split where UVs or materials
// differ, triangles grouped by material, tangent frames, packing) in ModelParserMesh.cpp, the
// skeleton and animations in ModelParserSkeleton.cpp and the materials in
// ModelParserMaterials.cpp. A parser is made for one node and keeps nothing between nodes.
#pragma once

#include "core/effect/InputElementDesc.h"
#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "scene/StaticModel.h"
#include "scene/VertexLayouts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Bone;
class CandleFlameRenderer;
class Core;
class Model;
class SkinnedModel;
class SphereRepresentation;
class Texture;

namespace fbxio
{
class Node;
class Scene;
struct Material;
struct Matrix4d;
} // namespace fbxio

// The intermediate vertex of mesh extraction.
struct MeshVertex
{
    Vec3 Position;
    Vec3 Normal;
    float Uv[2] = {0, 0};  // first texture-coordinate pair (as in the file, v not flipped)
    float Uv2[2] = {0, 0}; // second pair (light map)
    Vec3 Tangent;
    Vec3 Binormal;
    int32_t MaterialId = -1; // -1 while no polygon has used the vertex
};

// For each control point that has copies: their vertex indices, in the order they were made.
using CopyMap = std::map<int, std::vector<int>>;

// What the mesh's layers offer, as the layout and material choices need it.
struct MeshLayers
{
    bool hasColors = false;
    int diffuseUvSet = -1;       // the UV set of the diffuse texture, -1 when none
    int ambientUvSet = -1;       // the UV set of the ambient (light-map) texture, -1 when none
    bool diffuseTexture = false; // some node material has a diffuse texture (and it is used)
    bool ambientTexture = false;
    bool shadedMaterial = false; // some node material is a Lambert or Phong material
};

// Makes the model of a node whose name begins with "flame"; set by the owner of the effects,
// whose factory holds the renderer the flames draw with.
using FlameFactory = std::function<Model*(const std::string& name, Core* core, const float box[6])>;

class ModelParser
{
public:
    // Bones the skinning shader's "BoneMatrices" array holds (Shader.fx, MaxBones).
    static constexpr unsigned MaxBones = 128;
    // Caps of the sphere-set fit a file may ask for: its cost grows with both.
    static constexpr int MaxSphereCount = 64;
    static constexpr int MaxSphereSubdivs = 64;
    // Where the sphere-set cache files go (either separator); the show's folder by default.
    static std::string SphereCacheFolder;

    explicit ModelParser(Core* core, FlameFactory flameFactory = nullptr);
    virtual ~ModelParser();

    // The model of the node, or null when it yields none (logged). parentTransform becomes
    // the model's parent matrix. A CoreExc while the model is made is logged and passed on.
    // The flame renderer is not used: the flame factory holds the renderer its flames draw with.
    Model* CreateModel(fbxio::Node* node, const Matrix* parentTransform, CandleFlameRenderer* flames = nullptr);

    static bool IsFlameNode(const std::string& name) { return name.compare(0, 5, "flame") == 0; }

    // ---- Mesh level (ModelParserMesh.cpp) ----
    struct MeshBuffers
    {
        std::vector<uint32_t> indices;
        std::vector<uint8_t> vertices; // packed, vertexCount x the layout's stride
        VertexLayout layout = VertexLayout::Untextured;
        int vertexCount = 0;
        std::vector<int> rangeEnds;
        CopyMap copies;
        std::vector<Vec3> positions; // the vertex positions, for the sphere fit
    };
    // Extracts, groups, computes tangents and packs; false when the mesh yields no vertex.
    // box starts at the largest finite float for the minima and its negative for the maxima.
    static bool BuildVertices(const fbxio::Node& node, MeshBuffers* out, float box[6]);
    static MeshLayers FindLayers(const fbxio::Node& node);
    // False (logged) when a polygon is not a triangle.
    static bool ExtractMesh(const fbxio::Node& node, std::vector<MeshVertex>* vertices, std::vector<uint32_t>* indices,
                            CopyMap* copies, float box[6]);
    static int FindDuplicateVertex(int controlPoint, const std::vector<MeshVertex>& vertices, const float first[2],
                                   const float second[2], const CopyMap& copies, bool compareFirst, bool compareSecond,
                                   int materialId);
    static void SortIndicesByMaterial(const std::vector<MeshVertex>& vertices, std::vector<uint32_t>* indices,
                                      std::vector<int>* rangeEnds);
    static void ComputeTangents(std::vector<MeshVertex>* vertices, const std::vector<uint32_t>& indices);
    static std::vector<uint8_t> PackVertices(const std::vector<MeshVertex>& vertices, VertexLayout layout);

    static Matrix FbxMatrixToMatrix(const fbxio::Matrix4d& m);
    // The node's matrix in the scene's bind pose; false (matrix untouched) when it has none.
    static bool GetBindPoseMatrix(const fbxio::Node& node, Matrix* matrix);

    // ---- Skeleton and animation (ModelParserSkeleton.cpp) ----
    struct Skeleton
    {
        std::vector<std::unique_ptr<Bone>> bones;
        Bone* root = nullptr;
    };
    // One bone per cluster of the mesh's skin, linked into the tree of their link nodes;
    // empty without a skin.
    static Skeleton BuildSkeleton(const fbxio::Node& node, const CopyMap& copies);
    // One animation per take after the default take, sampled at the union of the bones'
    // rotation and translation key frames; the first becomes current.
    static void ImportAnimations(fbxio::Scene& scene, const fbxio::Node& node, SkinnedModel* model);

    // ---- Materials (ModelParserMaterials.cpp) ----
    // The node's materials in node order; textured ones only when useTextures.
    void CreateMaterials(const fbxio::Node& node, StaticModel::MaterialList* materials,
                         const InputElementDesc* elements, unsigned elementCount, bool receiver, bool skinned,
                         bool useTextures);
    Material* CreateMaterialColor(const fbxio::Material* material, const InputElementDesc* elements,
                                  unsigned elementCount, bool receiver, bool skinned);
    Material* CreateMaterialTexture(const fbxio::Material* material, const InputElementDesc* elements,
                                    unsigned elementCount, bool receiver, bool skinned);
    static MaterialProperty* CreateMaterialProperty(const fbxio::Material* material, bool receiver);
    static Texture* LoadNormalMap(const fbxio::Material* material);

private:
    Model* CreateFlame(fbxio::Node* node);
    Model* CreateMeshModel(fbxio::Node* node, const Matrix* parentTransform);

    Core* m_core;
    FlameFactory m_flameFactory;
};
