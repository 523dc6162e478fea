// A polygon mesh of an imported scene in the FBX SDK's shape: control points with one normal
// each, polygons of corners that index the control points, one material id per polygon and UV
// sets with one pair per polygon corner, plus the skin that deforms it. The reader gives every
// polygon corner its own vertex; equal corners (same position, normal and skin weights) are
// welded back into control points here, numbered in the order the corners first use them.
#pragma once

#include "platform/fbx/Matrix4d.h"

#include <string>
#include <vector>

namespace fbxio
{

class Node;

struct ClusterEntry
{
    int controlPoint = 0;
    double weight = 0.0;
};

// One bone's influence: its link node and the control points it moves.
struct Cluster
{
    std::string name;
    Node* link = nullptr;
    std::vector<ClusterEntry> entries;
    Matrix4d transform; // the mesh's bind transform relative to the link's bind transform
};

struct Skin
{
    std::vector<Cluster> clusters;
};

class Mesh
{
public:
    int GetControlPointCount() const { return static_cast<int>(m_controlPoints.size()); }
    const std::vector<Vec3d>& GetControlPoints() const { return m_controlPoints; }
    // One unit normal per control point: the file's, or averaged from the polygons around the
    // control point when the file has none.
    const std::vector<Vec3d>& GetNormals() const { return m_normals; }
    bool NormalsFromFile() const { return m_normalsFromFile; }

    int GetPolygonCount() const { return static_cast<int>(m_polygonStarts.size()); }
    int GetPolygonSize(int polygon) const { return m_polygonSizes[polygon]; }
    int GetPolygonVertex(int polygon, int corner) const { return m_corners[m_polygonStarts[polygon] + corner]; }
    // Index of the polygon's material in its node's material list.
    int GetPolygonMaterial(int polygon) const { return m_polygonMaterials[polygon]; }
    bool IsTriangleMesh() const;

    int GetUvSetCount() const { return static_cast<int>(m_uvSets.size()); }
    // The pair of a polygon corner in a UV set (u, v as in the file).
    const double* GetPolygonUv(int set, int polygon, int corner) const
    {
        return &m_uvSets[set][2 * (m_polygonStarts[polygon] + corner)];
    }
    bool HasVertexColors() const { return m_hasVertexColors; }

    // Null when no skin deforms the mesh.
    const Skin* GetSkin() const { return m_skin.clusters.empty() ? nullptr : &m_skin; }
    Skin& EditSkin() { return m_skin; }

    // Building, by the scene reader.
    int AddControlPoint(const Vec3d& position, const Vec3d& normal);
    void AddPolygon(const std::vector<int>& controlPoints, int material, const std::vector<const double*>& uvs);
    void SetUvSetCount(int count) { m_uvSets.assign(count, {}); }
    void SetHasVertexColors(bool value) { m_hasVertexColors = value; }
    // Replaces the normals by the average of the unit polygon normals around each control point.
    void ComputeNormals();
    void SetNormalsFromFile(bool value) { m_normalsFromFile = value; }
    // Carries positions and normals through m (normals by its inverse transpose).
    void Transform(const Matrix4d& m);

private:
    std::vector<Vec3d> m_controlPoints;
    std::vector<Vec3d> m_normals;
    std::vector<int> m_corners;
    std::vector<int> m_polygonStarts;
    std::vector<int> m_polygonSizes;
    std::vector<int> m_polygonMaterials;
    std::vector<std::vector<double>> m_uvSets;
    bool m_normalsFromFile = false;
    bool m_hasVertexColors = false;
    Skin m_skin;
};

} // namespace fbxio
