/*
 * A node answers transform queries from its stored chain, letting a take's channels, looked up by
 * name, replace either the whole local transform or single pivot steps; its properties sit in a
 * map keyed by exact name.
 */
#include "platform/fbx/Node.h"

#include "platform/fbx/Mesh.h"
#include "platform/fbx/Take.h"

#include <climits>
#include <cmath>

namespace fbxio
{

namespace
{
// Suffixes the reader gives pivot-step channels; GetKeyTimes tries them when no whole-node channel
// exists.
const char kRotationStep[] = "_$AssimpFbx$_Rotation";
const char kTranslationStep[] = "_$AssimpFbx$_Translation";
} // namespace

Node::Node(Scene* scene, const std::string& name, const std::string& fileName)
    : m_scene(scene), m_name(name), m_fileName(fileName)
{
}

void Node::AddChild(Node* child)
{
    // Each call overwrites the child's parent link; the list holds raw pointers the node never
    // deletes.
    child->m_parent = this;
    m_children.push_back(child);
}

void Node::SetMesh(std::unique_ptr<Mesh> mesh)
{
    m_mesh = std::move(mesh);
}

const PropertyValue* Node::FindProperty(const std::string& name) const
{
    auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : &it->second;
}

bool Node::GetPropertyInt(const std::string& name, int* value) const
{
    const PropertyValue* p = FindProperty(name);
    if (!p || p->type == PropertyValue::Type::String || p->type == PropertyValue::Type::Vector)
        return false;
    // For example 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT_MAX; NaN leaves *value untouched.
    const double v = p->number;
    if (std::isnan(v))
        return false;
    // Clamp before converting: a cast of an out-of-range double is undefined.
    if (v >= static_cast<double>(INT_MAX))
        *value = INT_MAX;
    else if (v <= static_cast<double>(INT_MIN))
        *value = INT_MIN;
    else
        *value = static_cast<int>(v);
    return true;
}

Matrix4d Node::GetLocalTransform() const
{
    return GetLocalTransform(nullptr, 0.0);
}

Matrix4d Node::GetLocalTransform(const Take* take, double seconds) const
{
    if (take)
        if (const Channel* whole = take->Find(m_fileName))
            return whole->Evaluate(seconds);
    // The chain runs from the outermost pivot step to the node's own transform; in the row
    // convention the innermost matrix comes first.
    Matrix4d local;
    // For a chain [outer, middle, own] the product is own * middle * outer, so a point meets its
    // own transform first; an empty chain gives the identity.
    for (auto step = m_chain.rbegin(); step != m_chain.rend(); ++step)
    {
        const Channel* channel = take ? take->Find(step->name) : nullptr;
        local = local * (channel ? channel->Evaluate(seconds) : step->matrix);
    }
    return local;
}

std::vector<double> Node::GetKeyTimes(const Take& take, bool rotation) const
{
    std::vector<double> times;
    const Channel* channel = take.Find(m_fileName);
    // The whole-node channel wins; otherwise the step of the asked kind is tried, and failing both
    // the list stays empty.
    if (!channel)
        channel = take.Find(m_fileName + (rotation ? kRotationStep : kTranslationStep));
    if (!channel)
        return times;
    if (rotation)
        for (const auto& key : channel->rotations)
            times.push_back(key.first);
    else
        for (const auto& key : channel->translations)
            times.push_back(key.first);
    return times;
}

} // namespace fbxio
