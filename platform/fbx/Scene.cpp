/*
 * Owns nodes, materials and takes through unique pointers, so the raw pointers it hands out stay
 * valid while the vectors grow, until Clear or destruction. Axis and unit conversion are only
 * flags, which RootTransform folds into the end of every global transform. Bind entries are
 * resolved against the default take each time they are read.
 */
#include "platform/fbx/Scene.h"

#include "platform/fbx/Mesh.h"

namespace fbxio
{

Scene::Scene()
{
    // Clear makes the root node and the default take, so even an empty scene has one node and one
    // take.
    Clear();
}

Scene::~Scene() = default;

void Scene::Clear()
{
    m_nodes.clear();
    m_materials.clear();
    m_takes.clear();
    m_bindPose.clear();
    m_axes = AxisSystem::Preset();
    m_unitScale = 1.0;
    m_axesConverted = false;
    m_unitConverted = false;
    m_currentTake = 0;
    m_root = CreateNode("RootNode", "RootNode");
    AddTake("Default");
}

Node* Scene::CreateNode(const std::string& name, const std::string& fileName)
{
    m_nodes.push_back(std::make_unique<Node>(this, name, fileName));
    return m_nodes.back().get();
}

Node* Scene::FindNodeByFileName(const std::string& fileName) const
{
    for (const auto& node : m_nodes)
        if (node.get() != m_root && node->GetFileName() == fileName)
            return node.get();
    return nullptr;
}

Material* Scene::CreateMaterial()
{
    m_materials.push_back(std::make_unique<Material>());
    return m_materials.back().get();
}

void Scene::ConvertAxisSystem()
{
    m_axesConverted = true;
}

void Scene::ConvertUnit()
{
    m_unitConverted = true;
}

Take* Scene::AddTake(const std::string& name)
{
    m_takes.push_back(std::make_unique<Take>());
    m_takes.back()->name = name;
    return m_takes.back().get();
}

Matrix4d Scene::RootTransform() const
{
    Matrix4d root;
    if (m_axesConverted)
    {
        // Row i of the column-form conversion picks the file axis that becomes engine axis i
        // (x from the right axis, y from up, z from front); our row form is its transpose.
        const int axis[3] = {m_axes.coordAxis, m_axes.upAxis, m_axes.frontAxis};
        const int sign[3] = {m_axes.coordSign, m_axes.upSign, m_axes.frontSign};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                root(r, c) = 0.0;
        // Each step sets row axis[i], column i. For a Z-up file (up 2, front 1, right 0, all signs
        // +1) this sets (0,0), (2,1) and (1,2), so engine y takes file z; the preset axes give the
        // identity.
        for (int i = 0; i < 3; ++i)
            if (axis[i] >= 0 && axis[i] < 3)
                root(axis[i], i) = sign[i] < 0 ? -1.0 : 1.0;
    }
    // Translations pass through this 3x3 in the product too, so they are scaled as well.
    if (m_unitConverted)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                root(r, c) *= m_unitScale;
    return root;
}

Matrix4d Scene::GetGlobalTransform(const Node* node) const
{
    Matrix4d global;
    // The node's local transform comes first, then each parent's up to the root, whose own
    // transform is left out.
    for (const Node* n = node; n && n != m_root; n = n->GetParent())
        global = global * n->GetLocalTransform();
    return global * RootTransform();
}

Matrix4d Scene::GetGlobalTransform(const Node* node, double seconds) const
{
    const Take* take = GetCurrentTake();
    Matrix4d global;
    for (const Node* n = node; n && n != m_root; n = n->GetParent())
        global = global * n->GetLocalTransform(take, seconds);
    return global * RootTransform();
}

bool Scene::GetBindPoseMatrix(const Node* node, Matrix4d* matrix) const
{
    auto it = m_bindPose.find(node);
    if (it == m_bindPose.end())
        return false;
    *matrix = it->second.second * GetGlobalTransform(it->second.first);
    return true;
}

void Scene::AddBindPoseEntry(const Node* node, const Node* reference, const Matrix4d& relative)
{
    m_bindPose.emplace(node, std::make_pair(reference, relative));
}

} // namespace fbxio
