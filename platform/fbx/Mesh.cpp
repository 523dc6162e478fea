/*
 * Builds and reshapes the mesh's flat arrays: positions and normals grow together, one per control
 * point, so ComputeNormals and Transform index both alike, and each polygon appends its corners,
 * material and UV pairs.
 */
#include "platform/fbx/Mesh.h"

#include <cmath>

namespace fbxio
{

namespace
{
Vec3d Sub(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3d Normalised(const Vec3d& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Returns the input unchanged, so a control point that no polygon touches keeps a zero normal.
    if (length == 0.0 || !std::isfinite(length))
        return v;
    return {v.x / length, v.y / length, v.z / length};
}
} // namespace

bool Mesh::IsTriangleMesh() const
{
    // An empty mesh counts as a triangle mesh.
    for (int size : m_polygonSizes)
        if (size != 3)
            return false;
    return true;
}

int Mesh::AddControlPoint(const Vec3d& position, const Vec3d& normal)
{
    m_controlPoints.push_back(position);
    m_normals.push_back(normal);
    return static_cast<int>(m_controlPoints.size()) - 1;
}

void Mesh::AddPolygon(const std::vector<int>& controlPoints, int material, const std::vector<const double*>& uvs)
{
    m_polygonStarts.push_back(static_cast<int>(m_corners.size()));
    m_polygonSizes.push_back(static_cast<int>(controlPoints.size()));
    m_polygonMaterials.push_back(material);
    for (size_t k = 0; k < controlPoints.size(); ++k)
    {
        m_corners.push_back(controlPoints[k]);
        for (size_t s = 0; s < m_uvSets.size(); ++s)
        {
            // uvs lists pointers set by set: for a triangle with two sets, set 1 corner 2 is uvs[1
            // * 3 + 2] = uvs[5].
            const double* uv = uvs[s * controlPoints.size() + k];
            m_uvSets[s].push_back(uv[0]);
            m_uvSets[s].push_back(uv[1]);
        }
    }
}

void Mesh::ComputeNormals()
{
    std::vector<Vec3d> sums(m_controlPoints.size());
    for (size_t p = 0; p < m_polygonStarts.size(); ++p)
    {
        const int* c = &m_corners[m_polygonStarts[p]];
        const int n = m_polygonSizes[p];
        // Fan from the first corner: counter-clockwise corners give an outward normal.
        for (int k = 1; k + 1 < n; ++k)
        {
            const Vec3d& a = m_controlPoints[c[0]];
            // Every fan triangle counts equally whatever its area; a polygon below three corners
            // adds nothing.
            const Vec3d face = Normalised(Cross(Sub(m_controlPoints[c[k]], a), Sub(m_controlPoints[c[k + 1]], a)));
            for (int j : {0, k, k + 1})
            {
                sums[c[j]].x += face.x;
                sums[c[j]].y += face.y;
                sums[c[j]].z += face.z;
            }
        }
    }
    for (size_t i = 0; i < sums.size(); ++i)
        m_normals[i] = Normalised(sums[i]);
}

void Mesh::Transform(const Matrix4d& m)
{
    // A singular m yields the identity here, leaving normal directions as they were.
    Matrix4d normalMatrix = Inverse(m);
    // Transpose of the inverse, without the translation.
    Matrix4d t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t(r, c) = normalMatrix(c, r);
    for (size_t i = 0; i < m_controlPoints.size(); ++i)
    {
        m_controlPoints[i] = TransformPoint(m_controlPoints[i], m);
        // The last column of t is (0, 0, 0, 1), so w stays 1; renormalising restores unit length
        // after scaling, as x scaled by 2 turns (0.6, 0.8, 0) into (0.3, 0.8, 0).
        m_normals[i] = Normalised(TransformPoint(m_normals[i], t));
    }
}

} // namespace fbxio
