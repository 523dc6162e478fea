// A node of an imported scene as the FBX SDK presents one: name, parent and children, its mesh
// attribute, its materials, its user properties and its local transform. The reader's pivot
// helper nodes are folded into the node they belong to: the node's local transform is the chain
// of pivot steps and its own transform, and the geometric offset belongs to its mesh only.
#pragma once

#include "platform/fbx/Matrix4d.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fbxio
{

class Mesh;
class Scene;
struct Material;
struct Take;

struct PropertyValue
{
    enum class Type
    {
        Bool,
        Int,
        Float,
        UInt64,
        String,
        Vector,
    };
    Type type = Type::Int;
    double number = 0.0; // Bool, Int, Float and UInt64 values
    std::string text;    // String values
    Vec3d vector;        // Vector values
};

// One matrix of a node's local transform chain, named as the take channels that move it.
struct TransformStep
{
    std::string name;
    Matrix4d matrix;
};

class Node
{
public:
    Node(Scene* scene, const std::string& name, const std::string& fileName);

    // Unique within the scene: the reader renames repeated names "name001", "name002", ...
    const std::string& GetName() const { return m_name; }
    // The name the file gives the node, which bones and take channels refer to.
    const std::string& GetFileName() const { return m_fileName; }
    Scene* GetScene() const { return m_scene; }
    Node* GetParent() const { return m_parent; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    Node* GetChild(int index) const { return index >= 0 && index < GetChildCount() ? m_children[index] : nullptr; }
    void AddChild(Node* child);

    // The mesh attribute, or null for a node that is no mesh.
    Mesh* GetMesh() const { return m_mesh.get(); }
    void SetMesh(std::unique_ptr<Mesh> mesh);

    int GetMaterialCount() const { return static_cast<int>(m_materials.size()); }
    const Material* GetMaterial(int index) const { return m_materials[index]; }
    void AddMaterial(const Material* material) { m_materials.push_back(material); }

    // User properties by exact, case-sensitive name.
    const PropertyValue* FindProperty(const std::string& name) const;
    // The value as a 32-bit integer (fractions cut toward zero, clamped to the int range);
    // false for a missing property or one that holds no number.
    bool GetPropertyInt(const std::string& name, int* value) const;
    void SetProperty(const std::string& name, const PropertyValue& value) { m_properties[name] = value; }

    // The local transform without animation, and in a take at a time: a channel named like the
    // node replaces the whole chain, one named like a pivot step replaces that step.
    Matrix4d GetLocalTransform() const;
    Matrix4d GetLocalTransform(const Take* take, double seconds) const;
    void SetTransformChain(std::vector<TransformStep> steps) { m_chain = std::move(steps); }

    // Seconds of the keys on the node's rotation (or translation) curves in a take.
    std::vector<double> GetKeyTimes(const Take& take, bool rotation) const;

private:
    Scene* m_scene;
    std::string m_name;
    std::string m_fileName;
    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    std::unique_ptr<Mesh> m_mesh;
    std::vector<const Material*> m_materials;
    std::map<std::string, PropertyValue> m_properties;
    std::vector<TransformStep> m_chain;
};

} // namespace fbxio
