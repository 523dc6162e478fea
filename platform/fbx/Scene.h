// An imported scene in the FBX SDK's shape: the node tree under a root node, the materials, the
// takes (entry 0 is the default take, which holds no animation) with a current take, the axis
// system and unit of the file with their conversions, and a bind pose. Global transforms are
// products of local transforms from the root, in the row-vector convention, after the axis and
// unit conversions the caller asked for.
#pragma once

#include "platform/fbx/Material.h"
#include "platform/fbx/Matrix4d.h"
#include "platform/fbx/Node.h"
#include "platform/fbx/Take.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fbxio
{

// Which file axis is up, front and right, each with its sign (axis 0 x, 1 y, 2 z).
struct AxisSystem
{
    int upAxis = 1, upSign = 1;
    int frontAxis = 2, frontSign = 1;
    int coordAxis = 0, coordSign = 1;

    // Up +Y, front +Z, right-handed: what the engine works in.
    static AxisSystem Preset() { return {}; }
    bool operator==(const AxisSystem& o) const
    {
        return upAxis == o.upAxis && upSign == o.upSign && frontAxis == o.frontAxis && frontSign == o.frontSign &&
               coordAxis == o.coordAxis && coordSign == o.coordSign;
    }
    bool operator!=(const AxisSystem& o) const { return !(*this == o); }
};

class Scene
{
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Removes everything an earlier import put here.
    void Clear();

    Node* GetRootNode() const { return m_root; }
    Node* CreateNode(const std::string& name, const std::string& fileName);
    Node* FindNodeByFileName(const std::string& fileName) const;
    int GetNodeCount() const { return static_cast<int>(m_nodes.size()); }

    Material* CreateMaterial();

    // The file's axis system and unit (centimetres per file unit).
    const AxisSystem& GetAxisSystem() const { return m_axes; }
    void SetAxisSystem(const AxisSystem& axes) { m_axes = axes; }
    double GetUnitScaleFactor() const { return m_unitScale; }
    void SetUnitScaleFactor(double factor) { m_unitScale = factor; }
    // Rewrites the scene to the preset axes or to centimetres: from here on global transforms
    // include the conversion. The file's values stay readable above.
    void ConvertAxisSystem();
    void ConvertUnit();

    // Takes: entry 0 is the default take; the file's takes follow in file order.
    int GetTakeCount() const { return static_cast<int>(m_takes.size()); }
    const Take& GetTake(int index) const { return *m_takes[index]; }
    Take* AddTake(const std::string& name);
    void SetCurrentTake(int index) { m_currentTake = index; }
    const Take* GetCurrentTake() const { return m_currentTake > 0 ? m_takes[m_currentTake].get() : nullptr; }

    // Global transform of a node at the default take, and in the current take at a time.
    Matrix4d GetGlobalTransform(const Node* node) const;
    Matrix4d GetGlobalTransform(const Node* node, double seconds) const;

    // The bind pose: the node's global transform when its skin was bound. False (and the
    // matrix untouched) for a node the pose does not hold.
    bool GetBindPoseMatrix(const Node* node, Matrix4d* matrix) const;
    // The node's bind matrix is relative times the global transform of reference at the
    // default take (after conversions). The first entry of a node stays.
    void AddBindPoseEntry(const Node* node, const Node* reference, const Matrix4d& relative);

private:
    Matrix4d RootTransform() const;

    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<Material>> m_materials;
    std::vector<std::unique_ptr<Take>> m_takes;
    std::map<const Node*, std::pair<const Node*, Matrix4d>> m_bindPose;
    Node* m_root = nullptr;
    AxisSystem m_axes;
    double m_unitScale = 1.0;
    bool m_axesConverted = false;
    bool m_unitConverted = false;
    int m_currentTake = 0;
};

} // namespace fbxio
