// Mesh level of the model parser: vertices from control points, split where a polygon corner
// needs other texture coordinates or another material, triangles grouped by material, tangent
// frames and the packing into the vertex layouts.
#include "scene/import/ModelParser.h"

#include "core/CoreLog.h"
#include "core/math/CoreMath.h"
#include "platform/fbx/Material.h"
#include "platform/fbx/Mesh.h"
#include "platform/fbx/Node.h"
#include "platform/fbx/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Normals go through the inverse transpose of the bind matrix and are made unit length again:
// the bind matrix may scale.
Matrix NormalMatrix(const Matrix& bind)
{
    // Only the upper 3x3 of the inverse is copied, transposed; the rest of t stays identity, so a
    // translation in the bind matrix never moves a normal.
    Matrix inverse;
    MatrixInverse(&inverse, &bind);
    Matrix t = Matrix::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t(r, c) = inverse(c, r);
    return t;
}

Vec3 Unit(const Vec3& v)
{
    // A zero or non-finite length returns v unchanged, so a zero normal stays zero instead of
    // turning into NaNs.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f && std::isfinite(length) ? v * (1.0f / length) : v;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Any unit vector perpendicular to n.
Vec3 Perpendicular(const Vec3& n)
{
    // The axis is chosen so it is never nearly parallel to n, which would make the cross product
    // tiny. Example: n = (1,0,0) has |x| >= 0.9, so the axis is (0,1,0) and the result is (0,0,1).
    const Vec3 axis = std::fabs(n.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 p = Unit(Cross(n, axis));
    // A zero or non-finite n leaves the cross product without unit length, so a fixed axis is
    // returned instead.
    return Dot(p, p) > 0.5f ? p : Vec3(1, 0, 0);
}

// Returns the index of the first node material whose given string member is non-empty, or -1 when
// none has one. The member pointer lets one loop serve both the diffuse and the ambient texture.
int FirstMaterialWith(const fbxio::Node& node, std::string fbxio::Material::*texture)
{
    for (int i = 0; i < node.GetMaterialCount(); ++i)
        if (!(node.GetMaterial(i)->*texture).empty())
            return i;
    return -1;
}
} // namespace

MeshLayers ModelParser::FindLayers(const fbxio::Node& node)
{
    MeshLayers layers;
    const fbxio::Mesh* mesh = node.GetMesh();
    if (!mesh)
        return layers;
    layers.hasColors = mesh->HasVertexColors();
    const int uvSets = mesh->GetUvSetCount();
    const int diffuse = FirstMaterialWith(node, &fbxio::Material::diffuseTexture);
    const int ambient = FirstMaterialWith(node, &fbxio::Material::ambientTexture);
    layers.diffuseTexture = diffuse >= 0;
    layers.ambientTexture = ambient >= 0;
    // A material's UV set is taken only when the mesh has that many sets; otherwise the set stays
    // -1.
    if (diffuse >= 0 && node.GetMaterial(diffuse)->diffuseUvSet < uvSets)
        layers.diffuseUvSet = node.GetMaterial(diffuse)->diffuseUvSet;
    if (ambient >= 0 && node.GetMaterial(ambient)->ambientUvSet < uvSets)
        layers.ambientUvSet = node.GetMaterial(ambient)->ambientUvSet;
    for (int i = 0; i < node.GetMaterialCount(); ++i)
        layers.shadedMaterial = layers.shadedMaterial || node.GetMaterial(i)->shading != fbxio::ShadingClass::Other;
    // Without a usable diffuse UV set both textures are dropped, and BuildVertices then picks the
    // Untextured layout.
    if (layers.diffuseTexture && layers.diffuseUvSet < 0)
    {
        CoreLog::Info("Texture found, but no UV coordinates, ignoring texture");
        layers.diffuseTexture = false;
        layers.ambientTexture = false;
    }
    return layers;
}

bool ModelParser::ExtractMesh(const fbxio::Node& node, std::vector<MeshVertex>* vertices,
                              std::vector<uint32_t>* indices, CopyMap* copies, float box[6])
{
    const fbxio::Mesh* mesh = node.GetMesh();
    // The node must have a mesh; BuildVertices checks this before calling.
    if (!mesh->IsTriangleMesh())
    {
        CoreLog::Info("Mesh is not a TriangleMesh!");
        return false;
    }
    const MeshLayers layers = FindLayers(node);
    if (layers.hasColors)
        CoreLog::Info("Color per vertex not supported! Ignoring color values!");
    // UV pairs come one per polygon corner; the first set is read only with a diffuse texture.
    const int firstSet = layers.diffuseTexture ? layers.diffuseUvSet : -1;
    const int secondSet = layers.ambientUvSet;

    // Without a bind pose, GetBindPoseMatrix leaves the matrix untouched, so the mesh stays in its
    // own space.
    Matrix bind = Matrix::Identity();
    GetBindPoseMatrix(node, &bind);
    const Matrix normalMatrix = NormalMatrix(bind);

    const int controlPoints = mesh->GetControlPointCount();
    vertices->clear();
    // The first controlPoints vertices are the control points themselves, in order; the extra half
    // of room is reserved for copies made by splitting.
    vertices->reserve(controlPoints + controlPoints / 2);
    for (int i = 0; i < controlPoints; ++i)
    {
        const fbxio::Vec3d& p = mesh->GetControlPoints()[i];
        const fbxio::Vec3d& n = mesh->GetNormals()[i];
        MeshVertex v;
        const Vec3 position(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
        const Vec3 normal(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
        Vec3TransformCoord(&v.Position, &position, &bind);
        Vec3 turned;
        Vec3TransformNormal(&turned, &normal, &normalMatrix);
        v.Normal = Unit(turned);
        vertices->push_back(v);
        const float* xyz = &v.Position.x;
        for (int a = 0; a < 3; ++a)
        {
            // The box grows over bind-space positions of every control point, including ones no
            // polygon uses.
            box[a] = std::min(box[a], xyz[a]);
            box[3 + a] = std::max(box[3 + a], xyz[a]);
        }
    }

    // When no UV set is read, vertices are split only where materials differ.
    const bool perCorner = firstSet >= 0 || secondSet >= 0;
    const int materialCount = node.GetMaterialCount();
    std::vector<bool> used(controlPoints, false);
    indices->clear();
    indices->reserve(3 * mesh->GetPolygonCount());
    for (int p = 0; p < mesh->GetPolygonCount(); ++p)
    {
        // With no materials, or a negative polygon material, the polygon counts as material 0.
        int m = materialCount > 0 ? mesh->GetPolygonMaterial(p) : 0;
        if (m < 0)
            m = 0;
        for (int k = 0; k < 3; ++k)
        {
            const int c = mesh->GetPolygonVertex(p, k);
            MeshVertex& vertex = (*vertices)[c];
            // The first corner that reaches a control point claims it for its own material.
            if (vertex.MaterialId == -1)
                vertex.MaterialId = m;
            const bool fits = vertex.MaterialId == m;
            float first[2] = {vertex.Uv[0], vertex.Uv[1]};
            float second[2] = {vertex.Uv2[0], vertex.Uv2[1]};
            if (firstSet >= 0)
            {
                const double* uv = mesh->GetPolygonUv(firstSet, p, k);
                first[0] = static_cast<float>(uv[0]);
                first[1] = static_cast<float>(uv[1]);
            }
            if (secondSet >= 0)
            {
                const double* uv = mesh->GetPolygonUv(secondSet, p, k);
                second[0] = static_cast<float>(uv[0]);
                second[1] = static_cast<float>(uv[1]);
            }
            int index = -1;
            // The first corner to reach a control point writes its UVs into the original vertex
            // instead of making a copy. Later corners must match those UVs or find or make a copy.
            if (perCorner && !used[c])
            {
                std::memcpy(vertex.Uv, first, sizeof(first));
                std::memcpy(vertex.Uv2, second, sizeof(second));
                used[c] = true;
                if (fits)
                    index = c;
            }
            else if (!perCorner && fits)
                index = c;
            if (index < 0)
                index = FindDuplicateVertex(c, *vertices, first, second, *copies, true, secondSet >= 0, m);
            if (index < 0)
            {
                // Example: control point 7 is first reached with uv (0.2,0.5) and later with
                // (0.8,0.5). The second corner gets a new vertex at the end of the list, and
                // copies[7] records its index.
                MeshVertex copy = (*vertices)[c];
                std::memcpy(copy.Uv, first, sizeof(first));
                std::memcpy(copy.Uv2, second, sizeof(second));
                copy.MaterialId = m;
                index = static_cast<int>(vertices->size());
                vertices->push_back(copy);
                (*copies)[c].push_back(index);
            }
            indices->push_back(static_cast<uint32_t>(index));
        }
    }
    return true;
}

int ModelParser::FindDuplicateVertex(int controlPoint, const std::vector<MeshVertex>& vertices, const float first[2],
                                     const float second[2], const CopyMap& copies, bool compareFirst,
                                     bool compareSecond, int materialId)
{
    auto matches = [&](int index) {
        const MeshVertex& v = vertices[index];
        return v.MaterialId == materialId && (!compareFirst || (v.Uv[0] == first[0] && v.Uv[1] == first[1])) &&
               (!compareSecond || (v.Uv2[0] == second[0] && v.Uv2[1] == second[1]));
    };
    if (matches(controlPoint))
        return controlPoint;
    auto it = copies.find(controlPoint);
    if (it != copies.end())
        for (int copy : it->second)
            if (matches(copy))
                return copy;
    return -1;
}

void ModelParser::SortIndicesByMaterial(const std::vector<MeshVertex>& vertices, std::vector<uint32_t>* indices,
                                        std::vector<int>* rangeEnds)
{
    rangeEnds->clear();
    if (indices->empty())
        return;
    int maxId = 0;
    for (const MeshVertex& v : vertices)
        maxId = std::max(maxId, static_cast<int>(v.MaterialId));
    // There is one bucket per material id, with -1 counted as 0. Every corner of a triangle points
    // to a vertex of that triangle's material, so triangles stay whole and keep their order inside
    // a bucket.
    std::vector<std::vector<uint32_t>> lists(maxId + 1);
    for (uint32_t index : *indices)
        lists[std::max(0, static_cast<int>(vertices[index].MaterialId))].push_back(index);
    indices->clear();
    for (const auto& list : lists)
    {
        indices->insert(indices->end(), list.begin(), list.end());
        // rangeEnds[i] is the end of material i's indices. Example: 6 indices of material 0 and 6
        // of material 2 give [6, 6, 12]; material 1's range is empty.
        rangeEnds->push_back(static_cast<int>(indices->size()));
    }
}

void ModelParser::ComputeTangents(std::vector<MeshVertex>* vertices, const std::vector<uint32_t>& indices)
{
    std::vector<Vec3> tSum(vertices->size()), sSum(vertices->size());
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        const MeshVertex& va = (*vertices)[a];
        const MeshVertex& vb = (*vertices)[b];
        const MeshVertex& vc = (*vertices)[c];
        const Vec3 e1 = vb.Position - va.Position;
        const Vec3 e2 = vc.Position - va.Position;
        // Only the first UV pair is used. Vertices without texture coordinates have zero UVs,
        // which give det 0, so they get no sums and fall back below.
        const float du1 = vb.Uv[0] - va.Uv[0], du2 = vc.Uv[0] - va.Uv[0];
        const float dv1 = vb.Uv[1] - va.Uv[1], dv2 = vc.Uv[1] - va.Uv[1];
        const float det = du1 * dv2 - du2 * dv1;
        // A triangle without texture-space area (or without texture coordinates) gives no
        // direction; dividing by its area would spread infinities.
        if (!(std::fabs(det) > 1e-12f))
            continue;
        const float r = 1.0f / det;
        // Each triangle adds its t and s to each of its three corners, so a vertex shared by
        // several triangles gets their sum.
        const Vec3 t = (e2 * dv1 - e1 * dv2) * r;
        const Vec3 s = (e1 * du2 - e2 * du1) * r;
        if (!std::isfinite(t.x + t.y + t.z + s.x + s.y + s.z))
            continue;
        for (uint32_t v : {a, b, c})
        {
            tSum[v] = tSum[v] + t;
            sSum[v] = sSum[v] + s;
        }
    }
    for (size_t i = 0; i < vertices->size(); ++i)
    {
        MeshVertex& v = (*vertices)[i];
        const Vec3& n = v.Normal;
        const Vec3& s = sSum[i];
        // Removes the part of s along the normal. Example: n = (0,0,1) and s = (2,0,1) give
        // (2,0,0), of length 2, which becomes (1,0,0).
        Vec3 tangent = s - n * Dot(n, s);
        const float length = std::sqrt(Dot(tangent, tangent));
        tangent = length > 1e-20f ? tangent * (1.0f / length) : Perpendicular(n);
        // w is -1 when s, the t sum and n form a left-handed frame, so mirrored UVs turn the
        // binormal around.
        const float w = Dot(Cross(s, tSum[i]), n) < 0.0f ? -1.0f : 1.0f;
        // n × s has the same direction as n × tangent, because the normal part of s drops out of
        // the cross product.
        Vec3 binormal = Cross(n, length > 1e-20f ? s : tangent) * w;
        const float bl = std::sqrt(Dot(binormal, binormal));
        binormal = bl > 1e-20f ? binormal * (1.0f / bl) : Unit(Cross(n, tangent));
        v.Tangent = tangent;
        v.Binormal = binormal;
    }
}

std::vector<uint8_t> ModelParser::PackVertices(const std::vector<MeshVertex>& vertices, VertexLayout layout)
{
    const unsigned stride = VertexLayouts::Stride(layout);
    // Writes position, normal, the UV pairs the layout carries, then tangent and binormal, in that
    // order.
    std::vector<uint8_t> bytes(vertices.size() * stride, 0); // the unread pad bytes stay zero
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const MeshVertex& v = vertices[i];
        uint8_t* out = bytes.data() + i * stride;
        auto put = [&out](const void* data, size_t size) {
            std::memcpy(out, data, size);
            out += size;
        };
        put(&v.Position, 12);
        put(&v.Normal, 12);
        if (layout != VertexLayout::Untextured)
        {
            // v is flipped only here, e.g. 0.25 becomes 0.75; MeshVertex and the tangent sums keep
            // the file's v.
            const float uv[2] = {v.Uv[0], 1.0f - v.Uv[1]};
            put(uv, 8);
        }
        if (layout == VertexLayout::LightMapped)
        {
            const float uv[2] = {v.Uv2[0], 1.0f - v.Uv2[1]};
            put(uv, 8);
        }
        put(&v.Tangent, 12);
        put(&v.Binormal, 12);
    }
    return bytes;
}

bool ModelParser::BuildVertices(const fbxio::Node& node, MeshBuffers* out, float box[6])
{
    std::vector<MeshVertex> vertices;
    // Fails on a node without a mesh, a non-triangle polygon, or a mesh that yields no vertex or
    // index.
    if (!node.GetMesh() || !ExtractMesh(node, &vertices, &out->indices, &out->copies, box) || vertices.empty() ||
        out->indices.empty())
        return false;
    // Sorting keeps triangles whole, so ComputeTangents can still read the indices in threes.
    SortIndicesByMaterial(vertices, &out->indices, &out->rangeEnds);
    ComputeTangents(&vertices, out->indices);

    // FindLayers gives the same result ExtractMesh used. LightMapped needs a diffuse texture plus
    // an ambient texture whose UV set exists on the mesh.
    const MeshLayers layers = FindLayers(node);
    if (!layers.diffuseTexture)
        out->layout = VertexLayout::Untextured;
    else if (layers.ambientTexture && layers.ambientUvSet >= 0)
        out->layout = VertexLayout::LightMapped;
    else
        out->layout = VertexLayout::Textured;
    // The unpacked positions go to the sphere fit, which does not need to read the packed bytes.
    out->positions.reserve(vertices.size());
    for (const MeshVertex& v : vertices)
        out->positions.push_back(v.Position);
    out->vertices = PackVertices(vertices, out->layout);
    out->vertexCount = static_cast<int>(vertices.size());
    return true;
}
