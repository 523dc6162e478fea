// Triangle collection, primitive solids and the final normal and UV pass.
#include "tools/scenes/MeshBuilder.h"

#include <array>
#include <limits>
#include <tuple>

#include "tools/content/Noise.h"

namespace scenes
{

MeshBuilder::UvMap MeshBuilder::BoxProjection(double scale)
{
    // Positions and normals reach this map before placement, so the texture moves with the object
    // under SetPlacement. A tie between axes goes to y, then to x: a normal (0.7, 0.7, 0) projects
    // onto the x-z plane as (x, z) / scale.
    return [scale](const Vec3d& p, const Vec3d& n) -> Vec2d {
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        if (ay >= ax && ay >= az)
            return {p.x / scale, p.z / scale};
        if (ax >= az)
            return {p.z / scale, p.y / scale};
        return {p.x / scale, p.y / scale};
    };
}

// For the profile {(100, 0), (50, 100)} the path is (0, 100), (50, 100), (100, 0) with distances
// 0, 50 and about 161.8. With an empty profile the path stays empty and every point maps to (0,
// 0).
MeshBuilder::UvMap MeshBuilder::RevolvedProjection(const Vec3d& base, const std::vector<Vec2d>& profile, double scale)
{
    // The path from the axis at the top down to the bottom: the top cap's radius, then the profile
    // from top to bottom, each point with its distance along the path.
    std::vector<Vec2d> path;
    std::vector<double> along;
    if (!profile.empty())
    {
        path.push_back({0.0, profile.back().v});
        along.push_back(0.0);
    }
    for (auto it = profile.rbegin(); it != profile.rend(); ++it)
    {
        // path.back() always exists here, because the axis point was pushed above whenever the
        // profile has any point.
        const double du = it->u - path.back().u, dv = it->v - path.back().v;
        along.push_back(along.back() + std::sqrt(du * du + dv * dv));
        path.push_back(*it);
    }
    return [base, scale, path, along](const Vec3d& p, const Vec3d&) -> Vec2d {
        const double dx = p.x - base.x, dz = p.z - base.z;
        const double r = std::sqrt(dx * dx + dz * dz), h = p.y - base.y;
        // Points on the axis map to the origin, which also keeps the division by r below away from
        // zero.
        if (r <= 0.0 || path.empty())
            return {0.0, 0.0};
        double best = std::numeric_limits<double>::infinity(), distance = 0.0;
        // Finds the path point nearest to (r, h) by squared distance and reads its distance along
        // the path by interpolating between the segment's ends.
        for (size_t i = 0; i + 1 < path.size(); ++i)
        {
            // Nearest point of the segment from path[i] to path[i + 1].
            const Vec2d& a = path[i];
            const Vec2d& b = path[i + 1];
            const double su = b.u - a.u, sv = b.v - a.v, length2 = su * su + sv * sv;
            // A zero-length segment from a repeated profile point takes its start (t = 0).
            const double t = length2 > 0.0 ? Clamp01(((r - a.u) * su + (h - a.v) * sv) / length2) : 0.0;
            const double eu = a.u + t * su - r, ev = a.v + t * sv - h, miss = eu * eu + ev * ev;
            // The strict comparison lets the earlier, higher segment win a tie.
            if (miss < best)
            {
                best = miss;
                distance = along[i] + t * (along[i + 1] - along[i]);
            }
        }
        // Turns the horizontal direction (dx, dz) / r into a vector of length distance / scale;
        // e.g. r = 50 on the top cap, distance 50, scale 100 gives k = 0.01 and a UV of length
        // 0.5.
        const double k = distance / (r * scale);
        return {dx * k, dz * k};
    };
}

// Triangle calls the map as each triangle is added, so SetUvMap affects only triangles added after
// it.
MeshBuilder::MeshBuilder(double uvScale) : uvMap_(BoxProjection(uvScale)) {}

// Points already added keep the placement they were stored with.
void MeshBuilder::SetPlacement(const Vec3d& offset, double rotationYDegrees, const Vec3d& scale)
{
    offset_ = offset;
    rotation_ = rotationYDegrees;
    scale_ = scale;
}

Vec3d MeshBuilder::Place(const Vec3d& p) const
{
    // Scale per axis first, then turn about +Y, then offset.
    return RotateY(Mul(p, scale_), rotation_) + offset_;
}

int MeshBuilder::PointIndex(const Vec3d& p)
{
    // Positions are welded as the file stores them (floats), so equal points stay one point.
    const auto key = std::make_tuple(double(float(p.x)), double(float(p.y)), double(float(p.z)));
    // emplace leaves an existing entry untouched and reports second == false, so a known position
    // returns its first index.
    auto found = pointIds_.emplace(key, static_cast<int>(points_.size()));
    if (found.second)
        points_.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
    return found.first->second;
}

void MeshBuilder::Triangle(const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const Vec3d pa = Place(a), pb = Place(b), pc = Place(c);
    const int ia = PointIndex(pa), ib = PointIndex(pb), ic = PointIndex(pc);
    // Skipping before anything is pushed keeps corners_ and uvs_ at three entries per triangle and
    // materials_ at one, all in step.
    if (ia == ib || ib == ic || ia == ic)
        return; // degenerate after welding
    // Taken from the unplaced corners, matching the unplaced positions the UV map receives.
    const Vec3d localNormal = Normalize(Cross(b - a, c - a));
    corners_.insert(corners_.end(), {ia, ib, ic});
    for (const Vec3d* p : {&a, &b, &c})
        uvs_.push_back(uvMap_(*p, localNormal));
    materials_.push_back(material_);
}

void MeshBuilder::Quad(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& d)
{
    // Both halves share the diagonal a-c and keep the winding of a b c d.
    Triangle(a, b, c);
    Triangle(a, c, d);
}

void MeshBuilder::TriangleFacing(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& facing)
{
    // With facing exactly in the triangle's plane the dot is zero and the given order is kept.
    if (Dot(Cross(b - a, c - a), facing) >= 0.0)
        Triangle(a, b, c);
    else
        Triangle(a, c, b);
}

void MeshBuilder::Box(const Vec3d& lo, const Vec3d& hi)
{
    // Bit 0 picks x, bit 1 y and bit 2 z; e.g. 6 is (lo.x, hi.y, hi.z).
    auto corner = [&](int i) -> Vec3d {
        return {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    };
    // Each face is listed so that (b-a)x(c-a) points out of the box when hi exceeds lo on every
    // axis; e.g. 0 4 6 2 lies on x = lo.x and gets a -x normal.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : faces)
        Quad(corner(f[0]), corner(f[1]), corner(f[2]), corner(f[3]));
}

void MeshBuilder::Loft(const std::vector<std::vector<Vec3d>>& loops)
{
    // Every loop is read with the first loop's length m.
    if (loops.size() < 2 || loops[0].size() < 3)
        return;
    const size_t m = loops[0].size();
    auto centroid = [](const std::vector<Vec3d>& loop) {
        Vec3d c;
        for (const Vec3d& p : loop)
            c = c + p;
        return c * (1.0 / loop.size());
    };
    // Winding of the loops about the loft direction (Newell normal of the first loop).
    const Vec3d axis = centroid(loops.back()) - centroid(loops.front());
    Vec3d newell;
    // The Newell sum gives a normal whose direction follows the loop's winding by the right-hand
    // rule, and it stays usable for a non-convex loop.
    for (size_t k = 0; k < m; ++k)
    {
        const Vec3d& p = loops[0][k];
        const Vec3d& q = loops[0][(k + 1) % m];
        newell = newell + Vec3d{(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)};
    }
    // A Newell normal perpendicular to the axis gives zero and takes the reversed order below.
    const bool counterClockwise = Dot(newell, axis) > 0.0;
    for (size_t i = 0; i + 1 < loops.size(); ++i)
        for (size_t k = 0; k < m; ++k)
        {
            const size_t k1 = (k + 1) % m;
            const Vec3d &a = loops[i][k], &b = loops[i][k1], &c = loops[i + 1][k1], &d = loops[i + 1][k];
            if (counterClockwise)
                Quad(a, b, c, d);
            else
                Quad(a, d, c, b);
        }
    // Caps: a zigzag strip across each end loop, turned away from the solid.
    auto cap = [&](const std::vector<Vec3d>& loop, const Vec3d& facing) {
        // Takes triangles alternately from both ends toward the middle, m - 2 in all; for m = 5
        // they are (0,1,4), (1,3,4), (1,2,3).
        size_t i = 0, j = m - 1;
        while (j >= i + 2)
        {
            TriangleFacing(loop[i], loop[i + 1], loop[j], facing);
            ++i;
            if (j >= i + 2)
            {
                TriangleFacing(loop[i], loop[j - 1], loop[j], facing);
                --j;
            }
        }
    };
    // Facing points from the neighbouring loop toward the end loop, so each cap turns away from
    // the solid.
    cap(loops.front(), centroid(loops.front()) - centroid(loops[1]));
    cap(loops.back(), centroid(loops.back()) - centroid(loops[loops.size() - 2]));
}

void MeshBuilder::Cylinder(const Vec3d& base, const Vec3d& top, double radius, int sides, double phase)
{
    const Vec3d axis = Normalize(top - base);
    // The helper only needs to be far from parallel to the axis; u and v then span the plane
    // across it.
    const Vec3d helper = std::fabs(axis.y) < 0.9 ? Vec3d{0, 1, 0} : Vec3d{1, 0, 0};
    const Vec3d u = Normalize(Cross(axis, helper)), v = Cross(axis, u);
    std::vector<std::vector<Vec3d>> loops(2);
    for (int k = 0; k < sides; ++k)
    {
        // The phase turns the ring; with 4 sides a phase of pi/4 puts corners halfway between u
        // and v.
        const double a = phase + 2.0 * kPi * k / sides;
        const Vec3d offset = (u * std::cos(a) + v * std::sin(a)) * radius;
        loops[0].push_back(base + offset);
        loops[1].push_back(top + offset);
    }
    Loft(loops);
}

// One ring per profile point; a profile of one point or fewer than three sides gives Loft too
// little and adds nothing.
void MeshBuilder::Revolve(const Vec3d& base, const std::vector<Vec2d>& profile, int sides)
{
    std::vector<std::vector<Vec3d>> loops;
    for (const Vec2d& rh : profile)
    {
        std::vector<Vec3d> loop;
        for (int k = 0; k < sides; ++k)
        {
            const double a = 2.0 * kPi * k / sides;
            loop.push_back(base + Vec3d{rh.u * std::cos(a), rh.v, rh.u * std::sin(a)});
        }
        loops.push_back(loop);
    }
    Loft(loops);
}

void MeshBuilder::Cone(const Vec3d& base, double radius, double height, int sides)
{
    const Vec3d apex = base + Vec3d{0, height, 0};
    std::vector<Vec3d> ring;
    for (int k = 0; k < sides; ++k)
    {
        const double a = 2.0 * kPi * k / sides;
        ring.push_back(base + Vec3d{radius * std::cos(a), 0, radius * std::sin(a)});
    }
    for (int k = 0; k < sides; ++k)
    {
        const Vec3d& a = ring[k];
        const Vec3d& b = ring[(k + 1) % sides];
        // Facing from the base centre through each edge's midpoint points the side outward.
        TriangleFacing(a, b, apex, (a + b) * 0.5 - base);
    }
    // A fan from ring[0] closes the base, turned downward.
    for (int k = 1; k + 1 < sides; ++k)
        TriangleFacing(ring[0], ring[k], ring[k + 1], {0, -1, 0});
}

void MeshBuilder::Icosphere(const Vec3d& centre, const Vec3d& radii, int subdivisions, double jitter, uint32_t seed)
{
    // The golden ratio; the twelve points are icosahedron corners, normalized onto the unit
    // sphere.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vec3d> verts = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (Vec3d& v : verts)
        v = Normalize(v);
    std::vector<std::array<int, 3>> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Each pass splits every face into four, so s passes give 20 * 4^s triangles, e.g. 320 for
    // two.
    for (int s = 0; s < subdivisions; ++s)
    {
        std::map<std::pair<int, int>, int> midpoints;
        auto midpoint = [&](int a, int b) {
            // A sorted index pair keys each edge, so the two faces on an edge share one midpoint
            // and the surface stays closed.
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            verts.push_back(Normalize(verts[a] + verts[b]));
            return midpoints[key] = static_cast<int>(verts.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& f : faces)
        {
            const int ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        faces.swap(next);
    }
    std::vector<Vec3d> placed;
    for (size_t i = 0; i < verts.size(); ++i)
    {
        // Each vertex gets one push, keyed by its index and seed, so every face touching it moves
        // with it and no gaps open.
        const double push = 1.0 + jitter * (2.0 * Noise::HashUnit(int32_t(i), 0, 0, seed) - 1.0);
        placed.push_back(centre + Mul(verts[i] * push, radii));
    }
    for (const auto& f : faces)
        TriangleFacing(placed[f[0]], placed[f[1]], placed[f[2]], Mul(verts[f[0]] + verts[f[1]] + verts[f[2]], radii));
}

void MeshBuilder::Tetrahedron(const Vec3d& centre, double size)
{
    // Alternate corners of a cube with half-size size, forming a regular tetrahedron.
    const Vec3d p[4] = {centre + Vec3d{size, size, size}, centre + Vec3d{size, -size, -size},
                        centre + Vec3d{-size, size, -size}, centre + Vec3d{-size, -size, size}};
    const int faces[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (const auto& f : faces)
        TriangleFacing(p[f[0]], p[f[1]], p[f[2]], (p[f[0]] + p[f[1]] + p[f[2]]) * (1.0 / 3.0) - centre);
}

void MeshBuilder::Octahedron(const Vec3d& centre, const Vec3d& radii)
{
    // One face per octant: one of ±x, ±y and ±z each, eight faces, turned toward that octant.
    const Vec3d axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 2; sy < 4; ++sy)
            for (int sz = 4; sz < 6; ++sz)
            {
                const Vec3d a = centre + Mul(axes[sx], radii), b = centre + Mul(axes[sy], radii),
                            c = centre + Mul(axes[sz], radii);
                TriangleFacing(a, b, c, axes[sx] + axes[sy] + axes[sz]);
            }
}

fbx::Mesh MeshBuilder::Finish(double creaseDegrees) const
{
    fbx::Mesh mesh;
    mesh.points = points_;
    mesh.indices = corners_;
    const size_t triangles = corners_.size() / 3;
    // Left unnormalized, so larger triangles weigh more in the smoothed sum.
    std::vector<Vec3d> faceNormals(triangles); // area-weighted
    for (size_t t = 0; t < triangles; ++t)
    {
        const Vec3d& a = points_[corners_[3 * t]];
        faceNormals[t] = Cross(points_[corners_[3 * t + 1]] - a, points_[corners_[3 * t + 2]] - a);
    }
    // For each point, the triangles that use it.
    std::vector<std::vector<int>> around(points_.size());
    for (size_t c = 0; c < corners_.size(); ++c)
        around[corners_[c]].push_back(static_cast<int>(c / 3));
    // E.g. 30 degrees gives about 0.866: neighbours whose normal is within 30 degrees of this
    // corner's face are averaged in.
    const double cosCrease = std::cos(creaseDegrees * kPi / 180.0);
    mesh.normals.resize(corners_.size());
    for (size_t c = 0; c < corners_.size(); ++c)
    {
        const size_t t = c / 3;
        const Vec3d own = Normalize(faceNormals[t]);
        Vec3d sum;
        // At zero or less nothing is summed and the face's own normal is used, giving flat
        // shading.
        if (creaseDegrees > 0.0)
        {
            for (int other : around[corners_[c]])
                if (Dot(Normalize(faceNormals[other]), own) >= cosCrease)
                    sum = sum + faceNormals[other];
        }
        // The zero-length fallback covers both the flat case and any sum that cancels out.
        mesh.normals[c] = Length(sum) > 0.0 ? Normalize(sum) : own;
    }
    // One UV per corner, in the order of indices.
    mesh.uvSets.push_back({"UVChannel_1", uvs_});
    bool mixed = false;
    // materialIds is written only when some triangle has a non-zero material; all zero leaves it
    // empty.
    for (int m : materials_)
        mixed |= m != 0;
    if (mixed)
        mesh.materialIds = materials_;
    return mesh;
}

} // namespace scenes
