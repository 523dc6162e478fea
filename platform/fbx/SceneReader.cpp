/*
 * Turns an Assimp scene into a Scene in fixed stages: axis and unit settings, materials in source
 * order, a depth-first walk of the node tree, skin resolution, then animations as takes. The walk
 * folds helper nodes, whose names carry the marker, into the transform chain and geometric matrix
 * of the first real node below them. It builds each real node's mesh from its source meshes by
 * welding vertices into control points. Skins are resolved only after the walk, because bones name
 * nodes that may come later. The first failure message is kept and later stages are skipped.
 */
#include "platform/fbx/SceneReader.h"

#include "platform/fbx/Mesh.h"
#include "platform/fbx/Scene.h"
#include "platform/text/FileText.h"

#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace fbxio
{

namespace
{
// Everything after the marker in a helper's name is its step; sizeof minus one is the marker's
// length without the terminator.
const char kHelperMarker[] = "_$AssimpFbx$_";
// Coordinates beyond this are treated as broken: products of a few of them must stay finite
// in single precision downstream.
constexpr double kMaxCoordinate = 1e12;
// The largest unit scale factor accepted; ReadGlobalSettings refuses anything above it.
constexpr double kMaxUnitScale = 1e6;
// Polygons of more corners than this are refused: no real content has them.
constexpr unsigned kMaxPolygonCorners = 1024;

// Assimp matrices act on column vectors, with translation in the last column; the transpose puts
// translation in the last row, as the scene's row-vector convention needs.
Matrix4d RowForm(const aiMatrix4x4& c)
{
    Matrix4d a;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            a(r, k) = c[k][r];
    return a;
}

// NaN and infinities fail isfinite; a finite component beyond the limit in either sign fails the
// bound.
bool Finite(const Vec3d& v, double limit)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= limit &&
           std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

// ---- Global settings ----

template <typename T>
bool MetaNumber(const aiMetadata* meta, const char* key, T* out)
{
    if (!meta)
        return false;
    // Only the first property with the key counts. A numeric one is cast to T (a double 2.0 read
    // into an int gives 2), and any other type returns false. *out is written only on success, so
    // callers preset their defaults.
    for (unsigned i = 0; i < meta->mNumProperties; ++i)
    {
        if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0)
            continue;
        const aiMetadataEntry& e = meta->mValues[i];
        switch (e.mType)
        {
        case AI_BOOL: *out = static_cast<T>(*static_cast<bool*>(e.mData)); return true;
        case AI_INT32: *out = static_cast<T>(*static_cast<int32_t*>(e.mData)); return true;
        case AI_UINT64: *out = static_cast<T>(*static_cast<uint64_t*>(e.mData)); return true;
        case AI_FLOAT: *out = static_cast<T>(*static_cast<float*>(e.mData)); return true;
        case AI_DOUBLE: *out = static_cast<T>(*static_cast<double*>(e.mData)); return true;
        default: return false;
        }
    }
    return false;
}

bool ReadGlobalSettings(const aiScene& source, Scene* scene, std::string* error)
{
    AxisSystem axes;
    const aiMetadata* meta = source.mMetaData;
    // Missing keys leave the preset values, so a file without them reads as up +Y, front +Z, right
    // +X.
    MetaNumber(meta, "UpAxis", &axes.upAxis);
    MetaNumber(meta, "UpAxisSign", &axes.upSign);
    MetaNumber(meta, "FrontAxis", &axes.frontAxis);
    MetaNumber(meta, "FrontAxisSign", &axes.frontSign);
    MetaNumber(meta, "CoordAxis", &axes.coordAxis);
    MetaNumber(meta, "CoordAxisSign", &axes.coordSign);
    // Signs are not checked here, but each axis must be 0 to 2 and the three must be distinct: up
    // 2, front 1, right 0 passes, while up 1, front 1 fails.
    const int used[3] = {axes.upAxis, axes.frontAxis, axes.coordAxis};
    for (int a : used)
        if (a < 0 || a > 2)
        {
            *error = "the axis system names an axis other than x, y or z";
            return false;
        }
    if (axes.upAxis == axes.frontAxis || axes.upAxis == axes.coordAxis || axes.frontAxis == axes.coordAxis)
    {
        *error = "the axis system uses one axis twice";
        return false;
    }
    // The axes are stored before the unit is checked, so a refused unit still leaves them set on
    // the scene.
    scene->SetAxisSystem(axes);
    double unit = 1.0;
    MetaNumber(meta, "UnitScaleFactor", &unit);
    // Both tests are written as negations so NaN fails too; 0, -1 and 1e7 are all refused.
    if (!(unit > 0.0) || !(unit <= kMaxUnitScale))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "the unit scale factor %g is not a positive number of sensible size", unit);
        *error = text;
        return false;
    }
    scene->SetUnitScaleFactor(unit);
    return true;
}

// ---- Materials ----

Vec3d Color(const aiMaterial& m, const char* key, unsigned type, unsigned index, const Vec3d& fallback)
{
    aiColor3D c;
    // The material key macros supply key, type and index; any lookup failure returns the fallback.
    if (m.Get(key, type, index, c) != AI_SUCCESS)
        return fallback;
    return {c.r, c.g, c.b};
}

double Scalar(const aiMaterial& m, const char* key, unsigned type, unsigned index, double fallback)
{
    float f = 0.0f;
    if (m.Get(key, type, index, f) != AI_SUCCESS)
        return fallback;
    return f;
}

std::string RawTexture(const aiMaterial& m, const char* property, int* uvSet)
{
    aiString file;
    // The texture is looked up under a key built from the property, e.g. DiffuseColor gives
    // $raw.DiffuseColor|file; if there is no such key, the result is an empty string.
    const std::string key = std::string("$raw.") + property + "|file";
    if (m.Get(key.c_str(), aiTextureType_UNKNOWN, 0, file) != AI_SUCCESS)
        return {};
    int set = 0;
    const std::string uvKey = std::string("$raw.") + property + "|uvwsrc";
    // The UV set is written only when it is asked for and found, clamped to at least 0; otherwise
    // *uvSet keeps its value.
    if (uvSet && m.Get(uvKey.c_str(), aiTextureType_UNKNOWN, 0, set) == AI_SUCCESS)
        *uvSet = std::max(0, set);
    return file.C_Str();
}

bool IsDefaultMaterial(const aiMaterial& m)
{
    aiString name;
    // True only for a material whose name matches Assimp's default material name exactly.
    return m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

void ReadMaterial(const aiMaterial& m, Material* out)
{
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
        out->name = name.C_Str();
    int shading = 0;
    const bool hasShading = m.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS;
    aiColor3D probe;
    // The reader marks Phong materials only; a Lambert material is recognised by its diffuse
    // colour, which every FBX material class but the unknown ones carries.
    if (hasShading && shading == aiShadingMode_Phong)
        out->shading = ShadingClass::Phong;
    else if (m.Get(AI_MATKEY_COLOR_DIFFUSE, probe) == AI_SUCCESS)
        out->shading = ShadingClass::Lambert;
    else
        out->shading = ShadingClass::Other;
    // Absent colours read as black and absent scalars as 0; a missing name leaves out->name as it
    // was.
    out->ambient = Color(m, AI_MATKEY_COLOR_AMBIENT, {0, 0, 0});
    out->diffuse = Color(m, AI_MATKEY_COLOR_DIFFUSE, {0, 0, 0});
    out->emissive = Color(m, AI_MATKEY_COLOR_EMISSIVE, {0, 0, 0});
    out->specular = Color(m, AI_MATKEY_COLOR_SPECULAR, {0, 0, 0});
    out->reflection = Color(m, AI_MATKEY_COLOR_REFLECTIVE, {0, 0, 0});
    out->shininessExponent = Scalar(m, AI_MATKEY_SHININESS, 0.0);
    out->transparencyFactor = Scalar(m, AI_MATKEY_TRANSPARENCYFACTOR, 0.0);
    out->diffuseTexture = RawTexture(m, "DiffuseColor", &out->diffuseUvSet);
    out->ambientTexture = RawTexture(m, "AmbientColor", &out->ambientUvSet);
    out->normalMapTexture = RawTexture(m, "NormalMap", nullptr);
}

// ---- Nodes ----

PropertyValue ToProperty(const aiMetadataEntry& e, bool* ok)
{
    // Each numeric type lands in the double number field, so a 64-bit value above 2^53 loses
    // precision. Float and double share the Float type. Any other type sets *ok to false, and the
    // caller skips it.
    PropertyValue v;
    *ok = true;
    switch (e.mType)
    {
    case AI_BOOL:
        v.type = PropertyValue::Type::Bool;
        v.number = *static_cast<bool*>(e.mData) ? 1 : 0;
        break;
    case AI_INT32:
        v.type = PropertyValue::Type::Int;
        v.number = *static_cast<int32_t*>(e.mData);
        break;
    case AI_UINT64:
        v.type = PropertyValue::Type::UInt64;
        v.number = static_cast<double>(*static_cast<uint64_t*>(e.mData));
        break;
    case AI_FLOAT:
        v.type = PropertyValue::Type::Float;
        v.number = *static_cast<float*>(e.mData);
        break;
    case AI_DOUBLE:
        v.type = PropertyValue::Type::Float;
        v.number = *static_cast<double*>(e.mData);
        break;
    case AI_AISTRING:
        v.type = PropertyValue::Type::String;
        v.text = static_cast<aiString*>(e.mData)->C_Str();
        break;
    case AI_AIVECTOR3D:
    {
        const aiVector3D& a = *static_cast<aiVector3D*>(e.mData);
        v.type = PropertyValue::Type::Vector;
        v.vector = {a.x, a.y, a.z};
        break;
    }
    default: *ok = false; break;
    }
    return v;
}

class Reader
{
public:
    // The reader keeps a reference to the source scene and must not outlive it; ReadScene uses a
    // temporary.
    Reader(const aiScene& source, Scene* scene) : m_source(source), m_scene(scene) {}

    bool Run(std::string* error)
    {
        if (!ReadGlobalSettings(m_source, m_scene, error))
            return false;
        // Materials are created in source order, so m_materials[i] is the material of source index
        // i, which MeshMaterials looks up by mMaterialIndex.
        for (unsigned i = 0; i < m_source.mNumMaterials; ++i)
        {
            Material* m = m_scene->CreateMaterial();
            ReadMaterial(*m_source.mMaterials[i], m);
            m_materials.push_back(m);
        }
        // The source root itself is not read: its transform, meshes and metadata are skipped, and
        // its children hang under the scene's root node.
        const aiNode* root = m_source.mRootNode;
        if (root)
            for (unsigned i = 0; i < root->mNumChildren; ++i)
                if (!Walk(root->mChildren[i], m_scene->GetRootNode(), {}, Matrix4d()))
                    break;
        // Bones are found by file name, so every node must exist before skins are read; that is
        // why ReadSkins comes after the walk.
        if (m_error.empty())
            ReadSkins();
        if (m_error.empty())
            ReadTakes();
        *error = m_error;
        return m_error.empty();
    }

private:
    // Keeps only the first message, so the earliest failure is the one reported; returning false
    // lets callers write return Fail(...).
    bool Fail(const std::string& text)
    {
        if (m_error.empty())
            m_error = text;
        return false;
    }

    // Helpers carry the name of their node, the marker and the pivot step they stand for.
    bool Walk(const aiNode* n, Node* parent, std::vector<TransformStep> pre, Matrix4d geometric)
    {
        // Recursion depth is capped at 4096, so a deeply nested file fails with a message instead
        // of recursing without bound.
        if (++m_depth > 4096)
            return Fail("the node tree is nested too deeply");
        const std::string name = n->mName.C_Str();
        const size_t marker = name.find(kHelperMarker);
        bool ok = true;
        // A helper makes no node; its children attach to parent and carry the steps gathered so
        // far. A step starting with Geometric and ending with Inverse resets both. Any other
        // Geometric step is multiplied in on the left, so the deeper helper acts first on a
        // vertex. All other steps join the chain.
        if (marker != std::string::npos)
        {
            // A name of Arm, then the marker, then GeometricScaling gives the step
            // GeometricScaling.
            const std::string step = name.substr(marker + sizeof(kHelperMarker) - 1);
            const Matrix4d m = RowForm(n->mTransformation);
            if (!m.IsFiniteWithin(kMaxCoordinate))
                ok = Fail("node " + platform::QuotedValue(name.substr(0, marker)) +
                          " has a transform that is not finite or too large");
            else if (step.compare(0, 9, "Geometric") == 0 && step.size() > 7 &&
                     step.compare(step.size() - 7, 7, "Inverse") == 0)
            {
                // Undoes the geometric offset for the children: it belonged to the mesh only.
                pre.clear();
                geometric = Matrix4d();
            }
            else if (step.compare(0, 9, "Geometric") == 0)
                geometric = m * geometric;
            else
                pre.push_back({name, m});
            // pre is passed by value, so each child gets its own copy and siblings never see each
            // other's steps.
            for (unsigned i = 0; ok && i < n->mNumChildren; ++i)
                ok = Walk(n->mChildren[i], parent, pre, geometric);
            --m_depth;
            return ok;
        }

        // A real node gets its full source name as both name and file name; bones are later found
        // by that file name.
        Node* node = m_scene->CreateNode(name, name);
        parent->AddChild(node);
        // The chain runs from the outermost helper step to the node's own transform, which comes
        // last.
        pre.push_back({name, RowForm(n->mTransformation)});
        for (const TransformStep& s : pre)
            if (!s.matrix.IsFiniteWithin(kMaxCoordinate))
                return Fail("node " + platform::QuotedValue(name) + " has a transform that is not finite or too large");
        node->SetTransformChain(std::move(pre));
        // Each step can be within bounds while their product is not, so the global transform is
        // checked too.
        if (!m_scene->GetGlobalTransform(node).IsFiniteWithin(kMaxCoordinate))
            return Fail("node " + platform::QuotedValue(name) + " has a transform that is not finite or too large");
        if (const aiMetadata* meta = n->mMetaData)
            for (unsigned i = 0; i < meta->mNumProperties; ++i)
            {
                bool known = false;
                // Metadata of types ToProperty does not handle is dropped.
                const PropertyValue v = ToProperty(meta->mValues[i], &known);
                if (known)
                    node->SetProperty(meta->mKeys[i].C_Str(), v);
            }
        // The geometric matrix gathered from helpers above this node goes to its mesh only.
        if (n->mNumMeshes > 0 && !ReadMesh(n, node, geometric))
            return false;
        for (unsigned i = 0; ok && i < n->mNumChildren; ++i)
            ok = Walk(n->mChildren[i], node, {}, Matrix4d());
        --m_depth;
        return ok;
    }

    const aiMesh* SourceMesh(unsigned index)
    {
        // Returns null for an index past the source's mesh count or for an empty slot.
        if (index >= m_source.mNumMeshes || !m_source.mMeshes[index])
            return nullptr;
        return m_source.mMeshes[index];
    }

    // What one node's mesh is built from: the reader's meshes of the node (one per material) and
    // what is gathered across them before the control points and polygons are made.
    struct MeshBuild
    {
        std::vector<const aiMesh*> parts;
        std::vector<unsigned> materialOf; // the node's materials in the order the parts use them
        bool noMaterial = false;
        // Stays true only while every part has normals.
        bool normals = true;
        // The largest UV channel count over the parts.
        unsigned uvSets = 0;
        // Every bone name once, in first-appearance order; a bone's position here is its cluster
        // index.
        std::vector<std::string> boneNames;
        std::unique_ptr<Mesh> mesh;
        // Keys are raw bytes, so values must match bit for bit; -0.0 and 0.0 differ.
        std::unordered_map<std::string, int> welded; // control point by position, normal and weights
        // Pushed in step with AddControlPoint, so entry c holds the sorted weights of the c-th
        // control point added.
        std::vector<std::vector<std::pair<int, float>>> controlPointWeights;
    };
    using VertexWeights = std::vector<std::vector<std::pair<int, float>>>;

    // The order matters: MeshLayout must know the UV count and bone names before any part is read.
    // Welding spans parts, so a vertex shared by the parts of two materials becomes one control
    // point.
    bool ReadMesh(const aiNode* n, Node* node, const Matrix4d& geometric)
    {
        const std::string& name = node->GetName();
        MeshBuild build;
        for (unsigned i = 0; i < n->mNumMeshes; ++i)
        {
            const aiMesh* mesh = SourceMesh(n->mMeshes[i]);
            if (!mesh)
                return Fail("node " + platform::QuotedValue(name) + " names a mesh that does not exist");
            build.parts.push_back(mesh);
        }
        if (!MeshMaterials(node, &build))
            return false;
        MeshLayout(&build);
        for (const aiMesh* part : build.parts)
        {
            VertexWeights weights;
            std::vector<int> controlPointOf;
            if (!PartWeights(*part, name, build, &weights) ||
                !WeldPartVertices(*part, name, &weights, &build, &controlPointOf) ||
                !PartPolygons(*part, name, controlPointOf, &build))
                return false;
        }
        Mesh& mesh = *build.mesh;
        // A mesh with no vertices is dropped: the node keeps no mesh and is not counted as
        // skinned.
        if (mesh.GetControlPointCount() == 0)
            return true;
        // If any part lacked normals, every control point was made with a default normal, and
        // normals are computed here instead.
        if (!build.normals)
            mesh.ComputeNormals();
        // The geometric matrix is baked into the vertices only for meshes without bones, and only
        // when it differs from the default matrix.
        if (!build.boneNames.empty())
        {
            if (!MeshSkin(name, &build))
                return false;
            m_skinned.push_back(node);
        }
        else if (!(geometric.m == Matrix4d().m))
            mesh.Transform(geometric);
        node->SetMesh(std::move(build.mesh));
        return true;
    }

    // Materials in the order the parts use them; the reader's stand-in material for a mesh
    // without any counts as none.
    bool MeshMaterials(Node* node, MeshBuild* build)
    {
        std::vector<unsigned>& materialOf = build->materialOf;
        for (const aiMesh* part : build->parts)
        {
            // The index must name a source material, which m_materials mirrors.
            if (part->mMaterialIndex >= m_materials.size())
                return Fail("mesh of node " + platform::QuotedValue(node->GetName()) +
                            " names a material that does not exist");
            // Materials are kept in first-use order without repeats: parts using materials 3, 1, 3
            // give {3, 1}. Polygons later take the position in this list as their material index.
            if (std::find(materialOf.begin(), materialOf.end(), part->mMaterialIndex) == materialOf.end())
                materialOf.push_back(part->mMaterialIndex);
        }
        // Only a single distinct material that is Assimp's default counts as none; the node then
        // gets no materials and every polygon uses index 0.
        build->noMaterial = materialOf.size() == 1 && IsDefaultMaterial(*m_source.mMaterials[materialOf[0]]);
        if (!build->noMaterial)
            for (unsigned m : materialOf)
                node->AddMaterial(m_materials[m]);
        return true;
    }

    // The layers the mesh will have (normals only when every part has them) and its bones by
    // name across the parts, in the first part's cluster order.
    void MeshLayout(MeshBuild* build)
    {
        bool colors = false;
        for (const aiMesh* part : build->parts)
        {
            build->normals = build->normals && part->mNormals != nullptr;
            // Only the first colour channel is looked at, and one part having it is enough.
            colors = colors || part->mColors[0] != nullptr;
            build->uvSets = std::max(build->uvSets, part->GetNumUVChannels());
        }
        build->mesh = std::make_unique<Mesh>();
        build->mesh->SetUvSetCount(static_cast<int>(build->uvSets));
        build->mesh->SetHasVertexColors(colors);
        build->mesh->SetNormalsFromFile(build->normals);
        // Bones are gathered before any weights are read, because the weights index into this
        // list.
        for (const aiMesh* part : build->parts)
            for (unsigned b = 0; b < part->mNumBones; ++b)
            {
                const std::string bone = part->mBones[b]->mName.C_Str();
                if (std::find(build->boneNames.begin(), build->boneNames.end(), bone) == build->boneNames.end())
                    build->boneNames.push_back(bone);
            }
    }

    // Skin weights of each of the part's vertices, by the mesh's bone indices.
    bool PartWeights(const aiMesh& part, const std::string& name, const MeshBuild& build, VertexWeights* weights)
    {
        weights->assign(part.mNumVertices, {});
        for (unsigned b = 0; b < part.mNumBones; ++b)
        {
            const aiBone* bone = part.mBones[b];
            // The bone is always found, since MeshLayout collected the bones of every part.
            const int boneIndex = static_cast<int>(
                std::find(build.boneNames.begin(), build.boneNames.end(), std::string(bone->mName.C_Str())) -
                build.boneNames.begin());
            for (unsigned w = 0; w < bone->mNumWeights; ++w)
            {
                const aiVertexWeight& vw = bone->mWeights[w];
                if (vw.mVertexId >= part.mNumVertices)
                    return Fail("a skin weight of node " + platform::QuotedValue(name) +
                                " names a vertex that does not exist");
                // Weights are checked only for NaN and infinity, not for range.
                if (!std::isfinite(vw.mWeight))
                    return Fail("a skin weight of node " + platform::QuotedValue(name) + " is not a number");
                (*weights)[vw.mVertexId].push_back({boneIndex, vw.mWeight});
            }
        }
        return true;
    }

    // Each vertex of the part becomes a control point, or joins one with the same position,
    // normal and weights.
    bool WeldPartVertices(const aiMesh& part, const std::string& name, VertexWeights* weights, MeshBuild* build,
                          std::vector<int>* controlPointOf)
    {
        controlPointOf->assign(part.mNumVertices, 0);
        for (unsigned v = 0; v < part.mNumVertices; ++v)
        {
            const aiVector3D& p = part.mVertices[v];
            const Vec3d position{p.x, p.y, p.z};
            if (!Finite(position, kMaxCoordinate))
                return Fail("node " + platform::QuotedValue(name) + " has a vertex that is not finite or too large");
            Vec3d normal;
            if (build->normals)
            {
                const aiVector3D& q = part.mNormals[v];
                normal = {q.x, q.y, q.z};
                // A bad normal is stored as zero, but the key below still uses its raw bytes.
                if (!Finite(normal, kMaxCoordinate))
                    normal = {0, 0, 0};
            }
            auto& w = (*weights)[v];
            // Sorting makes the key independent of the order in which bones listed the vertex, so
            // equal weight sets weld.
            std::sort(w.begin(), w.end());
            // Texture coordinates are not part of the key. Two vertices that differ only in UVs
            // share a control point, and UVs live on polygon corners instead.
            std::string key(reinterpret_cast<const char*>(&p), sizeof(p));
            if (build->normals)
                key.append(reinterpret_cast<const char*>(&part.mNormals[v]), sizeof(aiVector3D));
            for (const auto& entry : w)
            {
                key.append(reinterpret_cast<const char*>(&entry.first), sizeof(int));
                key.append(reinterpret_cast<const char*>(&entry.second), sizeof(float));
            }
            auto found = build->welded.find(key);
            if (found == build->welded.end())
            {
                // When a new control point is made, its weights are recorded at once, keeping
                // controlPointWeights aligned with the mesh's control points.
                found = build->welded.emplace(key, build->mesh->AddControlPoint(position, normal)).first;
                build->controlPointWeights.push_back(w);
            }
            (*controlPointOf)[v] = found->second;
        }
        return true;
    }

    // The part's faces as polygons of the mesh, with their material and texture coordinates.
    bool PartPolygons(const aiMesh& part, const std::string& name, const std::vector<int>& controlPointOf,
                      MeshBuild* build)
    {
        const std::vector<unsigned>& materialOf = build->materialOf;
        // The part's material is its position in materialOf, or 0 when the mesh counts as having
        // none.
        const int material =
            build->noMaterial ? 0
                              : static_cast<int>(std::find(materialOf.begin(), materialOf.end(), part.mMaterialIndex) -
                                                 materialOf.begin());
        const unsigned uvSets = build->uvSets;
        static const double kNoUv[2] = {0.0, 0.0};
        std::vector<int> corners;
        std::vector<const double*> uvs;
        std::vector<double> uvStore;
        for (unsigned f = 0; f < part.mNumFaces; ++f)
        {
            const aiFace& face = part.mFaces[f];
            // The corner limit also bounds the per-face buffers below.
            if (face.mNumIndices == 0 || face.mNumIndices > kMaxPolygonCorners)
                return Fail("node " + platform::QuotedValue(name) + " has a polygon of no or too many corners");
            corners.clear();
            // Corner k of set s sits at s times the corner count plus k. In a triangle with two
            // sets, set 1, corner 2 sits at 5, with its pair at uvStore[10] and [11]. Sets a part
            // lacks keep pointing at kNoUv, (0, 0).
            uvs.assign(uvSets * face.mNumIndices, kNoUv);
            uvStore.assign(uvSets * face.mNumIndices * 2, 0.0);
            for (unsigned k = 0; k < face.mNumIndices; ++k)
            {
                const unsigned v = face.mIndices[k];
                if (v >= part.mNumVertices)
                    return Fail("node " + platform::QuotedValue(name) + " has a polygon corner that names no vertex");
                corners.push_back(controlPointOf[v]);
                for (unsigned s = 0; s < uvSets; ++s)
                    if (part.mTextureCoords[s])
                    {
                        double* pair = &uvStore[2 * (s * face.mNumIndices + k)];
                        pair[0] = part.mTextureCoords[s][v].x;
                        pair[1] = part.mTextureCoords[s][v].y;
                        if (!std::isfinite(pair[0]) || !std::isfinite(pair[1]))
                            return Fail("node " + platform::QuotedValue(name) +
                                        " has texture coordinates that are not finite");
                        uvs[s * face.mNumIndices + k] = pair;
                    }
            }
            // The UV pointers aim into uvStore, which the next face reassigns, so they are passed
            // to AddPolygon within this face.
            build->mesh->AddPolygon(corners, material, uvs);
        }
        return true;
    }

    // One cluster per bone with its offset matrix and the weights of the control points.
    bool MeshSkin(const std::string& name, MeshBuild* build)
    {
        const std::vector<std::string>& boneNames = build->boneNames;
        Skin& skin = build->mesh->EditSkin();
        // There is one cluster per bone name, in the order of boneNames, so weight entries can use
        // bone indices directly.
        skin.clusters.resize(boneNames.size());
        for (size_t b = 0; b < boneNames.size(); ++b)
        {
            skin.clusters[b].name = boneNames[b];
            // When several parts hold the bone, the offset matrix of the last one found is kept.
            for (const aiMesh* part : build->parts)
                for (unsigned i = 0; i < part->mNumBones; ++i)
                    if (boneNames[b] == part->mBones[i]->mName.C_Str())
                        skin.clusters[b].transform = RowForm(part->mBones[i]->mOffsetMatrix);
            if (!skin.clusters[b].transform.IsFiniteWithin(kMaxCoordinate))
                return Fail("a bone of node " + platform::QuotedValue(name) +
                            " has a transform that is not finite or too large");
        }
        // The weights of control point c go to the clusters they name, as entries of c and the
        // weight.
        for (size_t c = 0; c < build->controlPointWeights.size(); ++c)
            for (const auto& entry : build->controlPointWeights[c])
                skin.clusters[entry.first].entries.push_back({static_cast<int>(c), entry.second});
        return true;
    }

    void ReadSkins()
    {
        for (Node* node : m_skinned)
        {
            Skin& skin = node->GetMesh()->EditSkin();
            // The mesh node's own entry has itself as reference and the default relative matrix,
            // so its bind matrix is its global transform at the default take.
            m_scene->AddBindPoseEntry(node, node, Matrix4d());
            for (Cluster& cluster : skin.clusters)
            {
                // This finds the first non-root node whose file name equals the bone name. A bone
                // shared by several meshes keeps the bind entry of the first mesh, because later
                // entries are ignored.
                cluster.link = m_scene->FindNodeByFileName(cluster.name);
                if (!cluster.link)
                {
                    Fail("bone " + platform::QuotedValue(cluster.name) + " of node " +
                         platform::QuotedValue(node->GetName()) + " names no node");
                    // Returning stops at the first unresolved bone, leaving later skins unlinked.
                    return;
                }
                // The link's bind transform follows from the cluster's: the mesh's bind
                // transform times the inverse of the cluster's relative transform.
                m_scene->AddBindPoseEntry(cluster.link, node, Inverse(cluster.transform));
            }
        }
    }

    void ReadTakes()
    {
        for (unsigned a = 0; a < m_source.mNumAnimations; ++a)
        {
            const aiAnimation* anim = m_source.mAnimations[a];
            std::string takeName = anim->mName.C_Str();
            // AnimStack::Run becomes Run; other names are kept whole.
            if (takeName.compare(0, 11, "AnimStack::") == 0)
                takeName = takeName.substr(11);
            // The take is added before its keys are checked, so a refused take still stays in the
            // scene.
            Take* take = m_scene->AddTake(takeName);
            // Ticks are frames of the file's time mode; the default mode reads as seconds.
            const double ticks = anim->mTicksPerSecond > 0.0 ? anim->mTicksPerSecond : 1.0;
            take->frameRate = ticks > 1.0 ? ticks : 30.0;
            for (unsigned c = 0; c < anim->mNumChannels; ++c)
            {
                const aiNodeAnim* source = anim->mChannels[c];
                // Channels are keyed by node name through operator[], so two channels for one node
                // in a take append to the same key lists.
                Channel& channel = take->channels[source->mNodeName.C_Str()];
                for (unsigned k = 0; k < source->mNumPositionKeys; ++k)
                {
                    const aiVectorKey& key = source->mPositionKeys[k];
                    channel.translations.push_back({key.mTime / ticks, {key.mValue.x, key.mValue.y, key.mValue.z}});
                }
                for (unsigned k = 0; k < source->mNumRotationKeys; ++k)
                {
                    const aiQuatKey& key = source->mRotationKeys[k];
                    channel.rotations.push_back(
                        {key.mTime / ticks, {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w}});
                }
                for (unsigned k = 0; k < source->mNumScalingKeys; ++k)
                {
                    const aiVectorKey& key = source->mScalingKeys[k];
                    channel.scalings.push_back({key.mTime / ticks, {key.mValue.x, key.mValue.y, key.mValue.z}});
                }
                // Each channel is checked once its keys are in, so one bad channel ends the whole
                // read.
                if (!Sane(channel))
                {
                    Fail("take " + platform::QuotedValue(takeName) + " has keys that are not finite or out of order");
                    return;
                }
            }
        }
    }

    // Positions and scales must be finite and within kMaxCoordinate; rotations must only be
    // finite, with no bound. Times must be finite and must never decrease; equal times pass.
    static bool Sane(const Channel& c)
    {
        auto ordered = [](const auto& keys) {
            for (size_t i = 0; i < keys.size(); ++i)
                if (!std::isfinite(keys[i].first) || (i > 0 && keys[i].first < keys[i - 1].first))
                    return false;
            return true;
        };
        for (const auto& k : c.translations)
            if (!Finite(k.second, kMaxCoordinate))
                return false;
        for (const auto& k : c.scalings)
            if (!Finite(k.second, kMaxCoordinate))
                return false;
        for (const auto& k : c.rotations)
            if (!std::isfinite(k.second.x) || !std::isfinite(k.second.y) || !std::isfinite(k.second.z) ||
                !std::isfinite(k.second.w))
                return false;
        return ordered(c.translations) && ordered(c.rotations) && ordered(c.scalings);
    }

    const aiScene& m_source;
    Scene* m_scene;
    // Indexed like the source materials.
    std::vector<Material*> m_materials;
    // Nodes whose mesh has bones, in walk order, waiting for ReadSkins.
    std::vector<Node*> m_skinned;
    std::string m_error;
    // Current recursion depth of Walk.
    int m_depth = 0;
};
} // namespace

// Run never clears the scene, so what it reads is added to the nodes and takes the scene already
// holds. On failure the scene keeps what was read up to that point.
bool ReadScene(const aiScene& source, Scene* scene, std::string* error)
{
    return Reader(source, scene).Run(error);
}

} // namespace fbxio
