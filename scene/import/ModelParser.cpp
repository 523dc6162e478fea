// Node level of the model parser: user properties, the sphere-set cache, the model and its
// matrices.
#include "scene/import/ModelParser.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/math/CoreMath.h"
#include "lighting/SphereRepresentation.h"
#include "platform/fbx/Mesh.h"
#include "platform/fbx/Node.h"
#include "platform/fbx/Scene.h"
#include "scene/Bone.h"
#include "scene/SkinnedModel.h"

#include <cfloat>
#include <fstream>

// Read by CreateMeshModel when it builds each node's cache path; it starts as
// SphereRepresentation::CacheFolder.
std::string ModelParser::SphereCacheFolder = SphereRepresentation::CacheFolder;

namespace
{
// The defaults hold for a node without the matching properties. maxSubdivs and numSpheres stay 0
// unless the node is a caster.
struct NodeProperties
{
    bool castsShadow = true;
    bool caster = false;
    bool receiver = false;
    int maxSubdivs = 0;
    int numSpheres = 0;
};

// A present value that cannot be read counts as 0; then raised to the minimum and capped.
int CasterSetting(const fbxio::Node& node, const char* name, int absent, int minimum, int cap)
{
    // An absent property returns absent as it is, without the minimum or the cap: a missing
    // NumSpheres gives 8.
    if (!node.FindProperty(name))
        return absent;
    int value = 0;
    if (!node.GetPropertyInt(name, &value))
        value = 0;
    // The minimum is applied before the cap. A MaxSubdivs of 5 becomes 10, and an unreadable one
    // (0) becomes 10 too.
    if (value < minimum)
        value = minimum;
    if (value > cap)
    {
        CoreLog::Info("%s %d of node %s is capped at %d", name, value, node.GetName().c_str(), cap);
        value = cap;
    }
    return value;
}

NodeProperties ReadProperties(const fbxio::Node& node)
{
    NodeProperties p;
    // Only the presence of these properties matters, not their values.
    p.castsShadow = node.FindProperty("NoShadowCaster") == nullptr;
    p.caster = node.FindProperty("SHLightingCaster") != nullptr;
    p.receiver = node.FindProperty("SHLightingReceiver") != nullptr;
    if (p.caster)
    {
        // Sphere settings are read only for casters.
        p.maxSubdivs = CasterSetting(node, "MaxSubdivs", 60, 10, ModelParser::MaxSphereSubdivs);
        p.numSpheres = CasterSetting(node, "NumSpheres", 8, 1, ModelParser::MaxSphereCount);
    }
    return p;
}

SphereRepresentation* ReadSphereCache(const std::string& path, int numSpheres, int maxSubdivs)
{
    // No cache yet is the usual first run and says nothing; a cache that is there and cannot
    // be used is named, since its spheres are then computed again (which takes a while).
    std::ifstream in;
    std::string reason;
    // On failure, Open fills reason, which is compared with NoSuchFile to decide whether to log.
    if (!DataFile::Open(in, path, std::ios::binary, &reason))
    {
        if (reason != DataFile::NoSuchFile)
            CoreLog::Info("Sphere cache file %s cannot be read (%s): computing its spheres anew", path.c_str(),
                          reason.c_str());
        return nullptr;
    }
    // Null when the cache cannot be used for these settings; the caller then computes the spheres.
    SphereRepresentation* spheres = SphereRepresentation::ReadCache(in, numSpheres, maxSubdivs);
    if (!spheres)
        CoreLog::Info("Sphere cache file %s is damaged or made for other settings (%d spheres, %d subdivisions): "
                      "computing its spheres anew",
                      path.c_str(), numSpheres, maxSubdivs);
    return spheres;
}
} // namespace

ModelParser::ModelParser(Core* core, FlameFactory flameFactory) : m_core(core), m_flameFactory(std::move(flameFactory))
{
}

ModelParser::~ModelParser() = default;

Matrix ModelParser::FbxMatrixToMatrix(const fbxio::Matrix4d& m)
{
    Matrix out;
    // Copies element by element in the same row and column order, narrowing each double to float.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = static_cast<float>(m(r, c));
    return out;
}

bool ModelParser::GetBindPoseMatrix(const fbxio::Node& node, Matrix* matrix)
{
    fbxio::Matrix4d pose;
    // Returns false when the scene has no bind pose for the node, leaving matrix untouched.
    if (!node.GetScene()->GetBindPoseMatrix(&node, &pose))
        return false;
    *matrix = FbxMatrixToMatrix(pose);
    return true;
}

Model* ModelParser::CreateModel(fbxio::Node* node, const Matrix* parentTransform, CandleFlameRenderer*)
{
    // A flame name is checked before anything else, so such a node never becomes a mesh model.
    if (IsFlameNode(node->GetName()))
        return CreateFlame(node);
    try
    {
        return CreateMeshModel(node, parentTransform);
    }
    catch (const CoreExc& e)
    {
        // What was made for the node is freed on the way out; the message travels on.
        CoreLog::Info("%s", e.what());
        // The caller receives a plain CoreExc carrying only the message, so a CoreInvalidParameter
        // no longer arrives as its own type.
        throw CoreExc(e.what());
    }
}

Model* ModelParser::CreateFlame(fbxio::Node* node)
{
    // A missing factory skips the node: the result is null, not an exception.
    if (!m_flameFactory)
    {
        CoreLog::Info("No candle-flame factory is set: node %s skipped", node->GetName().c_str());
        return nullptr;
    }
    const float box[6] = {0, 0, 0, 3, 3, 3};
    Model* flame = m_flameFactory(node->GetName(), m_core, box);
    if (!flame)
        return nullptr;
    // The flame stands where the node stands in the world, whatever its parents do.
    const fbxio::Vec3d t = node->GetScene()->GetGlobalTransform(node).GetTranslation();
    // Only the translation row of the factory's parent matrix is replaced; the rest of that matrix
    // is kept.
    Matrix parent = flame->GetParentMatrix();
    parent(3, 0) = static_cast<float>(t.x);
    parent(3, 1) = static_cast<float>(t.y);
    parent(3, 2) = static_cast<float>(t.z);
    flame->SetParentMatrix(parent);
    return flame;
}

Model* ModelParser::CreateMeshModel(fbxio::Node* node, const Matrix* parentTransform)
{
    const std::string& name = node->GetName();
    const NodeProperties props = ReadProperties(*node);
    const std::string cachePath = SphereRepresentation::CachePath(SphereCacheFolder, name);

    std::unique_ptr<SphereRepresentation> spheres;
    if (props.caster)
        spheres.reset(ReadSphereCache(cachePath, props.numSpheres, props.maxSubdivs));
    // Decided before the vertices are built. Later, spheres is non-null exactly when the node is a
    // caster.
    const bool computeSpheres = props.caster && !spheres;

    MeshBuffers mesh;
    float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    // When the vertices cannot be built, the result is null, and any spheres read from the cache
    // are freed by the unique_ptr.
    if (!BuildVertices(*node, &mesh, box))
        return nullptr;
    // The spheres come from the positions and the box that BuildVertices filled, and are written
    // to the cache for the next run.
    if (computeSpheres)
    {
        spheres.reset(SphereRepresentation::Create(mesh.indices.data(), static_cast<int>(mesh.indices.size()),
                                                   mesh.positions.data(), mesh.vertexCount, box, props.numSpheres,
                                                   props.maxSubdivs));
        SphereRepresentation::WriteCache(cachePath, *spheres);
    }

    Skeleton skeleton = BuildSkeleton(*node, mesh.copies);
    // This check comes after any spheres were computed and cached, so a rejected mesh still leaves
    // its cache file behind.
    if (skeleton.bones.size() > MaxBones)
    {
        CoreLog::Info("Mesh %s has %zu bones, more than the %u the skinning shader holds", name.c_str(),
                      skeleton.bones.size(), MaxBones);
        return nullptr;
    }
    const bool skinned = skeleton.root != nullptr;
    // The materials get the skinned element list, while the stride below stays unskinned because
    // SkinnedModel appends the blend data itself.
    const VertexLayout layout = skinned ? VertexLayouts::Skinned(mesh.layout) : mesh.layout;
    unsigned elementCount = 0;
    const InputElementDesc* elements = VertexLayouts::Elements(layout, &elementCount);

    StaticModel::MaterialList materials;
    CreateMaterials(*node, &materials, elements, elementCount, props.receiver, skinned,
                    mesh.layout != VertexLayout::Untextured);

    // The stride always follows mesh.layout: a textured mesh passes 60 even when skinned.
    const int stride = static_cast<int>(VertexLayouts::Stride(mesh.layout));
    if (skinned)
    {
        // spheres.release() passes ownership to the model, which owns it even if its constructor
        // throws.
        auto model = std::make_unique<SkinnedModel>(name, m_core, std::move(mesh.indices), std::move(mesh.vertices),
                                                    stride, mesh.vertexCount, std::move(materials),
                                                    std::move(mesh.rangeEnds), parentTransform, box, spheres.release(),
                                                    std::move(skeleton.bones), skeleton.root, props.castsShadow);
        // If ImportAnimations throws, the unique_ptr frees the model; only a finished model is
        // released to the caller.
        ImportAnimations(*node->GetScene(), *node, model.get());
        CoreLog::Info("Skinned model created: %s", name.c_str());
        return model.release();
    }

    // Only the static branch sets a local matrix here; the skinned model keeps whatever its
    // construction gave it.
    auto model = std::make_unique<StaticModel>(name, m_core, std::move(mesh.indices), std::move(mesh.vertices), stride,
                                               mesh.vertexCount, std::move(materials), std::move(mesh.rangeEnds),
                                               parentTransform, box, spheres.release(), props.castsShadow);
    // local = inverse(bind pose) x global: vertices were carried into bind space.
    fbxio::Matrix4d bind;
    node->GetScene()->GetBindPoseMatrix(node, &bind);
    const fbxio::Matrix4d global = node->GetScene()->GetGlobalTransform(node);
    model->SetLocalMatrix(FbxMatrixToMatrix(fbxio::Inverse(bind) * global));
    CoreLog::Info("Static model created: %s", name.c_str());
    return model.release();
}
