// ghostship.FBX: one mesh node "schiff" with its pivot at the waterline centre, keel along x and
// bow towards +x: a hull lofted through sections (round bilge amidships, a V towards the raked
// stem, tumblehome up to the rails, a sheer that rises to the forecastle and the sterncastle),
// masts with fighting tops and yards, bellied double-sided sails torn through in places, the
// bowsprit and two lanterns, in three materials (hull, sails, lanterns).
#include "tools/content/Noise.h"
#include "tools/scenes/SceneAssembler.h"
#include "tools/scenes/ShowScenes.h"

namespace scenes
{

namespace
{

constexpr int kHull = 0, kSails = 1, kLantern = 2;
constexpr double kStern = -1500.0, kStem = 1500.0;

// How much of each castle stands at x: 1 on it, 0 in front of it, with a short steep rise between
// (its front wall). The sterncastle rises in two steps, the quarterdeck and the poop above it.
double Quarterdeck(double x)
{
    return SmoothStep(-930.0, -970.0, x);
}
double Poop(double x)
{
    return SmoothStep(-1230.0, -1270.0, x);
}
double Forecastle(double x)
{
    return SmoothStep(985.0, 1025.0, x);
}

// The hull's shape at one station along the keel.
struct Section
{
    double keel;     // lowest point, on the centre line
    double deck;     // deck height at the centre line
    double rail;     // top of the bulwarks
    double widest;   // height of the greatest breadth
    double beam;     // greatest half-breadth
    double tumble;   // how much the sides draw in from the greatest breadth up to the rail
    double fullness; // exponent of the bilge: below 1 a round, full section; above 1 a V
};

Section SectionAt(double x)
{
    const double s = x / kStem;
    Section c;
    // The keel sweeps up into a raked stem from a third of the way forward, and aft into a
    // counter that overhangs the water under the sterncastle.
    c.keel = -300.0;
    if (s > 0.35)
        c.keel += 700.0 * std::pow((s - 0.35) / 0.65, 2.0);
    if (s < -0.6)
        c.keel += 450.0 * std::pow((-s - 0.6) / 0.4, 2.0);
    // The waist deck at 250 sweeps up towards the ends; the castles stand above it.
    const double quarter = Quarterdeck(x), poop = Poop(x), fore = Forecastle(x);
    c.deck = 250.0 + 90.0 * s * s;
    c.deck = Lerp(c.deck, 420.0, quarter);
    c.deck = Lerp(c.deck, 525.0 + 15.0 * Clamp01((-1250.0 - x) / 250.0), poop);
    c.deck = Lerp(c.deck, 390.0, fore);
    c.rail = c.deck + 60.0;
    c.keel = std::min(c.keel, c.deck - 40.0);
    // Plan: full amidships, a long curve into the stem, a narrower stern.
    // (344 leaves room for the wales within the beam of 350.)
    c.beam = s >= 0.0 ? 344.0 * std::pow(std::max(0.0, 1.0 - std::pow(s, 2.4)), 0.6)
                      : 344.0 * (1.0 - 0.5 * std::pow(-s, 2.2));
    c.tumble = 0.10 + 0.12 * std::max(quarter, fore) + 0.04 * poop;
    c.fullness = 0.55 + 0.5 * SmoothStep(0.35, 1.0, s) + 0.3 * SmoothStep(-0.6, -1.0, s);
    c.widest = std::min(std::max(70.0, c.keel + 0.25 * (c.rail - c.keel)), c.rail - 0.4 * (c.rail - c.keel));
    return c;
}

// One closed section at x: the deck's centre, then the port side (deck edge, bulwark, rail, the
// side down to the keel), the keel, and the starboard side back up. At the stem the breadth is
// nought and both sides meet on the centre line.
std::vector<Vec3d> SectionLoop(double x, double transomRake)
{
    const Section c = SectionAt(x);
    const int upper = 6, lower = 7;
    const double railHalf = c.beam * (1.0 - c.tumble);
    const double inner = std::max(0.0, railHalf - 12.0);
    std::vector<Vec2d> port; // (height, half-breadth) from the deck edge round to above the keel
    port.push_back({c.deck, inner});
    port.push_back({c.rail, inner});
    port.push_back({c.rail, railHalf});
    for (int j = 1; j <= upper; ++j)
    {
        const double u = double(j) / upper;
        // Two wales stand proud of the planking along the sheer.
        const double wale = (j == 2 || j == 3 || j == 5) ? std::min(8.0, 0.05 * c.beam) : 0.0;
        port.push_back({c.rail - (c.rail - c.widest) * u, c.beam * (1.0 - c.tumble * std::pow(1.0 - u, 1.5)) + wale});
    }
    for (int j = 1; j < lower; ++j)
    {
        const double a = 0.5 * kPi * j / lower;
        port.push_back({c.widest - (c.widest - c.keel) * std::sin(a), c.beam * std::pow(std::cos(a), c.fullness)});
    }
    // The transom leans aft towards its top.
    auto at = [&](double y, double z) {
        return Vec3d{x + transomRake * SmoothStep(c.rail, c.keel, y), y, z};
    };
    std::vector<Vec3d> loop = {at(c.deck + 6.0, 0.0)}; // a little camber
    for (const Vec2d& p : port)
        loop.push_back(at(p.u, -p.v));
    loop.push_back(at(c.keel, 0.0));
    for (auto it = port.rbegin(); it != port.rend(); ++it)
        loop.push_back(at(it->u, it->v));
    return loop;
}

void Hull(MeshBuilder& b)
{
    b.SetMaterial(kHull);
    std::vector<std::vector<Vec3d>> loops;
    const int stations = 50;
    for (int i = 0; i <= stations; ++i)
    {
        const double x = kStern + (kStem - kStern) * i / stations;
        loops.push_back(SectionLoop(x, i == 0 ? 90.0 : 0.0));
    }
    b.Loft(loops);
}

// A sail between two yards as a bellied sheet of cells, drawn twice 2 units apart with opposite
// windings (culling is on). Some cells are torn out, and the foot is ragged.
void Sail(MeshBuilder& b, const Vec3d& bottomCentre, const Vec3d& topCentre, double bottomHalf, double topHalf,
          const Vec3d& across, const Vec3d& forward, uint32_t seed)
{
    const int nu = 8, nv = 6;
    auto point = [&](int i, int k, double sheet) {
        const double u = -1.0 + 2.0 * i / nu, v = double(k) / nv;
        // Inner nodes wander a little so the tears are not square; the foot's nodes are lifted.
        const bool inner = i > 0 && i < nu && k > 0 && k < nv;
        const double du = inner ? 0.35 * (Noise::HashUnit(i, k, 1, seed) - 0.5) / nu : 0.0;
        const double dv = inner ? 0.35 * (Noise::HashUnit(i, k, 2, seed) - 0.5) / nv
                                : (k == 0 && i > 0 && i < nu ? 0.5 * Noise::HashUnit(i, k, 3, seed) / nv : 0.0);
        const double uu = u + du, vv = v + dv;
        const double half = Lerp(bottomHalf, topHalf, vv);
        const double belly = 105.0 * (1.0 - uu * uu) * std::sin(kPi * (0.1 + 0.8 * vv)) +
                             10.0 * Noise::Perlin(float(i * 0.7), float(k * 0.9), 0.5f, seed);
        return Lerp(bottomCentre, topCentre, vv) + across * (uu * half) + forward * (belly + sheet);
    };
    // Three tears per sail, away from the yards.
    Vec2d holes[3];
    for (int h = 0; h < 3; ++h)
        holes[h] = {-0.7 + 1.4 * Noise::HashUnit(h, 0, 7, seed), 0.2 + 0.6 * Noise::HashUnit(h, 1, 7, seed)};
    auto torn = [&](double u, double v) {
        for (const Vec2d& h : holes)
            if (std::hypot(u - h.u, v - h.v) < 0.16)
                return true;
        return false;
    };
    for (int i = 0; i < nu; ++i)
        for (int k = 0; k < nv; ++k)
        {
            const double u = -1.0 + 2.0 * (i + 0.5) / nu, v = (k + 0.5) / nv;
            for (double sheet : {1.0, -1.0})
            {
                const Vec3d a = point(i, k, sheet), c = point(i + 1, k, sheet);
                const Vec3d d = point(i + 1, k + 1, sheet), e = point(i, k + 1, sheet);
                // Each half of a cell tears on its own, so the holes are ragged.
                if (!torn(u + 0.06, v - 0.04))
                    b.TriangleFacing(a, c, d, forward * sheet);
                if (!torn(u - 0.06, v + 0.04))
                    b.TriangleFacing(a, d, e, forward * sheet);
            }
        }
}

// A mast with a fighting top, three yards and two sails between them, braced about the mast.
void Mast(MeshBuilder& b, double x, double top, double radius, double halfWidth, uint32_t seed)
{
    const double deck = SectionAt(x).deck;
    b.SetMaterial(kHull);
    b.Cylinder({x, deck - 20, 0}, {x, top, 0}, radius, 10);
    const double brace = 35.0 * kPi / 180.0;
    const Vec3d across{std::sin(brace), 0, std::cos(brace)};   // along the yard
    const Vec3d forward{std::cos(brace), 0, -std::sin(brace)}; // the sail's belly
    const double span = top - deck - 150.0;
    const double yardHeights[3] = {deck + 0.30 * span, deck + 0.62 * span, deck + 0.92 * span};
    // The top sits on the middle yard, behind the upper sail.
    b.Cylinder({x - 20, yardHeights[1] + 14, 0}, {x - 20, yardHeights[1] + 28, 0}, radius + 25, 10, 0.3);
    for (int y = 0; y < 3; ++y)
    {
        const double w = halfWidth * (1.0 - 0.22 * y);
        const Vec3d centre{x + radius + 10, yardHeights[y], 0};
        b.SetMaterial(kHull);
        b.Cylinder(centre - across * w, centre + across * w, 9, 6);
        if (y == 2)
            break;
        const double wTop = halfWidth * (1.0 - 0.22 * (y + 1));
        const Vec3d topCentre{centre.x, yardHeights[y + 1] - 12, 0};
        b.SetMaterial(kSails);
        b.SetUvMap([w](const Vec3d& p, const Vec3d&) { return Vec2d{p.z / (2 * w) + 0.5, p.y / 600.0}; });
        Sail(b, centre + Vec3d{0, 12, 0}, topCentre, w, wTop, across, forward, seed * 7u + uint32_t(y));
        b.SetUvMap(MeshBuilder::BoxProjection(300.0));
    }
}

} // namespace

fbx::Scene BuildGhostShip()
{
    SceneAssembler s;
    MeshBuilder b(300.0);
    Hull(b);
    Mast(b, -1050, 1700, 25, 350, 11u);
    Mast(b, -250, 2300, 35, 500, 12u);
    Mast(b, 1250, 1900, 30, 400, 13u);
    b.SetMaterial(kHull);
    b.Cylinder({1380, 400, 0}, {2300, 800, 0}, 16, 8);
    // Lanterns on short posts above the stern rail and at the bow.
    b.Cylinder({-1480, 590, 0}, {-1480, 634, 0}, 4, 6);
    b.Cylinder({1460, 430, 0}, {1460, 484, 0}, 4, 6);
    b.SetMaterial(kLantern);
    b.Box({-1495, 635, -15}, {-1465, 665, 15});
    b.Box({1465, 485, -15}, {1495, 515, 15});
    const std::vector<int> materials = {s.Material("ShipHull", "ship_wood.png"),
                                        s.Material("ShipSails", "sail_tattered.png"),
                                        s.Material("ShipLantern", "ship_lantern.png", "", {0.5, 2.0, 0.8})};
    s.MeshNode("schiff", b, materials, {}, 0, {}, 45);
    return s.Scene();
}

} // namespace scenes
