// island.FBX: the water basin (the water simulation's obstacle, first mesh of the file), the
// grotto's floor and ceiling, the hearth, the props of the moon hall, the spring's rocks and the
// candles with their flame nodes.
#include "tools/content/Noise.h"
#include "tools/scenes/CaveShape.h"
#include "tools/scenes/SceneAssembler.h"
#include "tools/scenes/ShowScenes.h"

namespace scenes
{

namespace
{

// Floor height where a prop stands (the drawn surface), a little sunk so it never floats.
double GroundAt(double x, double z)
{
    double floor = 0.0, ceiling = 0.0;
    if (!CaveShape::SurfaceHeights(x, z, floor, ceiling))
        floor = CaveShape::BaseFloor(x, z);
    return floor - 3.0;
}

// A grid face from origin along u and v through the given breaks; interior nodes are pushed
// into the solid by a hashed amount, so the faces stay inside the solid's box and neighbouring
// faces keep their shared edges.
void GridFace(MeshBuilder& b, const Vec3d& origin, const Vec3d& u, const std::vector<double>& us, const Vec3d& v,
              const std::vector<double>& vs, const Vec3d& outward, double jitter)
{
    auto node = [&](size_t i, size_t k) {
        Vec3d p = origin + u * us[i] + v * vs[k];
        const bool interior = i > 0 && k > 0 && i + 1 < us.size() && k + 1 < vs.size();
        if (interior)
        {
            const double h = Noise::HashUnit(int32_t(p.x * 100), int32_t(p.y * 100), int32_t(p.z * 100), 77u);
            p = p - outward * (jitter * h);
        }
        return p;
    };
    for (size_t i = 0; i + 1 < us.size(); ++i)
        for (size_t k = 0; k + 1 < vs.size(); ++k)
        {
            const Vec3d a = node(i, k), b1 = node(i + 1, k), c = node(i + 1, k + 1), d = node(i, k + 1);
            b.TriangleFacing(a, b1, c, outward);
            b.TriangleFacing(a, c, d, outward);
        }
}

// The basin in mesh units 0..10: a tray with a pocket (one closed solid), a rock column
// standing in the pocket and a lip beside it, each apart from the others.
MeshBuilder WaterBasin()
{
    MeshBuilder b(3.0);
    const std::vector<double> xs = {0, 0.5, 3.5, 6.5, 9.5, 10};
    const std::vector<double> rows = {0, 0.3, 1.15, 2.0};
    const std::vector<double> innerRows = {0.3, 1.15, 2.0};
    const double jitter = 0.03; // below the 0.05 gaps between the parts
    auto pocket = [&](size_t i, size_t k) {
        return i >= 1 && i <= 3 && k >= 1 && k <= 3;
    };
    // Bottom and top, cell by cell.
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t k = 0; k + 1 < xs.size(); ++k)
        {
            const std::vector<double> us = {0, xs[i + 1] - xs[i]}, vs = {0, xs[k + 1] - xs[k]};
            GridFace(b, {xs[i], 0, xs[k]}, {1, 0, 0}, us, {0, 0, 1}, vs, {0, -1, 0}, 0);
            GridFace(b, {xs[i], pocket(i, k) ? 0.3 : 2.0, xs[k]}, {1, 0, 0}, us, {0, 0, 1}, vs, {0, 1, 0}, 0);
        }
    // Outer walls.
    GridFace(b, {0, 0, 0}, {1, 0, 0}, xs, {0, 1, 0}, rows, {0, 0, -1}, jitter);
    GridFace(b, {0, 0, 10}, {1, 0, 0}, xs, {0, 1, 0}, rows, {0, 0, 1}, jitter);
    GridFace(b, {0, 0, 0}, {0, 0, 1}, xs, {0, 1, 0}, rows, {-1, 0, 0}, jitter);
    GridFace(b, {10, 0, 0}, {0, 0, 1}, xs, {0, 1, 0}, rows, {1, 0, 0}, jitter);
    // Pocket walls, facing into the pocket.
    const std::vector<double> inner = {0.5, 3.5, 6.5, 9.5};
    GridFace(b, {0, 0, 0.5}, {1, 0, 0}, inner, {0, 1, 0}, innerRows, {0, 0, 1}, jitter);
    GridFace(b, {0, 0, 9.5}, {1, 0, 0}, inner, {0, 1, 0}, innerRows, {0, 0, -1}, jitter);
    GridFace(b, {0.5, 0, 0}, {0, 0, 1}, inner, {0, 1, 0}, innerRows, {1, 0, 0}, jitter);
    GridFace(b, {9.5, 0, 0}, {0, 0, 1}, inner, {0, 1, 0}, innerRows, {-1, 0, 0}, jitter);
    // Column and lip.
    b.Box({7.6, 0.35, 2.8}, {9.4, 7.2, 6.2});
    b.Box({5.9, 5.6, 3.7}, {7.55, 6.4, 5.3});
    return b;
}

void CaveSurfaces(SceneAssembler& s)
{
    MeshBuilder floor(300.0), ceiling(250.0);
    for (int i = 0; i < CaveShape::kCellsX; ++i)
        for (int k = 0; k < CaveShape::kCellsZ; ++k)
        {
            if (!CaveShape::FloorCell(i, k))
                continue;
            const double x0 = CaveShape::NodeX(i), x1 = CaveShape::NodeX(i + 1);
            const double z0 = CaveShape::NodeZ(k), z1 = CaveShape::NodeZ(k + 1);
            const Vec3d f00{x0, CaveShape::FloorAt(i, k), z0}, f10{x1, CaveShape::FloorAt(i + 1, k), z0},
                f01{x0, CaveShape::FloorAt(i, k + 1), z1}, f11{x1, CaveShape::FloorAt(i + 1, k + 1), z1};
            floor.Triangle(f00, f01, f11);
            floor.Triangle(f00, f11, f10);
            if (!CaveShape::CeilingCell(i, k))
                continue;
            const Vec3d c00{x0, CaveShape::CeilingAt(i, k), z0}, c10{x1, CaveShape::CeilingAt(i + 1, k), z0},
                c01{x0, CaveShape::CeilingAt(i, k + 1), z1}, c11{x1, CaveShape::CeilingAt(i + 1, k + 1), z1};
            // Seen from inside the cave: wound the other way round.
            ceiling.Triangle(c00, c11, c01);
            ceiling.Triangle(c00, c10, c11);
        }
    s.MeshNode("GrottoFloor", floor, {s.Material("Sand", "sand.png")}, {}, 0, NoShadow(), 60);
    s.MeshNode("GrottoCeiling", ceiling, {s.Material("Rock", "rock.png", "rock_n.png")}, {}, 0, NoShadow(), 60);
}

// Where the moonlight comes from indoors (against light 0's travel) and where the outdoor sky
// draws the moon; the middle of the moon pool, from where the window frames the moon.
const Vec3d kIndoorMoon = Normalize(Vec3d{-0.00574, 0.61249, 0.79047});
const Vec3d kSkyMoon = Normalize(Vec3d{0.307, 0.438, 0.845});
const Vec3d kMoonPool{-660.0, -38.0, -120.0};

// Texture coordinates on the sky's z = +s face (night3.png, the moon's face) of what is seen
// from the moon pool towards p, turned so that the indoor moonlight's direction lands on the
// sky's moon: the window shows the moon where its light comes from. On that face u runs along
// +x and v down from the top edge, both over the box's -1..1.
Vec2d WindowSkyUv(const Vec3d& p)
{
    const Vec3d d = Normalize(p - kMoonPool);
    const Vec3d axis = Normalize(Cross(kIndoorMoon, kSkyMoon));
    const double c = Dot(kIndoorMoon, kSkyMoon), s = Length(Cross(kIndoorMoon, kSkyMoon));
    const Vec3d t = d * c + Cross(axis, d) * s + axis * (Dot(axis, d) * (1.0 - c));
    return {0.5 + 0.5 * t.x / t.z, 0.5 - 0.5 * t.y / t.z};
}

// A dome of night sky closing the moon window from outside: lofted from the window's rim (the
// ceiling's own edge, so no gap opens) up and in to a crown above the highest rim point, facing
// into the cave. It shows the sky's texture unlit, and casts no shadow: the moon's light camera
// looks down through it.
void MoonWindowSky(SceneAssembler& s)
{
    const std::vector<Vec3d> rim = CaveShape::WindowRim();
    Vec3d centre;
    double top = -1e9, bottom = 1e9;
    for (const Vec3d& p : rim)
    {
        centre = centre + p * (1.0 / rim.size());
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
    }
    top += 160.0;
    const Vec3d inside{centre.x, bottom - 200.0, centre.z}; // below the dome: its faces turn here
    const int rings = 8;
    auto point = [&](size_t i, int ring) {
        const double a = 0.5 * kPi * ring / rings;
        const Vec3d& b = rim[i % rim.size()];
        return Vec3d{centre.x + (b.x - centre.x) * std::cos(a), b.y + (top - b.y) * std::sin(a),
                     centre.z + (b.z - centre.z) * std::cos(a)};
    };
    MeshBuilder dome;
    dome.SetUvMap([](const Vec3d& p, const Vec3d&) { return WindowSkyUv(p); });
    for (size_t i = 0; i < rim.size(); ++i)
        for (int ring = 0; ring < rings; ++ring)
        {
            const Vec3d a = point(i, ring), b = point(i + 1, ring), c = point(i + 1, ring + 1), d = point(i, ring + 1);
            dome.TriangleFacing(a, b, c, inside - (a + b + c) * (1.0 / 3.0));
            dome.TriangleFacing(a, c, d, inside - (a + c + d) * (1.0 / 3.0));
        }
    s.MeshNode("MoonWindowSky", dome, {s.UnlitMaterial("NightSky", "night3.png", 1.0)}, {}, 0, NoShadow(), 0);
}

void Hearth(SceneAssembler& s)
{
    MeshBuilder stones(40.0);
    for (int k = 0; k < 14; ++k)
    {
        const double a = 2.0 * kPi * k / 14.0;
        const double x = -68 + 150 * std::cos(a), z = -24 + 250 * std::sin(a);
        // Turned along the ring, with a hashed wobble.
        const double along = std::atan2(250 * std::cos(a), -150 * std::sin(a)) * 180.0 / kPi;
        stones.SetPlacement({x, -62, z}, -along + 20.0 * (Noise::HashUnit(k, 1, 0, 5u) - 0.5));
        stones.Box({-22.5, 0, -19}, {22.5, 32, 19});
    }
    s.MeshNode("HearthStones", stones, {s.Material("HearthStone", "hearth_stone.png")}, {}, 0, NoShadow(), 0);

    MeshBuilder logs(60.0);
    for (double x : {-108.0, -68.0, -28.0})
        logs.Cylinder({x, -92, -204}, {x, -92, 156}, 18, 8, 0.3 * x);
    s.MeshNode("HearthLogs", logs, {s.Material("CharredWood", "charred_wood.png")}, {}, 0, NoShadow(), 50);
}

// An open boat as one closed solid: a U-shaped band (hull skin with its inside) lofted along x.
MeshBuilder Longboat()
{
    MeshBuilder b(120.0);
    std::vector<std::vector<Vec3d>> loops;
    const int stations = 13, half = 9;
    for (int i = 0; i < stations; ++i)
    {
        const double s = -1.0 + 2.0 * i / (stations - 1);
        const double x = 240.0 * s;
        const double beam = std::max(6.0, 70.0 * std::sqrt(std::max(0.0, 1.0 - s * s * 0.96)));
        const double keel = 15.0 * s * s, gunwale = 90.0 + 25.0 * s * s;
        const double innerBeam = std::max(1.0, beam - 5.0), innerKeel = keel + 6.0;
        std::vector<Vec3d> loop;
        for (int k = 0; k < half; ++k) // outer skin, starboard top to port top
        {
            const double phi = kPi * k / (half - 1);
            loop.push_back({x, gunwale - (gunwale - keel) * std::sin(phi), beam * std::cos(phi)});
        }
        for (int k = half - 1; k >= 0; --k) // inner skin back
        {
            const double phi = kPi * k / (half - 1);
            loop.push_back({x, gunwale - (gunwale - innerKeel) * std::sin(phi), innerBeam * std::cos(phi)});
        }
        loops.push_back(loop);
    }
    b.Loft(loops);
    return b;
}

MeshBuilder Anchor()
{
    MeshBuilder b(40.0);
    // Built standing along +y, then leant over by 55 degrees about z.
    const double lean = 55.0 * kPi / 180.0;
    auto place = [lean](const Vec3d& p) {
        return Vec3d{p.x * std::cos(lean) - p.y * std::sin(lean), p.x * std::sin(lean) + p.y * std::cos(lean) + 12,
                     p.z};
    };
    b.Cylinder(place({0, 10, 0}), place({0, 150, 0}), 6, 6);
    b.Cylinder(place({-45, 40, 0}), place({-3, 4, 0}), 5, 6);
    b.Cylinder(place({3, 4, 0}), place({45, 40, 0}), 5, 6);
    b.Cylinder(place({0, 130, -55}), place({0, 130, 55}), 4, 6);
    for (int k = 0; k < 8; ++k) // ring at the top
    {
        const double a0 = 2.0 * kPi * k / 8, a1 = 2.0 * kPi * (k + 1) / 8;
        b.Cylinder(place({14 * std::cos(a0), 170 + 14 * std::sin(a0), 0}),
                   place({14 * std::cos(a1), 170 + 14 * std::sin(a1), 0}), 2.5, 5);
    }
    return b;
}

void Props(SceneAssembler& s)
{
    const int planks = s.Material("WoodPlanks", "wood_planks.png");
    s.MeshNode("Longboat", Longboat(), {planks}, {-700, GroundAt(-700, -300), -300}, 25);

    MeshBuilder crate1(70.0), crate2(60.0);
    crate1.Box({-35, 0, -35}, {35, 70, 35});
    crate2.Box({-30, 0, -30}, {30, 60, 30});
    s.MeshNode("Crate01", crate1, {planks}, {-940, GroundAt(-940, -40), -40}, 10, {}, 0);
    s.MeshNode("Crate02", crate2, {planks}, {-1010, GroundAt(-1010, 20), 20}, -20, {}, 0);

    const int barrelMat = s.Material("Barrel", "barrel.png");
    const Vec3d barrels[] = {{-340, 0, 190}, {-300, 0, 260}, {-420, 0, -360}};
    for (int i = 0; i < 3; ++i)
    {
        MeshBuilder barrel(90.0);
        barrel.SetUvMap([](const Vec3d& p, const Vec3d& n) {
            return std::fabs(n.y) > 0.9 ? Vec2d{p.x / 60 + 0.5, p.z / 60 + 0.5}
                                        : Vec2d{std::atan2(p.z, p.x) / (2 * kPi) + 0.5, p.y / 90};
        });
        barrel.Revolve({0, 0, 0}, {{26, 0}, {30, 22}, {31.5, 45}, {30, 68}, {26, 90}}, 12);
        const Vec3d& p = barrels[i];
        s.MeshNode("Barrel0" + std::to_string(i + 1), barrel, {barrelMat}, {p.x, GroundAt(p.x, p.z), p.z}, 40.0 * i);
    }

    s.MeshNode("Anchor", Anchor(), {s.Material("Iron", "iron.png")}, {-560, GroundAt(-560, -520), -520}, 30);

    const int rock = s.Material("Rock", "rock.png", "rock_n.png");
    const double stalagmites[5][4] = {{-1180, -700, 50, 140},
                                      {-1320, -80, 40, 100},
                                      {-420, -640, 60, 160},
                                      {-60, -540, 45, 120},
                                      {-1520, -600, 55, 150}};
    for (int i = 0; i < 5; ++i)
    {
        MeshBuilder cone(150.0);
        cone.Cone({0, -8, 0}, stalagmites[i][2], stalagmites[i][3], 16);
        const double x = stalagmites[i][0], z = stalagmites[i][1];
        s.MeshNode("Stalagmite0" + std::to_string(i + 1), cone, {rock}, {x, GroundAt(x, z), z}, 0, {}, 50);
    }

    MeshBuilder rocks(80.0);
    for (int k = 0; k < 7; ++k)
    {
        const double a = 2.0 * kPi * (k + 0.3 * Noise::HashUnit(k, 2, 0, 9u)) / 7.0;
        const double ring = 200.0 + 40.0 * Noise::HashUnit(k, 3, 0, 9u);
        const double r = 30.0 + 20.0 * Noise::HashUnit(k, 4, 0, 9u);
        const double x = -2390 + ring * std::cos(a), z = -750 + ring * std::sin(a);
        rocks.Icosphere({x, GroundAt(x, z) + 0.3 * r, z}, {r, 0.8 * r, r}, 1, 0.18, 300u + k);
    }
    s.MeshNode("SpringRocks", rocks, {s.Material("RockWet", "rock_wet.png")}, {}, 0, {}, 35);
}

const Vec3d kFlames[] = {{-1250, 38, -520}, {-1480, 47, -330}, {-1700, 58, -180},
                         {-1890, 58, -20},  {-1710, 58, 120},  {-2200, 118, -560}};

void Candles(SceneAssembler& s)
{
    const int rock = s.Material("Rock", "rock.png", "rock_n.png");
    const int wax = s.Material("CandleWax", "candle_wax.png");
    for (int i = 0; i < 6; ++i)
    {
        const Vec3d& f = kFlames[i];
        const double wickTop = f.y - 8.0, candleBase = wickTop - 30.0;
        MeshBuilder b(30.0);
        b.SetMaterial(0);
        b.Cylinder({0, GroundAt(f.x, f.z) - f.y, 0}, {0, candleBase - 0.5 - f.y, 0}, 15, 8);
        b.SetMaterial(1);
        b.Cylinder({0, candleBase - f.y, 0}, {0, wickTop - f.y, 0}, 4, 8);
        s.MeshNode("CandleStick0" + std::to_string(i + 1), b, {rock, wax}, {f.x, f.y, f.z}, 0, NoShadow(), 50);
    }
    for (int i = 0; i < 6; ++i)
        s.FlameNode("flame0" + std::to_string(i + 1), kFlames[i]);
}

} // namespace

fbx::Scene BuildIsland()
{
    SceneAssembler s;
    s.MeshNode("WaterBasin", WaterBasin(), {s.Material("RockWet", "rock_wet.png")}, {}, 0, {}, 0);
    CaveSurfaces(s);
    MoonWindowSky(s);
    Hearth(s);
    Props(s);
    Candles(s);
    return s.Scene();
}

} // namespace scenes
