// ghostship.FBX: one mesh node "schiff" with its pivot at the waterline centre, keel along x and
// bow towards +x: hull with bulwarks and castles, masts, yards, tattered double-sided sails,
// bowsprit and two lanterns, in three materials (hull, sails, lanterns).
#include "tools/content/Noise.h"
#include "tools/scenes/SceneAssembler.h"
#include "tools/scenes/ShowScenes.h"

namespace scenes
{

namespace
{

constexpr int kHull = 0, kSails = 1, kLantern = 2;

// Deck height along the keel: waist at 250, sterncastle up to 600, forecastle up to 450.
double DeckHeight(double x)
{
    const double stern = SmoothStep(-900.0, -1000.0, x), bow = SmoothStep(950.0, 1050.0, x);
    return 250.0 + 350.0 * stern + 200.0 * bow;
}

// Half-breadth at the deck: full amidships, narrowing to the bow, a broad transom aft.
double HalfBreadth(double x)
{
    const double s = x / 1500.0;
    if (s >= 0.0)
        return 350.0 * std::max(0.04, std::sqrt(std::max(0.0, 1.0 - std::pow(s, 2.2))));
    return 350.0 * (1.0 - 0.45 * std::pow(-s, 2.5));
}

double KeelHeight(double x)
{
    const double s = x / 1500.0;
    return -300.0 + (s > 0 ? 260.0 * std::pow(s, 3.0) : 120.0 * std::pow(-s, 4.0));
}

void Hull(MeshBuilder& b)
{
    b.SetMaterial(kHull);
    std::vector<std::vector<Vec3d>> loops;
    const int stations = 48, sideSegments = 10;
    for (int i = 0; i <= stations; ++i)
    {
        const double x = -1500.0 + 3000.0 * i / stations;
        const double deck = DeckHeight(x), beam = HalfBreadth(x), keel = KeelHeight(x);
        const double rail = deck + 60.0, inset = std::min(10.0, beam * 0.3);
        // One closed section: deck centre to port, bulwark, hull side down to the keel, up the
        // starboard side and back across the deck.
        std::vector<Vec3d> port;
        port.push_back({x, deck, -(beam - inset)});
        port.push_back({x, rail, -(beam - inset)});
        port.push_back({x, rail, -beam});
        for (int k = 1; k < sideSegments; ++k)
        {
            const double a = 0.5 * kPi * k / sideSegments;
            // Tumblehome above the waterline, a round bilge below.
            const double z = -beam * (std::cos(a) * 0.15 + 0.85 * std::pow(std::cos(a), 0.6));
            port.push_back({x, rail - (rail - keel) * std::sin(a), z});
        }
        std::vector<Vec3d> loop = {{x, deck, 0.0}};
        loop.insert(loop.end(), port.begin(), port.end());
        loop.push_back({x, keel, 0.0});
        for (auto it = port.rbegin(); it != port.rend(); ++it)
            loop.push_back({it->x, it->y, -it->z});
        loops.push_back(loop);
    }
    b.Loft(loops);
}

// A mast with yards and sails, braced about the mast.
void Mast(MeshBuilder& b, double x, double top, double radius, double halfWidth, uint32_t seed)
{
    const double deck = DeckHeight(x);
    b.SetMaterial(kHull);
    b.Cylinder({x, deck - 20, 0}, {x, top, 0}, radius, 10);
    const double brace = 35.0 * kPi / 180.0;
    const Vec3d across{std::sin(brace), 0, std::cos(brace)};   // along the yard
    const Vec3d forward{std::cos(brace), 0, -std::sin(brace)};  // the sail's belly
    const double span = top - deck - 150.0;
    const double yardHeights[3] = {deck + 0.30 * span, deck + 0.62 * span, deck + 0.92 * span};
    for (int y = 0; y < 3; ++y)
    {
        const double w = halfWidth * (1.0 - 0.22 * y);
        const Vec3d centre{x + radius + 10, yardHeights[y], 0};
        b.SetMaterial(kHull);
        b.Cylinder(centre - across * w, centre + across * w, 9, 6);
        if (y == 2)
            break;
        // Sail between this yard and the next, billowing forward, two sheets 2 units apart.
        const double wTop = halfWidth * (1.0 - 0.22 * (y + 1));
        const double y0 = yardHeights[y] + 12, y1 = yardHeights[y + 1] - 12;
        const int nu = 6, nv = 4;
        auto sailPoint = [&](int i, int k, double sheet) {
            const double u = -1.0 + 2.0 * i / nu, v = double(k) / nv;
            const double w2 = Lerp(w, wTop, v);
            const double belly = 60.0 * (1.0 - u * u) * std::sin(kPi * (0.15 + 0.7 * v)) +
                                 12.0 * Noise::Perlin(float(i * 0.7), float(k * 0.9), 0.5f, seed);
            return Vec3d{centre.x, Lerp(y0, y1, v), 0} + across * (u * w2) + forward * (belly + sheet);
        };
        b.SetMaterial(kSails);
        b.SetUvMap([w](const Vec3d& p, const Vec3d&) { return Vec2d{p.z / (2 * w) + 0.5, p.y / 600.0}; });
        for (int i = 0; i < nu; ++i)
            for (int k = 0; k < nv; ++k)
                for (double sheet : {1.0, -1.0})
                {
                    const Vec3d a = sailPoint(i, k, sheet), c = sailPoint(i + 1, k, sheet);
                    const Vec3d d = sailPoint(i + 1, k + 1, sheet), e = sailPoint(i, k + 1, sheet);
                    b.TriangleFacing(a, c, d, forward * sheet);
                    b.TriangleFacing(a, d, e, forward * sheet);
                }
        b.SetUvMap(MeshBuilder::BoxProjection(300.0));
    }
}

}  // namespace

fbx::Scene BuildGhostShip()
{
    SceneAssembler s;
    MeshBuilder b(300.0);
    Hull(b);
    Mast(b, -1050, 1700, 25, 350, 11u);
    Mast(b, -250, 2300, 35, 500, 12u);
    Mast(b, 1250, 1900, 30, 400, 13u);
    b.SetMaterial(kHull);
    b.Cylinder({1450, 430, 0}, {2300, 800, 0}, 16, 8);
    b.SetMaterial(kLantern);
    b.Box({-1495, 635, -15}, {-1465, 665, 15});
    b.Box({1465, 485, -15}, {1495, 515, 15});
    const std::vector<int> materials = {s.Material("ShipHull", "ship_wood.png"), s.Material("ShipSails", "sail_tattered.png"),
                                        s.Material("ShipLantern", "ship_lantern.png", "", {0.5, 2.0, 0.8})};
    s.MeshNode("schiff", b, materials, {}, 0, {}, 45);
    return s.Scene();
}

}  // namespace scenes
