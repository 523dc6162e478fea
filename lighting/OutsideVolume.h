// Geometry of the sphere-set fit: how much of a sphere lies outside a closed triangle mesh
// (a cap or cone per cut triangle, with the curved wedges read from a precomputed table), the
// lens volume of two spheres, and a ray-parity inside test. All on 32-bit floats, triangle
// lists as 32-bit indices into Vec3 positions, one plane (unit normal, d) per triangle.
#pragma once

#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

#include <cstdint>
#include <vector>

// What the inner loops of the fit read per triangle instead of recomputing it: the triangle's
// plane, its area and the unit normals of its three edge planes (edges v0v1, v1v2, v2v0), exactly as the
// functions below compute them on the fly, so both paths give the same bits.
struct TriangleFrame
{
    Vec4 plane;
    Vec3 edge[3];
    float area;
};
void BuildTriangleFrames(const uint32_t* indices, int indexCount, const Vec3* positions,
                         std::vector<TriangleFrame>* frames);

// Rows and columns of the wedge table: angle 0.01·i (0..3.14) by chord 0.01·j (0..1.00).
constexpr int WedgeTableRows = 315;
constexpr int WedgeTableColumns = 101;

// The wedge volume of a unit sphere for a dihedral angle theta and a chord a, computed by
// Simpson's rule over the chord (what one table entry holds).
float ComputeWedgeVolume(float theta, float a);

// |p − c|² ≤ r².
bool PointInSphere(const Vec3& p, const Vec3& c, float r);

// Whether the segment from a to b meets the sphere; from a point inside the sphere the hit
// is the exit point, from outside the entry point. hit may be null.
bool SegmentSphereIntersection(const Vec3& a, const Vec3& b, const Vec3& c, float r, Vec3* hit);

// Heron's formula from the three side lengths; slivers whose rounded radicand goes negative
// give 0.
float TriangleArea(const Vec3& p1, const Vec3& p2, const Vec3& p3);

// The part of the sphere's cone through the triangle that lies beyond the triangle (spherical
// cone minus the tetrahedron from the centre). A triangle without a plane (coincident or
// collinear corners) gives 0.
float ConeCapVolume(const Vec3& c, float r, const Vec3& p1, const Vec3& p2, const Vec3& p3);

// The sphere volume cut off behind one triangle of a closed mesh. Throws CoreExc
// "Not initialized!" when the wedge table has not been built.
float TriangleOutsideVolume(const Vec3& c, float r, const Vec3& v0, const Vec3& v1, const Vec3& v2);

// Sum of TriangleOutsideVolume over indexCount / 3 triangles, in triangle order, skipping
// triangles with two exactly equal corners.
float OutsideVolume(const Vec3& c, float r, const uint32_t* indices, int indexCount, const Vec3* positions);
float OutsideVolume(const Vec3& c, float r, const uint32_t* indices, int indexCount, const Vec3* positions,
                    const TriangleFrame* frames);

// Volume shared by two spheres; 0 when they are apart or touch. A sphere inside the other
// (or both at one centre) shares its whole volume.
float SphereLensVolume(const Vec3& c1, float r1, const Vec3& c2, float r2);

// Ray o + t·u against a plane. Parallel rays (|n·u| < 1e-4) meet it at their origin when the
// origin lies within 1e-4 of the plane. Hits up to 0.01 direction lengths behind the origin
// count. hit may be null.
bool RayPlaneIntersection(const Vec3& o, const Vec3& u, const Vec4& plane, Vec3* hit);

// Ray against a triangle with its plane. edgeHits (may be null) receives how many edge planes
// the hit lies on, 2 only when the hit is exactly a corner.
bool RayTriangleIntersection(const Vec3& o, const Vec3& u, const Vec3& v0, const Vec3& v1, const Vec3& v2,
                             const Vec4& plane, int* edgeHits);

// Parity of the triangles met by a ray in a fixed direction, with shared-edge hits counted
// once; points within 1e-4 of the plane of a met triangle count as inside.
bool PointInMesh(const Vec4* planes, int triangleCount, const Vec3& p, const uint32_t* indices, const Vec3* positions);
bool PointInMesh(const TriangleFrame* frames, int triangleCount, const Vec3& p, const uint32_t* indices,
                 const Vec3* positions);

// The same test telling the points on the surface (within 1e-4 of the plane of a met triangle)
// apart from those strictly inside. A sphere centred on the surface has no triangle between
// its centre and the half of it that lies outside, so OutsideVolume misses that half there.
enum class MeshSide
{
    Outside,
    Inside,
    Surface,
};
MeshSide ClassifyPoint(const TriangleFrame* frames, int triangleCount, const Vec3& p, const uint32_t* indices,
                       const Vec3* positions);
