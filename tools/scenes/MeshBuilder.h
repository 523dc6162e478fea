// Builds an fbx::Mesh from triangles and closed primitive solids. Control points are shared by
// exact position, so solids stay closed in the file; normals are per corner, smoothed across
// edges flatter than a crease angle; UVs come from a mapping function (box projection by default).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "tools/scenes/SceneMath.h"

namespace scenes
{

class MeshBuilder
{
public:
    // UV of a corner from its position before the placement transform and its face normal.
    using UvMap = std::function<Vec2d(const Vec3d& position, const Vec3d& normal)>;

    // Box projection: the two coordinates across the normal's dominant axis, divided by scale.
    static UvMap BoxProjection(double scale);
    // For a mound or dome made by Revolve from the same base and profile, seen from above: a
    // corner's direction from the axis times its distance from the axis measured across the top
    // and down the profile, divided by scale. One continuous map over all facets (the box
    // projection changes plane between them), and the scale holds on steep sides too (a plain
    // projection from above would stretch the texture down them). Positions off the profile take
    // the distance of the profile's nearest point.
    static UvMap RevolvedProjection(const Vec3d& base, const std::vector<Vec2d>& profile, double scale);

    explicit MeshBuilder(double uvScale = 100.0);

    void SetMaterial(int id) { material_ = id; }
    void SetUvMap(UvMap map) { uvMap_ = std::move(map); }
    // Placement of the geometry added from now on: scale, then turn about +Y, then offset.
    void SetPlacement(const Vec3d& offset, double rotationYDegrees = 0.0, const Vec3d& scale = {1, 1, 1});

    // One triangle; the outward side is the one (b-a)x(c-a) points to.
    void Triangle(const Vec3d& a, const Vec3d& b, const Vec3d& c);
    // Quad a b c d as the triangles a b c and a c d.
    void Quad(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& d);
    // A triangle turned so that its normal has a positive component along facing.
    void TriangleFacing(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& facing);

    // Closed solids, normals outward.
    void Box(const Vec3d& lo, const Vec3d& hi);
    // Loops of equal length stacked along an axis, closed by flat caps at both ends. Each loop is
    // a simple polygon; the sides are turned outward whatever the loops' winding.
    void Loft(const std::vector<std::vector<Vec3d>>& loops);
    void Cylinder(const Vec3d& base, const Vec3d& top, double radius, int sides, double phase = 0.0);
    // Solid of revolution about the +Y axis through base: profile points (radius, height) from
    // bottom to top, radii > 0.
    void Revolve(const Vec3d& base, const std::vector<Vec2d>& profile, int sides);
    void Cone(const Vec3d& base, double radius, double height, int sides);
    // Subdivided icosahedron scaled by radii, each vertex pushed radially by jitter * (-1..1).
    void Icosphere(const Vec3d& centre, const Vec3d& radii, int subdivisions, double jitter, uint32_t seed);
    void Tetrahedron(const Vec3d& centre, double size);
    void Octahedron(const Vec3d& centre, const Vec3d& radii);

    size_t TriangleCount() const { return corners_.size() / 3; }
    size_t PointCount() const { return points_.size(); }

    // The mesh: corners welded by position, normals smoothed below the crease angle (degrees;
    // 0 = flat faces).
    fbx::Mesh Finish(double creaseDegrees = 0.0) const;

private:
    int PointIndex(const Vec3d& p);
    Vec3d Place(const Vec3d& p) const;

    UvMap uvMap_;
    int material_ = 0;
    Vec3d offset_;
    double rotation_ = 0.0;
    Vec3d scale_{1, 1, 1};

    std::map<std::tuple<double, double, double>, int> pointIds_;
    std::vector<Vec3d> points_;
    std::vector<int> corners_;
    std::vector<Vec2d> uvs_;
    std::vector<int> materials_;
};

} // namespace scenes
