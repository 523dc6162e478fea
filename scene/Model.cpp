/*
 * Keeps the base scene-graph node's bounds and ownership. The constructor splits the six-float
 * box, AddChild links a child and grows the box, and UpdateBounds recomputes the centre and radius
 * whenever the box changes.
 */
#include "scene/Model.h"

#include "core/math/CoreMath.h"
#include "lighting/SphereRepresentation.h"

#include <algorithm>

Model::Model(Core* core, const std::string& name, const float box[6], bool castsShadow, SphereRepresentation* spheres)
    : m_name(name), m_core(core), m_castsShadow(castsShadow), m_spheres(spheres)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        m_boxMin[axis] = box[axis];
        m_boxMax[axis] = box[axis + 3];
    }
    UpdateBounds();
}

Model::~Model()
{
    for (Model* child : m_children)
        delete child;
    delete m_spheres;
}

Matrix* Model::GetSphereTransform(Matrix* out, int sphereIndex) const
{
    *out = Matrix::Identity();
    return out;
}

Vec3* Model::GetPosition(Vec3* out) const
{
    *out = Vec3(0, 0, 0);
    return out;
}

void Model::Update(float dt, float time) {}

bool Model::AddChild(Model* child)
{
    if (!child || child->m_parent)
        return false;
    for (const Model* ancestor = this; ancestor; ancestor = ancestor->m_parent)
        if (ancestor == child)
            return false;
    m_children.push_back(child);
    child->m_parent = this;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The child's box is merged as stored, without applying its local matrix, and the box only
        // ever grows.
        m_boxMin[axis] = std::min(m_boxMin[axis], child->m_boxMin[axis]);
        m_boxMax[axis] = std::max(m_boxMax[axis], child->m_boxMax[axis]);
    }
    UpdateBounds();
    return true;
}

void Model::UpdateBounds()
{
    const Vec3 minimum(m_boxMin[0], m_boxMin[1], m_boxMin[2]);
    const Vec3 maximum(m_boxMax[0], m_boxMax[1], m_boxMax[2]);
    const Vec3 sum = minimum + maximum;
    // Example: box (-2,0,0) to (4,2,0) gives centre (1,1,0) and half extent (3,1,0), so the radius
    // is sqrt(10), about 3.16, reaching the box corners.
    m_center = Vec3(sum.x / 2.0f, sum.y / 2.0f, sum.z / 2.0f);
    const Vec3 half = maximum - m_center;
    m_radius = Vec3Length(&half);
}
