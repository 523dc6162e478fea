// The node of every scene graph: an abstract scene object with owned children, an axis-aligned
// bounding box with its centre and radius, a name, a parent and a local matrix, a shadow-caster
// flag and an optional sphere set. Drawable things of the show derive from it.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "lighting/SpherePlacement.h"
#include "scene/RenderPass.h"

#include <string>
#include <vector>

class Core;
class SHLighting;
class SphereRepresentation;

class Model : public SpherePlacement
{
public:
    // box: minimum x, y, z then maximum x, y, z in the model's own space. The model takes
    // ownership of spheres (may be null).
    Model(Core* core, const std::string& name, const float box[6], bool castsShadow, SphereRepresentation* spheres);
    // Deletes the children in order, then the sphere set.
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The matrix that carries sphere sphereIndex of the sphere set into world space; identity
    // unless a derived model places its spheres.
    Matrix* GetSphereTransform(Matrix* out, int sphereIndex) const override;
    // A reference position of the model; (0, 0, 0) unless a derived model tells otherwise.
    virtual Vec3* GetPosition(Vec3* out) const;
    // Per-frame animation step; nothing by default.
    virtual void Update(float dt, float time);
    virtual void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                        RenderTargetMap* targets) = 0;

    // Appends child, takes ownership and grows this box to contain the child's box. Refused
    // (false, nothing changes) for null, for a child that already has a parent, and for this
    // model or one of its ancestors, which would make the tree a cycle.
    bool AddChild(Model* child);
    std::vector<Model*> GetChildren() const { return m_children; }
    std::string GetName() const { return m_name; }
    Model* GetParent() const { return m_parent; }

    const float* GetBoxMin() const { return m_boxMin; }
    const float* GetBoxMax() const { return m_boxMax; }
    const Vec3& GetCenter() const { return m_center; }
    float GetRadius() const { return m_radius; }
    bool CastsShadow() const { return m_castsShadow; }
    SphereRepresentation* GetSphereRepresentation() const { return m_spheres; }

    const Matrix& GetParentMatrix() const { return m_parentMatrix; }
    void SetParentMatrix(const Matrix& matrix) { m_parentMatrix = matrix; }
    const Matrix& GetLocalMatrix() const { return m_localMatrix; }
    void SetLocalMatrix(const Matrix& matrix) { m_localMatrix = matrix; }

protected:
    // Centre and radius follow the box.
    void UpdateBounds();

    std::vector<Model*> m_children;
    Model* m_parent = nullptr;
    float m_boxMin[3];
    float m_boxMax[3];
    Vec3 m_center;
    float m_radius = 0.0f;
    std::string m_name;
    Core* m_core;
    Matrix m_parentMatrix = Matrix::Identity();
    Matrix m_localMatrix = Matrix::Identity();
    bool m_castsShadow;
    SphereRepresentation* m_spheres;
};
