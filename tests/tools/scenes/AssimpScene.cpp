// Assimp import helper and mesh checks for the scene tests.
#include "AssimpScene.h"

#include <assimp/config.h>
#include <assimp/material.h>

#include <map>
#include <memory>
#include <tuple>

AssimpScene::AssimpScene(const std::string& path)
{
    Read(path, false);
}

AssimpScene AssimpScene::FromText(const std::string& text)
{
    AssimpScene s;
    s.Read(text, true);
    return s;
}

// Each read makes a new importer. The aiScene it returns belongs to that importer and is valid
// only while it lives, and the shared pointer keeps it alive when FromText returns an AssimpScene
// by value.
void AssimpScene::Read(const std::string& pathOrText, bool fromText)
{
    importer_ = std::make_shared<Assimp::Importer>();
    // These settings keep pivots, keep empty animation curves and read every geometry layer, so
    // little of the file is merged or dropped before the tests inspect it.
    importer_->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    importer_->SetPropertyBool(AI_CONFIG_IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES, false);
    importer_->SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS, true);
    // The "fbx" hint tells Assimp the format of the memory buffer. Both branches pass
    // post-processing flags of 0, so faces keep their vertex counts.
    if (fromText)
        scene_ = importer_->ReadFileFromMemory(pathOrText.data(), pathOrText.size(), 0, "fbx");
    else
        scene_ = importer_->ReadFile(pathOrText, 0);
    // On failure scene_ stays null and the importer's message is kept for Error.
    if (!scene_)
        error_ = importer_->GetErrorString();
}

namespace
{

// Depth-first search, visiting children in order, that returns the first node whose name matches.
const aiNode* Find(const aiNode* node, const std::string& name)
{
    if (name == node->mName.C_Str())
        return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* found = Find(node->mChildren[i], name))
            return found;
    return nullptr;
}

} // namespace

const aiNode* AssimpScene::FindNode(const std::string& name) const
{
    return scene_ ? Find(scene_->mRootNode, name) : nullptr;
}

size_t AssimpScene::TriangleCount(const aiNode* node) const
{
    size_t count = 0;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
        count += scene_->mMeshes[node->mMeshes[i]]->mNumFaces;
    return count;
}

// Multiplies each parent's transform in on the left, up to the root. For a node under a group
// translated by 100 in x, a local result of (1,2,2) becomes (101,2,2).
aiMatrix4x4 GlobalTransform(const aiNode* node)
{
    aiMatrix4x4 m = node->mTransformation;
    for (const aiNode* p = node->mParent; p; p = p->mParent)
        m = p->mTransformation * m;
    return m;
}

std::vector<std::array<float, 3>> AssimpScene::WorldTriangles(const aiNode* node) const
{
    const aiMatrix4x4 world = GlobalTransform(node);
    std::vector<std::array<float, 3>> corners;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
    {
        const aiMesh* mesh = scene_->mMeshes[node->mMeshes[i]];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k)
            {
                // Corners are pushed face by face. IsClosedSurface reads them in threes, so that
                // reading is correct only when every face is a triangle.
                const aiVector3D p = world * mesh->mVertices[mesh->mFaces[f].mIndices[k]];
                corners.push_back({p.x, p.y, p.z});
            }
    }
    return corners;
}

std::string AssimpScene::DiffuseTexture(unsigned materialIndex) const
{
    aiString file;
    // Reads the raw FBX file property and drops any folder, so "tex/stone.png" and "tex\stone.png"
    // both give "stone.png". A material without the property gives an empty string.
    if (scene_->mMaterials[materialIndex]->Get("$raw.DiffuseColor|file", aiTextureType_UNKNOWN, 0, file) != AI_SUCCESS)
        return "";
    std::string name = file.C_Str();
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool IsClosedSurface(const std::vector<std::array<float, 3>>& corners)
{
    // Corners with exactly equal coordinates share one id, numbered in first-seen order, because
    // emplace keeps the existing entry for a duplicate.
    std::map<std::array<float, 3>, int> ids;
    std::vector<int> welded;
    welded.reserve(corners.size());
    for (const auto& c : corners)
        welded.push_back(ids.emplace(c, static_cast<int>(ids.size())).first->second);
    std::map<std::pair<int, int>, int> edges;
    for (size_t t = 0; t + 2 < welded.size(); t += 3)
        for (int k = 0; k < 3; ++k)
        {
            const int a = welded[t + k], b = welded[t + (k + 1) % 3];
            if (a == b)
                return false; // degenerate triangle
            // A directed edge used twice means two triangles share it with the same winding, or
            // more than two triangles meet there.
            if (++edges[{a, b}] > 1)
                return false;
        }
    // Every directed edge needs its reverse from a neighbouring triangle. For triangles (0,1,2)
    // and (0,2,1), the edges 01, 12 and 20 meet 10, 21 and 02, so the pair counts as closed.
    for (const auto& e : edges)
        if (edges.find({e.first.second, e.first.first}) == edges.end())
            return false;
    // A list with no whole triangle has no edges and does not count as closed.
    return !edges.empty();
}
