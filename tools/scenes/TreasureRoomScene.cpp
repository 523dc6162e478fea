// schatzraum.FBX: the vaulted treasure room behind the grotto's passage: shell, floor, door,
// dais, pillars, the powder keg with its fuse, the treasure (spherical-harmonics receivers and
// casters), sconces, candelabra, their flame nodes, and the skinned, animated pixie.
#include <cstdio>

#include "tools/content/Noise.h"
#include "tools/scenes/CaveShape.h"
#include "tools/scenes/HermitePath.h"
#include "tools/scenes/RoomShape.h"
#include "tools/scenes/SceneAssembler.h"
#include "tools/scenes/ShowScenes.h"

namespace scenes
{

namespace
{

using R = RoomShape;

// The vault's half circle is cut into 24 steps of 7.5 degrees.
constexpr int kVaultSegments = 24;

// Wall columns in a vertical plane: between breaks along the wall, each column runs from its
// bottom to its top edge (linear between the column's two sides).
struct WallColumn
{
    // u0 and u1 are positions along the wall; bottom and top are the heights of each side, so a
    // column's top can slope.
    double u0, u1, bottom0, bottom1, top0, top1;
};

// Every column of a wall is cut into the same number of rows, so neighbours share the points of
// their common side: a point of one lying on the other's side (a T-junction) lets pixel-wide
// cracks through. bottomPoints are further points on the columns' bottom edge, where a band of
// narrower columns below meets this one; the first row takes them in.
void Wall(MeshBuilder& b, const std::vector<WallColumn>& columns, bool alongX, double plane, const Vec3d& inward,
          int rows, const std::vector<double>& bottomPoints = {})
{
    // Along x, u is x and the plane is a z value; otherwise u is z and the plane is an x value.
    auto point = [&](double u, double y) {
        return alongX ? Vec3d{u, y, plane} : Vec3d{plane, y, u};
    };
    for (const WallColumn& c : columns)
    {
        // Columns with no height on either side add nothing.
        if (std::max(c.top0 - c.bottom0, c.top1 - c.bottom1) <= 0.0)
            continue;
        for (int r = 0; r < rows; ++r)
        {
            // Rows are fractions of each side's own height, so two neighbours with the same rows
            // cut their shared side at the same points.
            const double t0 = double(r) / rows, t1 = double(r + 1) / rows;
            const Vec3d b1 = point(c.u1, Lerp(c.bottom1, c.top1, t0));
            const Vec3d c1 = point(c.u1, Lerp(c.bottom1, c.top1, t1)), d = point(c.u0, Lerp(c.bottom0, c.top0, t1));
            std::vector<Vec3d> bottom = {point(c.u0, Lerp(c.bottom0, c.top0, t0))};
            // Extra bottom points go only into the first row and only strictly inside the column;
            // each lies on the straight bottom edge.
            if (r == 0)
                for (double u : bottomPoints)
                    if (u > c.u0 && u < c.u1)
                        bottom.push_back(point(u, Lerp(c.bottom0, c.bottom1, (u - c.u0) / (c.u1 - c.u0))));
            bottom.push_back(b1);
            // A fan from the row's top corner over its bottom edge, then the far side.
            for (size_t i = 0; i + 1 < bottom.size(); ++i)
                b.TriangleFacing(d, bottom[i], bottom[i + 1], inward);
            // The row's far side closes the quad.
            b.TriangleFacing(d, b1, c1, inward);
        }
    }
}

// Rows of about 65 units over the tallest column.
int WallRows(double height)
{
    // One row for 65 units or less, two up to 130, three from just over 130; zero height still
    // gives one row.
    return std::max(1, static_cast<int>(std::ceil(height / 65.0)));
}

// Breaks along x shared by the long walls and the vault: the room's ends and the grotto grid.
std::vector<double> LongBreaks()
{
    // The long walls and the vault use the same x breaks, so their edges meet point for point.
    std::vector<double> xs = {R::kX0};
    for (double x = -2100.0; x < R::kX1; x += CaveShape::kCell)
        xs.push_back(x);
    xs.push_back(R::kX1);
    return xs;
}

// k runs from 0 to kVaultSegments, spanning 0 to pi.
double VaultAngle(int k)
{
    return kPi * k / kVaultSegments;
}

// k = 0 is at the wall top on the vault's low-z side, k = 12 at the apex above kVaultZ, and k = 24
// at the wall top on the high-z side.
Vec3d VaultPoint(double x, int k)
{
    return {x, R::kWallTop + R::kVaultRadius * std::sin(VaultAngle(k)),
            R::kVaultZ - R::kVaultRadius * std::cos(VaultAngle(k))};
}

MeshBuilder ChamberShell()
{
    MeshBuilder b(180.0);
    const std::vector<double> xs = LongBreaks();
    // North wall with the arch (its outline is the passage's opening at the grid nodes).
    std::vector<WallColumn> north, south;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
    {
        // Each north column's bottom is the passage opening's height at its two breaks, so the
        // wall starts where the opening ends.
        north.push_back({xs[i], xs[i + 1], CaveShape::PassageOpening(xs[i]), CaveShape::PassageOpening(xs[i + 1]),
                         R::kWallTop, R::kWallTop});
        south.push_back({xs[i], xs[i + 1], 0, 0, R::kWallTop, R::kWallTop});
    }
    // The inward vectors point into the room, so triangles on opposite walls face each other.
    Wall(b, north, true, R::kZ0, {0, 0, 1}, WallRows(R::kWallTop));
    Wall(b, south, true, R::kZ1, {0, 0, -1}, WallRows(R::kWallTop));
    // End walls up to the vault. The west one has the door: below the door's top its columns
    // also break at the door's sides and leave the opening; above it they follow the vault.
    std::vector<double> zs;
    // The end walls break at the vault's own z values, so their sloping tops meet the vault edges
    // without T-junctions.
    for (int k = 0; k <= kVaultSegments; ++k)
        zs.push_back(VaultPoint(0, k).z);
    // Interpolates the vault's height between its two nearest break points; a z outside the
    // vault's span gets the wall top.
    auto topAt = [&](double z) {
        for (int k = 0; k < kVaultSegments; ++k)
            if (z >= zs[k] && z <= zs[k + 1])
                return Lerp(VaultPoint(0, k).y, VaultPoint(0, k + 1).y, (z - zs[k]) / (zs[k + 1] - zs[k]));
        return R::kWallTop;
    };
    const double apex = R::kWallTop + R::kVaultRadius;
    // The west wall's low band breaks at every vault break and also at the door's two sides,
    // sorted into order.
    std::vector<double> westBreaks = zs;
    westBreaks.push_back(R::kDoorZ0);
    westBreaks.push_back(R::kDoorZ1);
    std::sort(westBreaks.begin(), westBreaks.end());
    std::vector<WallColumn> westLow, westHigh, east;
    for (size_t i = 0; i + 1 < westBreaks.size(); ++i)
    {
        const double z0 = westBreaks[i], z1 = westBreaks[i + 1];
        // Columns lying wholly between the door's sides are dropped, which leaves the opening.
        if (!(z0 >= R::kDoorZ0 && z1 <= R::kDoorZ1))
            westLow.push_back({z0, z1, 0, 0, R::kDoorTop, R::kDoorTop});
    }
    for (size_t i = 0; i + 1 < zs.size(); ++i)
    {
        westHigh.push_back({zs[i], zs[i + 1], R::kDoorTop, R::kDoorTop, topAt(zs[i]), topAt(zs[i + 1])});
        east.push_back({zs[i], zs[i + 1], 0, 0, topAt(zs[i]), topAt(zs[i + 1])});
    }
    Wall(b, westLow, false, R::kX0, {1, 0, 0}, WallRows(R::kDoorTop));
    // The door's sides are passed as bottom points, so the high band's first row meets the
    // narrower low columns at the door edges without T-junctions.
    Wall(b, westHigh, false, R::kX0, {1, 0, 0}, WallRows(apex - R::kDoorTop), {R::kDoorZ0, R::kDoorZ1});
    Wall(b, east, false, R::kX1, {-1, 0, 0}, WallRows(apex));
    // The vault, seen from below.
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (int k = 0; k < kVaultSegments; ++k)
        {
            const Vec3d a = VaultPoint(xs[i], k), b1 = VaultPoint(xs[i + 1], k);
            const Vec3d c = VaultPoint(xs[i + 1], k + 1), d = VaultPoint(xs[i], k + 1);
            // Points from the vault point to the vault's axis in the y-z plane, so every vault
            // triangle faces into the room.
            const Vec3d towardsAxis = Vec3d{0, R::kWallTop, R::kVaultZ} - Vec3d{0, a.y, a.z};
            b.TriangleFacing(a, b1, c, towardsAxis);
            b.TriangleFacing(a, c, d, towardsAxis);
        }
    return b;
}

MeshBuilder ChamberFloor()
{
    MeshBuilder b(160.0);
    // The floor is a 16 by 12 grid of quads over the room's rectangle.
    const int nx = 16, nz = 12;
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k)
        {
            const double x0 = Lerp(R::kX0, R::kX1, double(i) / nx), x1 = Lerp(R::kX0, R::kX1, double(i + 1) / nx);
            const double z0 = Lerp(R::kZ0, R::kZ1, double(k) / nz), z1 = Lerp(R::kZ0, R::kZ1, double(k + 1) / nz);
            b.Quad({x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0});
        }
    return b;
}

// A dome with a flat base: rings of a quarter ellipse, closed, textured from above with uvScale
// units to a texture repeat.
void Dome(MeshBuilder& b, const Vec3d& base, double radius, double height, double uvScale)
{
    // The profile takes five points of the quarter ellipse from 0 to 72 degrees, then an inner
    // point at 12 percent of the radius at full height.
    std::vector<Vec2d> profile;
    for (int j = 0; j < 5; ++j)
    {
        const double a = 0.5 * kPi * j / 5.0;
        profile.push_back({radius * std::cos(a), height * std::sin(a)});
    }
    profile.push_back({radius * 0.12, height});
    // The projection is set before Revolve, as the door switches maps between its parts.
    b.SetUvMap(MeshBuilder::RevolvedProjection(base, profile, uvScale));
    b.Revolve(base, profile, 12);
}

// A ring of short cylinders about a vertical axis, closed pieces that do not touch.
void Ring(MeshBuilder& b, const Vec3d& centre, double radius, double thickness, int segments)
{
    for (int k = 0; k < segments; ++k)
    {
        // Each piece spans 6 to 94 percent of its share of the circle, leaving gaps: with 8
        // segments a piece covers 2.7 to 42.3 degrees.
        const double a0 = 2.0 * kPi * (k + 0.06) / segments, a1 = 2.0 * kPi * (k + 0.94) / segments;
        b.Cylinder(centre + Vec3d{radius * std::cos(a0), 0, radius * std::sin(a0)},
                   centre + Vec3d{radius * std::cos(a1), 0, radius * std::sin(a1)}, thickness, 5);
    }
}

void Treasure(SceneAssembler& s)
{
    const int gold = s.Material("Gold", "gold.png");

    // Chest body and its open lid (turned 110 degrees about the back hinge, 1 unit clear).
    MeshBuilder chest(80.0);
    // The chest box's top is at y = 100 and its back at z = 757.5; the dais top is at y = 30.
    chest.Box({-1780, 30, 682.5}, {-1660, 100, 757.5});
    const double open = 110.0 * kPi / 180.0;
    // Turns the lid's (y, z) about a hinge line at y = 101, z = 758.5. The lid's front edge (0,
    // -75) ends near y = 171.5, z = 784, past vertical and behind the chest.
    auto lid = [&](double x, double y, double z) {
        return Vec3d{x, 101.0 + y * std::cos(open) - z * std::sin(open),
                     758.5 + y * std::sin(open) + z * std::cos(open)};
    };
    std::vector<std::vector<Vec3d>> lidLoops(2);
    for (double x : {-1780.0, -1660.0})
    {
        // The loop at the lower x goes first; Loft joins the two end rectangles into the lid slab.
        auto& loop = lidLoops[x < -1700 ? 0 : 1];
        loop = {lid(x, 0, 0), lid(x, 8, 0), lid(x, 8, -75), lid(x, 0, -75)};
    }
    chest.Loft(lidLoops);
    s.MeshNode("TreasureChest", chest, {s.Material("Chest", "chest.png")}, {}, 0, Caster(3, 12, true), 0);

    // Each row is x, z, base radius and height; the heaps sit at y = 30 on the dais, each turned
    // 17 degrees more than the last.
    const double heaps[3][4] = {{-1810, 630, 55, 35}, {-1625, 635, 45, 30}, {-1710, 815, 50, 25}};
    for (int i = 0; i < 3; ++i)
    {
        MeshBuilder heap;
        Dome(heap, {0, 0, 0}, heaps[i][2], heaps[i][3], 60.0);
        s.MeshNode("GoldHeap0" + std::to_string(i + 1), heap, {gold}, {heaps[i][0], 30, heaps[i][1]}, 17.0 * i,
                   Caster(2, 12, true), 50);
    }

    const Vec3d goblets[] = {{-1800, 30, 770}, {-1615, 30, 690}};
    for (int i = 0; i < 2; ++i)
    {
        MeshBuilder goblet(20.0);
        // Profile pairs are radius and height: a foot, a thin stem and a cup flaring to radius 10.
        goblet.Revolve({0, 0, 0}, {{8, 0}, {8, 2}, {2, 4}, {2, 14}, {8, 19}, {10, 26}}, 12);
        s.MeshNode("Goblet0" + std::to_string(i + 1), goblet, {gold}, goblets[i], 0, Receiver(), 50);
    }

    MeshBuilder crown(20.0);
    // The ring's gaps fall at multiples of 45 degrees and the cones at half steps, so each cone
    // stands on the middle of a ring piece.
    Ring(crown, {0, 2, 0}, 18, 2.5, 8);
    for (int k = 0; k < 8; ++k)
    {
        const double a = 2.0 * kPi * (k + 0.5) / 8;
        crown.Cone({18 * std::cos(a), 0.5, 18 * std::sin(a)}, 3.0, 13.5, 6);
    }
    // y = 101 and the centre (-1720, 705) put the crown just above the chest's top.
    s.MeshNode("Crown", crown, {gold}, {-1720, 101, 705}, 0, Receiver(), 40);

    MeshBuilder gems(25.0);
    for (int k = 0; k < 18; ++k)
    {
        // Angle and radius come from hashes seeded 41, so the pile is the same on every run; the
        // square root spreads the gems evenly over the disc's area instead of crowding the centre.
        const double a = 2.0 * kPi * Noise::HashUnit(k, 0, 0, 41u), r = 26.0 * std::sqrt(Noise::HashUnit(k, 1, 0, 41u));
        const double size = 4.0 + 3.0 * Noise::HashUnit(k, 2, 0, 41u);
        // Each gem is lifted by its own size plus up to 6 units, so it clears the base.
        gems.Octahedron({r * std::cos(a), size + 6.0 * Noise::HashUnit(k, 3, 0, 41u), r * std::sin(a)},
                        {size, size * 1.3, size});
    }
    s.MeshNode("GemPile", gems, {s.Material("Gems", "gems.png")}, {-1600, 30, 745}, 0, Receiver(), 0);
}

// The ten candle flame positions, all at y = 190.
const Vec3d kWallFlames[] = {{-2128, 190, 660}, {-2128, 190, 840}, {-1372, 190, 480}, {-1372, 190, 660},
                             {-1372, 190, 840}, {-1960, 190, 898}, {-1720, 190, 898}, {-1480, 190, 898},
                             {-2050, 190, 362}, {-1550, 190, 362}};
// The two candelabra bases on the floor.
const Vec3d kCandelabra[] = {{-1850, 0, 880}, {-1590, 0, 880}};

void Lights(SceneAssembler& s)
{
    const int iron = s.Material("Iron", "iron.png");
    const int wax = s.Material("CandleWax", "candle_wax.png");
    for (int i = 0; i < 10; ++i)
    {
        const Vec3d& f = kWallFlames[i];
        // Direction from the candle to its wall.
        Vec3d toWall = f.x < R::kX0 + 40   ? Vec3d{-1, 0, 0}
                       : f.x > R::kX1 - 40 ? Vec3d{1, 0, 0}
                       : f.z < R::kZ0 + 40 ? Vec3d{0, 0, -1}
                                           : Vec3d{0, 0, 1};
        // The sconce is built around the flame position: plate, an arm reaching 22 units toward
        // the wall, and a candle whose top is 8 units below the flame.
        MeshBuilder b(20.0);
        b.SetMaterial(0);
        b.Box({-7, -33, -7}, {7, -28.5, 7}); // plate under the candle
        const Vec3d armEnd = toWall * 22.0;
        const Vec3d lo{std::min(armEnd.x, 0.0) - 3, -40, std::min(armEnd.z, 0.0) - 3};
        const Vec3d hi{std::max(armEnd.x, 0.0) + 3, -34, std::max(armEnd.z, 0.0) + 3};
        b.Box(lo, hi);
        // Material 1 is the wax, the second entry of the materials list passed to MeshNode.
        b.SetMaterial(1);
        b.Cylinder({0, -28, 0}, {0, -8, 0}, 4, 8);
        char name[16];
        // Names run Sconce01 to Sconce10 and fit in the buffer.
        std::snprintf(name, sizeof(name), "Sconce%02d", i + 1);
        s.MeshNode(name, b, {iron, wax}, f, 0, NoShadow(), 50);
    }
    for (int i = 0; i < 2; ++i)
    {
        MeshBuilder b(30.0);
        // A foot, a stem up to 129.5 and a cup from 130 whose rim is at 140.
        b.Revolve({0, 0, 0}, {{25, 0}, {25, 4}, {10, 8}}, 12);
        b.Cylinder({0, 8.5, 0}, {0, 129.5, 0}, 3, 8);
        b.Revolve({0, 130, 0}, {{3, 0}, {9, 6}, {8, 10}}, 12);
        s.MeshNode("Candelabra0" + std::to_string(i + 1), b, {iron}, kCandelabra[i], 0, NoShadow(), 50);
    }
}

void Flames(SceneAssembler& s)
{
    // Twelve flames: the ten wall flames first, then one above each candelabra, named flameS01 to
    // flameS12 in that order.
    std::vector<Vec3d> positions(std::begin(kWallFlames), std::end(kWallFlames));
    for (const Vec3d& c : kCandelabra)
        positions.push_back(c + Vec3d{0, 148, 0});
    for (size_t i = 0; i < positions.size(); ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "flameS%02u", static_cast<unsigned>(i + 1));
        s.FlameNode(name, positions[i]);
    }
}

// The pixie's flight in indoor time: way points (dense where it circles), through which a
// smooth path runs.
HermitePath PixiePath()
{
    // Times are seconds; the gaps between groups of way points are left to the smooth path.
    HermitePath path;
    auto circle = [](const Vec3d& c, double r, double period, double t, double phase) {
        const double a = 2.0 * kPi * t / period + phase;
        return c + Vec3d{r * std::cos(a), 0, r * std::sin(a)};
    };
    // Circles the dais centre at radius 60 every 8 s, bobbing 15 units every 4 s, with a point
    // every half second.
    for (double t = 0.0; t <= 87.5; t += 0.5)
        path.Add(t, circle({-1720, 150 + 15 * std::sin(2 * kPi * t / 4.0), 700}, 60, 8, t, 0));
    path.Add(89.0, {-1720, 230, 720});
    for (double t = 90.0; t <= 103.0; t += 0.5)
        path.Add(t, circle({-1720, 170, 700}, 150, 6.5, t - 90.0, -0.5 * kPi));
    path.Add(105.0, {-1790, 95, 490});
    for (double t = 106.0; t <= 113.0; t += 0.5)
        path.Add(t, circle({-1800, 110, 478}, 45, 4.0, t - 105.0, 0.5 * kPi));
    // Just above the keg fuse's tip at (-1803.56, 53.5, 477.79).
    path.Add(114.0, {-1803.6, 62, 477.8});
    path.Add(118.5, {-1720, 300, 720});
    for (double t = 119.0; t <= 120.0; t += 0.5)
        path.Add(t, Vec3d{-1720, 300, 720} + Vec3d{20 * (2 * Noise::HashUnit(int(t * 2), 0, 0, 61u) - 1),
                                                   20 * (2 * Noise::HashUnit(int(t * 2), 1, 0, 61u) - 1),
                                                   20 * (2 * Noise::HashUnit(int(t * 2), 2, 0, 61u) - 1)});
    path.Add(121.5, {-2060, 170, 486});
    for (double t = 124.0; t <= 135.0; t += 0.5)
        path.Add(t, Vec3d{-1750, 400, 640} +
                        Vec3d{10 * std::sin(1.3 * t), 10 * std::sin(0.9 * t + 1), 10 * std::cos(1.1 * t)});
    return path;
}

// The body is built in world space around this point, and the root bone is translated here, so
// bind pose and mesh agree.
const Vec3d kPixieBind{-1720, 150, 700};

void Pixie(SceneAssembler& s)
{
    fbx::Scene& scene = s.Scene();
    MeshBuilder b(12.0);
    // Vertex 0 is the body centre: the light position the engine reads through the root bone.
    b.Triangle(kPixieBind, kPixieBind + Vec3d{0.5, 0, 0}, kPixieBind + Vec3d{0, 0.5, 0});
    b.Icosphere(kPixieBind, {5, 8, 5}, 1, 0.0, 0u);
    // Points before this count belong to the body and are bound to the root; the wings' points
    // follow.
    const size_t bodyPoints = b.PointCount();
    const Vec3d wingRoot[2] = {{3, 4, 0}, {-3, 4, 0}};
    size_t wingEnd[2];
    for (int w = 0; w < 2; ++w)
    {
        const double side = w == 0 ? 1.0 : -1.0;
        const Vec3d o = kPixieBind + wingRoot[w];
        // Four corners of a wing split into two triangles; side mirrors the right wing across x.
        const Vec3d p0 = o + Vec3d{0, 0, -1}, p1 = o + Vec3d{13 * side, 7, -4}, p2 = o + Vec3d{15 * side, -3, -2},
                    p3 = o + Vec3d{side, -3, 0.5};
        // Two sheets a unit apart, one for each side.
        for (double sheet : {0.5, -0.5})
        {
            const Vec3d d{0, 0, sheet};
            b.TriangleFacing(p0 + d, p1 + d, p2 + d, d);
            b.TriangleFacing(p0 + d, p2 + d, p3 + d, d);
        }
        wingEnd[w] = b.PointCount();
    }
    // The returned index goes into skin.meshNode below.
    const int mesh =
        s.MeshNode("pixieBodie", b, {s.Material("Pixie", "pixie.png", "", {4.0, 3.6, 2.0})}, {}, 0, NoShadow(), 60);

    fbx::Node root;
    root.name = "pixieRoot";
    root.type = fbx::NodeType::LimbNode;
    root.translation = kPixieBind;
    // Added after the mesh node; the wing bones use this index as their parent.
    const int rootNode = scene.AddNode(root);
    int wingNodes[2];
    for (int w = 0; w < 2; ++w)
    {
        fbx::Node wing;
        wing.name = w == 0 ? "pixieWingL" : "pixieWingR";
        wing.type = fbx::NodeType::LimbNode;
        wing.parent = rootNode;
        // Relative to the root, so a wing bone sits at kPixieBind + wingRoot, its cluster's bind
        // position.
        wing.translation = wingRoot[w];
        wingNodes[w] = scene.AddNode(wing);
    }

    fbx::Skin skin;
    skin.meshNode = mesh;
    // Binds each point of [from, to) to one bone at full weight; the two matrices are the
    // translation to the bind position and its inverse.
    auto cluster = [](int node, size_t from, size_t to, const Vec3d& bind) {
        fbx::Cluster c;
        c.boneNode = node;
        for (size_t i = from; i < to; ++i)
        {
            c.indices.push_back(static_cast<int>(i));
            c.weights.push_back(1.0);
        }
        c.transformLink = fbx::TranslationMatrix(bind);
        c.transform = fbx::TranslationMatrix(-bind);
        return c;
    };
    // The three clusters split the points: body [0, bodyPoints), left wing up to wingEnd[0], right
    // wing up to wingEnd[1].
    skin.clusters.push_back(cluster(rootNode, 0, bodyPoints, kPixieBind));
    skin.clusters.push_back(cluster(wingNodes[0], bodyPoints, wingEnd[0], kPixieBind + wingRoot[0]));
    skin.clusters.push_back(cluster(wingNodes[1], wingEnd[0], wingEnd[1], kPixieBind + wingRoot[1]));
    scene.skins.push_back(skin);

    // 135 s at 30 frames per second: the root every 15 frames, the wings beat every 3.
    fbx::AnimationStack stack;
    stack.name = "pixieFlight";
    stack.startFrame = 0;
    // 4050 frames.
    stack.stopFrame = 135 * 30;
    const HermitePath path = PixiePath();
    fbx::Curve axes[3];
    for (int c = 0; c < 3; ++c)
        axes[c] = {rootNode, fbx::Channel::Translation, c, {}, {}};
    // A key every 15 frames is every half second, 271 keys from 0 to 4050; f / 30 turns frames
    // into path seconds.
    for (int64_t f = 0; f <= stack.stopFrame; f += 15)
    {
        const Vec3d p = path.Evaluate(f / 30.0);
        const double v[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; ++c)
        {
            axes[c].frames.push_back(f);
            axes[c].values.push_back(v[c]);
        }
    }
    for (const fbx::Curve& c : axes)
        stack.curves.push_back(c);
    for (int w = 0; w < 2; ++w)
    {
        fbx::Curve flap{wingNodes[w], fbx::Channel::Rotation, 2, {}, {}};
        for (int64_t f = 0; f <= stack.stopFrame; f += 3)
        {
            flap.frames.push_back(f);
            // Z rotation flips between +50 and -50 degrees every 3 frames, starting at +50; the
            // right wing's sign is reversed so the wings beat as mirrors.
            flap.values.push_back(((f / 3) % 2 == 0 ? 50.0 : -50.0) * (w == 0 ? 1.0 : -1.0));
        }
        stack.curves.push_back(flap);
    }
    scene.stacks.push_back(stack);
}

} // namespace

// Materials are shared by name, so "Iron" from the door and "Flagstone" from the floor are reused
// by later nodes; nodes follow call order, shell first and pixie last.
fbx::Scene BuildTreasureRoom()
{
    SceneAssembler s;
    s.MeshNode("ChamberShell", ChamberShell(), {s.Material("Brick", "brick.png")}, {}, 0, NoShadow(), 30);
    s.MeshNode("ChamberFloor", ChamberFloor(), {s.Material("Flagstone", "flagstone.png")}, {}, 0, NoShadow(), 0);

    MeshBuilder door(1.0);
    // Door texture: 160 units across z and 250 units up per repeat; the handle ring below switches
    // to material 1 and a box projection.
    door.SetUvMap([](const Vec3d& p, const Vec3d&) { return Vec2d{(p.z - R::kDoorZ0) / 160.0, p.y / 250.0}; });
    // A 20-unit slab filling the west wall's door opening.
    door.Box({-2150, 0, R::kDoorZ0}, {-2130, R::kDoorTop, R::kDoorZ1});
    door.SetMaterial(1);
    door.SetUvMap(MeshBuilder::BoxProjection(20.0));
    Ring(door, {-2124, 125, 530}, 9, 1.5, 8);
    s.MeshNode("Door", door, {s.Material("DoorWood", "door_wood.png"), s.Material("Iron", "iron.png")}, {}, 0,
               NoShadow(), 0);

    MeshBuilder frame(100.0);
    // Jambs 15 units wide, one unit clear of the door on each side, and a lintel from 251 to 262
    // over the opening.
    frame.Box({-2150, 0, R::kDoorZ0 - 16}, {-2122, 262, R::kDoorZ0 - 1});
    frame.Box({-2150, 0, R::kDoorZ1 + 1}, {-2122, 262, R::kDoorZ1 + 16});
    frame.Box({-2150, 251, R::kDoorZ0 - 0.5}, {-2122, 262, R::kDoorZ1 + 0.5});
    s.MeshNode("DoorFrame", frame, {s.Material("PillarStone", "pillar_stone.png")}, {}, 0, NoShadow(), 0);

    MeshBuilder dais(120.0);
    // Two tiers: radius 190 up to 15, radius 170 up to 30, where the treasure stands.
    dais.Cylinder({-1720, 0, 700}, {-1720, 15, 700}, 190, 24);
    dais.Cylinder({-1720, 15, 700}, {-1720, 30, 700}, 170, 24);
    s.MeshNode("Dais", dais, {s.Material("Flagstone", "flagstone.png")}, {}, 0, NoShadow(), 0);

    const double pillars[4][2] = {{-1980, 600}, {-1460, 600}, {-1980, 820}, {-1460, 820}};
    for (int i = 0; i < 4; ++i)
    {
        MeshBuilder pillar(110.0);
        // Caps, where the normal is nearly vertical, get a 70-unit planar map; the sides wrap once
        // around the pillar's own axis and repeat every 130 units, twice over the 260-unit height.
        pillar.SetUvMap([](const Vec3d& p, const Vec3d& n) {
            return std::fabs(n.y) > 0.9 ? Vec2d{p.x / 70, p.z / 70}
                                        : Vec2d{std::atan2(p.z, p.x) / (2 * kPi) + 0.5, p.y / 130};
        });
        pillar.Cylinder({0, 0, 0}, {0, 260, 0}, 35, 12);
        s.MeshNode("Pillar0" + std::to_string(i + 1), pillar, {s.Material("PillarStone", "pillar_stone.png")},
                   {pillars[i][0], 0, pillars[i][1]}, 0, Caster(4, 16, false), 50);
    }

    MeshBuilder keg(60.0);
    keg.Revolve({0, 0, 0}, {{28, 0}, {32, 25}, {28, 50}}, 12);
    // The keg's top is at y = 50; its fuse runs from 50.5 up to the tip the pixie flies to at 114
    // s.
    s.MeshNode("PowderKeg", keg, {s.Material("Barrel", "barrel.png")}, {-1804, 0, 478}, 0, Caster(1, 10, false), 50);

    MeshBuilder fuse(10.0);
    const Vec3d tip{-1803.56, 53.50, 477.79};
    fuse.Box({tip.x - 1, 50.5, tip.z - 1}, {tip.x + 1, tip.y, tip.z + 1});
    s.MeshNode("KegFuse", fuse, {s.Material("Iron", "iron.png")}, {}, 0, NoShadow(), 0);

    Treasure(s);
    Lights(s);
    Flames(s);
    Pixie(s);
    // Returns a copy of the assembled scene.
    return s.Scene();
}

} // namespace scenes
