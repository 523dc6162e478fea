/*
 * Estimates how much of a sphere lies outside a closed triangle mesh, and tests whether a point
 * lies inside that mesh by ray parity. FramedOutsideVolume sorts each triangle by how many of its
 * corners lie in the sphere and adds up cones, caps and wedges read from a table; SumOutsideVolume
 * adds these over an index list. The wedge table is process-wide state: BuildWedgeTable must run
 * before any volume query, which otherwise throws, and FreeWedgeTable undoes it. Per-triangle
 * frames can be built once by BuildTriangleFrames and passed in, or are rebuilt on the fly by the
 * same helpers, so both paths agree.
 */
#include "lighting/OutsideVolume.h"

#include "core/CoreExc.h"
#include "core/math/CoreMath.h"
#include "lighting/SphereRepresentation.h"

#include <algorithm>
#include <cmath>

// An array of WedgeTableRows row pointers, each to WedgeTableColumns floats. It is null until
// BuildWedgeTable and again after FreeWedgeTable, and the volume functions check that null to
// detect a table that was never built.
float** SphereRepresentation::WedgeTable = nullptr;

// ConeCapVolume with the triangle's plane and area already known.
float FramedConeCapVolume(const Vec3& c, float r, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec4& plane,
                          float area);

namespace
{
constexpr float Pi = 3.14159265f;

float Dot(const Vec3& a, const Vec3& b)
{
    return Vec3Dot(&a, &b);
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    Vec3 r;
    return *Vec3Cross(&r, &a, &b);
}
Vec3 Normalized(const Vec3& v)
{
    Vec3 r;
    return *Vec3Normalize(&r, &v);
}
float Length(const Vec3& v)
{
    return Vec3Length(&v);
}
// The signed distance of p from the plane when (x, y, z) is a unit normal; its sign tells the
// side.
float PlaneDistance(const Vec4& plane, const Vec3& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}
Vec3 PlaneNormal(const Vec4& plane)
{
    return Vec3(plane.x, plane.y, plane.z);
}
// Exact component equality with no tolerance: it drops triangles with repeated corners and detects
// ray hits exactly at a corner.
bool SameVertex(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The integrand of the wedge volume at position e along the chord. The radicand and the asin
// argument are clamped: the last running-sum position can overshoot the chord's end by a
// rounding step, which would make them leave their domain at the table's edge.
float WedgeIntegrand(float theta, float c, float d, float e)
{
    const float oneMinusE2 = 1.0f - e * e;
    const float ratio = std::min(c / std::sqrt(oneMinusE2), 1.0f);
    const float radicand = std::max(oneMinusE2 - c * c, 0.0f);
    return theta - std::asin(ratio) - (std::sqrt(radicand) - d) * c / 2.0f;
}

// One table entry for a dihedral angle and a chord relative to the radius. Rounding can push
// the cosine of the angle past ±1 or make it NaN for a collapsed plane; both indices are kept
// inside the table, and an angle that cannot be formed reads row 0.
float LookupWedge(float theta, float chord)
{
    // Both indices truncate at a step of 0.01, so theta 1.234 and chord 0.567 read row 123, column
    // 56. Clamping to 1e6 before the int cast keeps the conversion defined for huge values.
    const double rowValue = theta / 0.01;
    const double columnValue = chord / 0.01;
    int row = std::isfinite(rowValue) ? static_cast<int>(std::clamp(rowValue, 0.0, 1e6)) : 0;
    int column = std::isfinite(columnValue) ? static_cast<int>(std::clamp(columnValue, 0.0, 1e6)) : 0;
    row = std::min(row, WedgeTableRows - 1);
    column = std::min(column, WedgeTableColumns - 1);
    return SphereRepresentation::WedgeIntegral(row, column);
}

// Keeps acos defined when a dot product of unit normals rounds slightly past ±1.
float ClampedAcos(float cosine)
{
    return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

// The plane through edge (va, vb) at right angles to the triangle: its unit normal.
Vec3 EdgeNormal(const Vec3& va, const Vec3& vb, const Vec3& normal)
{
    // The cross product of the edge vector with the triangle normal lies in the triangle's plane
    // at right angles to the edge, so its sign follows the corner order.
    return Normalized(Cross(va - vb, normal));
}

// A triangle's frame from its plane and corners.
TriangleFrame FrameFromPlane(const Vec4& plane, const Vec3& v0, const Vec3& v1, const Vec3& v2)
{
    TriangleFrame frame;
    frame.plane = plane;
    const Vec3 n = PlaneNormal(plane);
    frame.edge[0] = EdgeNormal(v0, v1, n);
    frame.edge[1] = EdgeNormal(v1, v2, n);
    frame.edge[2] = EdgeNormal(v2, v0, n);
    frame.area = TriangleArea(v0, v1, v2);
    return frame;
}

TriangleFrame MakeFrame(const Vec3& v0, const Vec3& v1, const Vec3& v2)
{
    Vec4 plane;
    PlaneFromPoints(&plane, &v0, &v1, &v2);
    return FrameFromPlane(plane, v0, v1, v2);
}

void EdgeDistances(const TriangleFrame& frame, const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& p,
                   float sigma[3])
{
    // The signed distance of p from each edge plane, measured from a corner on that edge; for a
    // point inside the triangle all three share one sign, and the winding decides which.
    sigma[0] = Dot(frame.edge[0], p) - Dot(frame.edge[0], v0);
    sigma[1] = Dot(frame.edge[1], p) - Dot(frame.edge[1], v1);
    sigma[2] = Dot(frame.edge[2], p) - Dot(frame.edge[2], v2);
}

bool InsideEdges(const float sigma[3])
{
    // Accepts either all non-negative or all non-positive distances, each within 1e-5, so either
    // winding passes and points on an edge count as inside.
    return (sigma[0] > -1e-5f && sigma[1] > -1e-5f && sigma[2] > -1e-5f) ||
           (sigma[0] < 1e-5f && sigma[1] < 1e-5f && sigma[2] < 1e-5f);
}

// One corner inside the sphere: the cone through the corner and the two exit points, plus the
// wedge between the triangle's plane and the plane through the exit points and the centre.
float OneInsideVolume(const Vec3& c, float r, const Vec3& inside, const Vec3& o1, const Vec3& o2, const Vec4& plane)
{
    Vec3 q1(0, 0, 0), q2(0, 0, 0);
    SegmentSphereIntersection(inside, o1, c, r, &q1);
    SegmentSphereIntersection(inside, o2, c, r, &q2);
    const float cone = ConeCapVolume(c, r, inside, q1, q2);
    // The chord is measured in radii and capped at 1, because the table's columns stop at 1.00.
    const float chord = std::min(Length(q1 - q2) / r, 1.0f);
    Vec4 cutPlane;
    PlaneFromPoints(&cutPlane, &q1, &q2, &c);
    const Vec3 n1 = PlaneNormal(plane);
    const Vec3 n2 = PlaneNormal(cutPlane);
    // The dihedral angle between the triangle's plane and the cut plane through the chord and the
    // centre picks the table row.
    const float theta = ClampedAcos(Dot(n1, n2));
    // Table entries are for a unit sphere, so the wedge is scaled by r³.
    return cone + r * r * r * LookupWedge(theta, chord);
}

// Two corners inside: two cones and the wedge beyond the chord between the entry points.
float TwoInsideVolume(const Vec3& c, float r, const Vec3& outside, const Vec3& a, const Vec3& b)
{
    Vec3 q1(0, 0, 0), q2(0, 0, 0);
    SegmentSphereIntersection(outside, a, c, r, &q1);
    SegmentSphereIntersection(outside, b, c, r, &q2);
    // The inside quadrilateral a, b, q2, q1 is split into triangles (a, b, q1) and (q1, b, q2),
    // and each adds its own cone.
    const float cone1 = ConeCapVolume(c, r, a, b, q1);
    const float cone2 = ConeCapVolume(c, r, q1, b, q2);
    const float chord = std::min(Length(q1 - q2) / r, 1.0f);
    // n1 is the triangle's plane normal, taken from points on it; n2 is the normal of the plane
    // through the chord and the centre. Their angle picks the wedge row, as in OneInsideVolume.
    const Vec3 n1 = Normalized(Cross(b - q2, q1 - q2));
    const Vec3 n2 = Normalized(Cross(c - q2, q1 - q2));
    const float theta = ClampedAcos(Dot(n1, n2));
    return r * r * r * LookupWedge(theta, chord) + cone1 + cone2;
}

// No corner inside: the whole cap when the sphere crosses the plane above the triangle.
float NoneInsideVolume(const Vec3& c, float r, const Vec3& v0, const Vec3& v1, const Vec3& v2,
                       const TriangleFrame& frame)
{
    // The signed distance of the centre from the plane; the cap height is how far the sphere
    // reaches past it. Example r = 1, s = 0.5: h = 0.5 and the cap is π·0.25·(1 − 0.5/3) ≈ 0.65.
    const float s = PlaneDistance(frame.plane, c);
    const float h = r - std::fabs(s);
    if (h < 0.0f)
        return 0.0f;
    // The centre moved |s| against the plane normal; the cap counts only when that point passes
    // the edge test.
    const Vec3 p = c - PlaneNormal(frame.plane) * std::fabs(s);
    float sigma[3];
    EdgeDistances(frame, v0, v1, v2, p, sigma);
    if (!InsideEdges(sigma))
        return 0.0f;
    return Pi * h * h * (r - h / 3.0f);
}

float FramedOutsideVolume(const Vec3& c, float r, const Vec3& v0, const Vec3& v1, const Vec3& v2,
                          const TriangleFrame* frame)
{
    const bool in0 = PointInSphere(v0, c, r);
    const bool in1 = PointInSphere(v1, c, r);
    const bool in2 = PointInSphere(v2, c, r);
    // The corner count chooses the case. Three inside gives the cone cap of the whole triangle,
    // none inside the plane cap when the sphere reaches over the triangle, and one or two the
    // mixed cases.
    const int insideCount = int(in0) + int(in1) + int(in2);
    if (insideCount == 3)
        return frame ? FramedConeCapVolume(c, r, v0, v1, v2, frame->plane, frame->area)
                     : ConeCapVolume(c, r, v0, v1, v2);
    // A frame is built here only when the caller gave none; when a frame is given, the
    // default-constructed one is not read, since frame stays non-null.
    const TriangleFrame ownFrame = frame ? TriangleFrame() : MakeFrame(v0, v1, v2);
    if (!frame)
        frame = &ownFrame;
    if (insideCount == 0)
        return NoneInsideVolume(c, r, v0, v1, v2, *frame);
    if (insideCount == 1)
    {
        // The two outside corners follow the inside one in the triangle's cyclic order, so the
        // cut plane's normal faces the same way whichever corner the triangle lists first.
        if (in0)
            return OneInsideVolume(c, r, v0, v1, v2, frame->plane);
        if (in1)
            return OneInsideVolume(c, r, v1, v2, v0, frame->plane);
        return OneInsideVolume(c, r, v2, v0, v1, frame->plane);
    }
    // With two inside, the outside corner goes first and the inside corners follow in the
    // triangle's listed order.
    if (!in0)
        return TwoInsideVolume(c, r, v0, v1, v2);
    if (!in1)
        return TwoInsideVolume(c, r, v1, v0, v2);
    return TwoInsideVolume(c, r, v2, v0, v1);
}

float SumOutsideVolume(const Vec3& c, float r, const uint32_t* indices, int indexCount, const Vec3* positions,
                       const TriangleFrame* frames)
{
    if (!SphereRepresentation::WedgeTable)
        throw CoreExc("Not initialized!");
    float sum = 0.0f;
    // Only whole triangles are read, and leftover indices short of three are ignored. Frames are
    // indexed by t / 3, so frame k stays paired with triangle k even when triangles with repeated
    // corners are skipped.
    for (int t = 0; t + 2 < indexCount; t += 3)
    {
        const Vec3& v0 = positions[indices[t]];
        const Vec3& v1 = positions[indices[t + 1]];
        const Vec3& v2 = positions[indices[t + 2]];
        if (SameVertex(v0, v1) || SameVertex(v1, v2) || SameVertex(v0, v2))
            continue;
        sum += FramedOutsideVolume(c, r, v0, v1, v2, frames ? &frames[t / 3] : nullptr);
    }
    return sum;
}

bool FramedRayTriangle(const Vec3& o, const Vec3& u, const Vec3& v0, const Vec3& v1, const Vec3& v2,
                       const TriangleFrame& frame, int* edgeHits)
{
    Vec3 p;
    // The ray must first meet the plane; the hit point is then tested against the edge planes.
    if (!RayPlaneIntersection(o, u, frame.plane, &p))
        return false;
    float sigma[3];
    EdgeDistances(frame, v0, v1, v2, p, sigma);
    if (!InsideEdges(sigma))
        return false;
    if (edgeHits)
    {
        // Counts the edge planes within 1e-5 of the hit: one means an edge, two a corner. Two
        // near-zero distances at a point that is not exactly a corner count as a single edge hit.
        int count = 0;
        for (float s : sigma)
            if (std::fabs(s) < 1e-5f)
                ++count;
        if (count == 2 && !SameVertex(p, v0) && !SameVertex(p, v1) && !SameVertex(p, v2))
            count = 1;
        *edgeHits = count;
    }
    return true;
}

template <typename FrameOf>
MeshSide ParitySide(int triangleCount, const Vec3& p, const uint32_t* indices, const Vec3* positions, FrameOf frameOf)
{
    // The same fixed direction is used for every point and every triangle.
    const Vec3 direction(0.515f, 0.656f, 0.651351f);
    int hits = 0;
    int edgeHits = 0;
    for (int t = 0; t < triangleCount; ++t)
    {
        const Vec3& v0 = positions[indices[3 * t]];
        const Vec3& v1 = positions[indices[3 * t + 1]];
        const Vec3& v2 = positions[indices[3 * t + 2]];
        // frameOf either returns a stored frame or rebuilds one into a shared local, and the
        // reference is used before the next call.
        const TriangleFrame& frame = frameOf(t, v0, v1, v2);
        int edges = 0;
        if (!FramedRayTriangle(p, direction, v0, v1, v2, frame, &edges))
            continue;
        edgeHits += edges;
        ++hits;
        // A met triangle whose plane lies within 1e-4 of p ends the walk with Surface before any
        // parity is taken.
        if (std::fabs(PlaneDistance(frame.plane, p)) < 1e-4f)
            return MeshSide::Surface;
    }
    // A ray through an edge shared by two triangles hits both, and each reports one edge hit;
    // subtracting half the edge hits counts the pair once. Example: three hits, two on one shared
    // edge, give 3 − 2/2 = 2, which is even, so Outside.
    return (hits - edgeHits / 2) % 2 == 1 ? MeshSide::Inside : MeshSide::Outside;
}
} // namespace

void BuildTriangleFrames(const uint32_t* indices, int indexCount, const Vec3* positions,
                         std::vector<TriangleFrame>* frames)
{
    // One frame per whole triangle; earlier contents are overwritten and any extra entries are
    // dropped.
    frames->resize(indexCount / 3);
    for (int t = 0; t < indexCount / 3; ++t)
        (*frames)[t] =
            MakeFrame(positions[indices[3 * t]], positions[indices[3 * t + 1]], positions[indices[3 * t + 2]]);
}

void SphereRepresentation::BuildWedgeTable()
{
    // Building twice does nothing; FreeWedgeTable resets the pointer so the table can be built
    // again.
    if (WedgeTable)
        return;
    WedgeTable = new float*[WedgeTableRows];
    // Angle and chord grow by repeated 0.01f additions, so row i and column j hold values near
    // 0.01·i and 0.01·j with float rounding, matching the truncating lookup in LookupWedge.
    float theta = 0.0f;
    for (int i = 0; i < WedgeTableRows; ++i)
    {
        WedgeTable[i] = new float[WedgeTableColumns];
        float a = 0.0f;
        for (int j = 0; j < WedgeTableColumns; ++j)
        {
            WedgeTable[i][j] = ComputeWedgeVolume(theta, a);
            a += 0.01f;
        }
        theta += 0.01f;
    }
}

void SphereRepresentation::FreeWedgeTable()
{
    if (!WedgeTable)
        return;
    for (int i = 0; i < WedgeTableRows; ++i)
        delete[] WedgeTable[i];
    delete[] WedgeTable;
    WedgeTable = nullptr;
}

float SphereRepresentation::WedgeIntegral(int row, int column)
{
    // There is no bounds check; callers keep row and column in range, as LookupWedge does by
    // clamping.
    return WedgeTable[row][column];
}

float ComputeWedgeVolume(float theta, float a)
{
    // A zero chord cuts nothing.
    if (a == 0.0f)
        return 0.0f;
    // b is the distance from the unit sphere's centre to the midpoint of a chord of length a; c
    // and d are its components at angle theta.
    const float b = std::sqrt(1.0f - (a / 2.0f) * (a / 2.0f));
    const float c = b * std::sin(theta);
    const float d = b * std::cos(theta);
    float sum = 0.0f;
    // Simpson's rule with 100 intervals from −a/2 to a/2: weights 1, 4, 2, …, 4, 1 over 101
    // samples, and the weighted sum is scaled by a/600.
    float e = -a / 2.0f;
    const float step = a / 100.0f;
    for (int k = 0; k <= 100; ++k)
    {
        const float weight = (k == 0 || k == 100) ? 1.0f : (k % 2 == 1 ? 4.0f : 2.0f);
        sum += weight * WedgeIntegrand(theta, c, d, e);
        e += step;
    }
    return a / 600.0f * sum;
}

bool PointInSphere(const Vec3& p, const Vec3& c, float r)
{
    const Vec3 d = p - c;
    // Compares squared lengths, so no square root is needed; a point on the sphere counts as
    // inside.
    return Vec3LengthSq(&d) <= r * r;
}

bool SegmentSphereIntersection(const Vec3& a, const Vec3& b, const Vec3& c, float r, Vec3* hit)
{
    const float length = Length(b - a);
    const Vec3 u = (b - a) * (1.0f / length);
    const Vec3 w = a - c;
    // Solves |w + t·u|² = r² for the distance t along the unit direction: t² + beta·t + gamma = 0,
    // with roots −beta/2 ± √disc. The nearer root is taken unless it lies behind a, as when a is
    // inside, and then the farther one. Example: a at the centre, r = 1, b at (2, 0, 0): disc 1, t
    // = −1, then t = 1, hit (1, 0, 0).
    const float beta = 2.0f * Dot(u, w);
    const float gamma = Vec3LengthSq(&w) - r * r;
    const float disc = beta * beta / 4.0f - gamma;
    if (disc < 0.0f)
        return false;
    float t = -beta / 2.0f - std::sqrt(disc);
    if (t < 0.0f)
    {
        t = std::sqrt(disc) - beta / 2.0f;
        if (t < 0.0f)
            return false;
    }
    // A hit beyond b is not on the segment.
    if (length < t)
        return false;
    if (hit)
        *hit = a + u * t;
    return true;
}

float TriangleArea(const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    // For sides 3, 4 and 5, s = 6 and the area is √(6·3·2·1) = 6.
    const float a = Length(p1 - p2);
    const float b = Length(p2 - p3);
    const float c = Length(p1 - p3);
    const float s = (a + b + c) / 2.0f;
    return std::sqrt(std::max(s * (s - a) * (s - b) * (s - c), 0.0f));
}

float ConeCapVolume(const Vec3& c, float r, const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    Vec4 plane;
    PlaneFromPoints(&plane, &p1, &p2, &p3);
    return FramedConeCapVolume(c, r, p1, p2, p3, plane, TriangleArea(p1, p2, p3));
}

float FramedConeCapVolume(const Vec3& c, float r, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec4& plane,
                          float area)
{
    if (!std::isfinite(plane.x) || !std::isfinite(plane.y) || !std::isfinite(plane.z))
        return 0.0f;
    // The corners are scaled to a unit sphere around the centre. atan2 of the triple product over
    // the sum of lengths and dot products gives half the solid angle the triangle subtends at the
    // centre.
    const Vec3 a = (p1 - c) * (1.0f / r);
    const Vec3 b = (p2 - c) * (1.0f / r);
    const Vec3 e = (p3 - c) * (1.0f / r);
    const float la = Length(a), lb = Length(b), le = Length(e);
    const float phi = std::atan2(Dot(a, Cross(b, e)), la * lb * le + Dot(a, b) * le + Dot(a, e) * lb + Dot(b, e) * la);
    const float h = std::fabs(PlaneDistance(plane, c));
    // The spherical cone is Ω·r³/3 with Ω = |2·phi|, and the tetrahedron from the centre to the
    // triangle is area·h/3; their difference is the part beyond the triangle.
    return (std::fabs(2.0f * phi) * r * r * r - area * h) / 3.0f;
}

float TriangleOutsideVolume(const Vec3& c, float r, const Vec3& v0, const Vec3& v1, const Vec3& v2)
{
    if (!SphereRepresentation::WedgeTable)
        throw CoreExc("Not initialized!");
    return FramedOutsideVolume(c, r, v0, v1, v2, nullptr);
}

float OutsideVolume(const Vec3& c, float r, const uint32_t* indices, int indexCount, const Vec3* positions)
{
    return SumOutsideVolume(c, r, indices, indexCount, positions, nullptr);
}

float OutsideVolume(const Vec3& c, float r, const uint32_t* indices, int indexCount, const Vec3* positions,
                    const TriangleFrame* frames)
{
    return SumOutsideVolume(c, r, indices, indexCount, positions, frames);
}

float SphereLensVolume(const Vec3& c1, float r1, const Vec3& c2, float r2)
{
    const float d = Length(c1 - c2);
    if (d > r1 + r2)
        return 0.0f;
    // One sphere inside the other: the lens is the smaller sphere (the lens formula turns
    // negative there and divides by zero at d = 0).
    if (d <= std::fabs(r1 - r2))
    {
        const float r = std::min(r1, r2);
        return 4.0f / 3.0f * Pi * r * r * r;
    }
    // The lens formula for two crossing spheres. Example r1 = r2 = 1, d = 1: sum = 1, the bracket
    // is 1 + 2 − 3 + 2 + 6 − 3 = 5, and the volume is 5π/12 ≈ 1.31.
    const float sum = r1 + r2 - d;
    return Pi * sum * sum * (d * d + 2 * d * r1 - 3 * r1 * r1 + 2 * d * r2 + 6 * r1 * r2 - 3 * r2 * r2) / (12 * d);
}

bool RayPlaneIntersection(const Vec3& o, const Vec3& u, const Vec4& plane, Vec3* hit)
{
    const Vec3 n = PlaneNormal(plane);
    const float q = Dot(n, u);
    const float distance = PlaneDistance(plane, o);
    if (std::fabs(q) < 1e-4f)
    {
        // A ray along the plane meets it only when it starts on it (on either side).
        if (std::fabs(distance) < 1e-4f)
        {
            if (hit)
                *hit = o;
            return true;
        }
        return false;
    }
    // t solves distance + t·(n·u) = 0, so it is measured in lengths of u.
    const float t = -distance / q;
    if (t < -0.01f)
        return false;
    if (hit)
        *hit = o + u * t;
    return true;
}

bool RayTriangleIntersection(const Vec3& o, const Vec3& u, const Vec3& v0, const Vec3& v1, const Vec3& v2,
                             const Vec4& plane, int* edgeHits)
{
    // Builds a frame for this one triangle, so the edge test is the same one the precomputed
    // frames use.
    return FramedRayTriangle(o, u, v0, v1, v2, FrameFromPlane(plane, v0, v1, v2), edgeHits);
}

bool PointInMesh(const Vec4* planes, int triangleCount, const Vec3& p, const uint32_t* indices, const Vec3* positions)
{
    // One frame is rebuilt per triangle into this local and handed to the parity walk by
    // reference.
    TriangleFrame frame;
    return ParitySide(triangleCount, p, indices, positions,
                      [&](int t, const Vec3& v0, const Vec3& v1, const Vec3& v2) -> const TriangleFrame& {
                          frame = FrameFromPlane(planes[t], v0, v1, v2);
                          return frame;
                      }) != MeshSide::Outside;
}

bool PointInMesh(const TriangleFrame* frames, int triangleCount, const Vec3& p, const uint32_t* indices,
                 const Vec3* positions)
{
    return ClassifyPoint(frames, triangleCount, p, indices, positions) != MeshSide::Outside;
}

MeshSide ClassifyPoint(const TriangleFrame* frames, int triangleCount, const Vec3& p, const uint32_t* indices,
                       const Vec3* positions)
{
    // The same walk over precomputed frames, indexed by triangle number.
    return ParitySide(triangleCount, p, indices, positions,
                      [&](int t, const Vec3&, const Vec3&, const Vec3&) -> const TriangleFrame& { return frames[t]; });
}
