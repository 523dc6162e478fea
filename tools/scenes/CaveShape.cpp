// Lobes, floor profile, noise and the triangulated surfaces of the grotto.
#include "tools/scenes/CaveShape.h"

#include "tools/content/Noise.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace scenes
{

namespace
{

struct Lobe
{
    double cx, cz, ax, az, height;
};

// Fire hall, moon hall, link, spring hall, passage.
const Lobe kLobes[] = {
    {-150, -150, 700, 520, 520},  {-850, -300, 750, 650, 620}, {-1650, -350, 450, 320, 420},
    {-2300, -700, 650, 520, 520}, {-1800, 120, 150, 360, 330},
};
constexpr int kPassageLobe = 4;

const Vec3d kMoonWindow{-663.0, 0.0, 252.0};
constexpr double kMoonWindowRadius = 170.0;
// Least room (ceiling above floor) at each corner of a window cell: the roof, not the wall.
constexpr double kWindowMinRoom = 150.0;
const Vec3d kBasinCentre{-2389.7, 0.0, -750.4};

double LobeS(const Lobe& l, double x, double z)
{
    const double dx = (x - l.cx) / l.ax, dz = (z - l.cz) / l.az;
    return 1.0 - dx * dx - dz * dz;
}

bool PassageCut(int lobe, double z)
{
    return lobe == kPassageLobe && z > CaveShape::kPassageEndZ + 1e-9;
}

} // namespace

double CaveShape::LobeValue(double x, double z)
{
    double best = -1e30;
    for (int i = 0; i < 5; ++i)
        if (!PassageCut(i, z))
            best = std::max(best, LobeS(kLobes[i], x, z));
    return best;
}

double CaveShape::Height(double x, double z)
{
    double h = 0.0;
    for (int i = 0; i < 5; ++i)
        if (!PassageCut(i, z))
            h = std::max(h, kLobes[i].height * std::sqrt(std::max(0.0, LobeS(kLobes[i], x, z))));
    return h;
}

double CaveShape::BaseFloor(double x, double z)
{
    double y;
    if (x >= -500)
        y = -60;
    else if (x >= -800)
        y = Lerp(-60.0, -20.0, (-500 - x) / 300.0);
    else if (x >= -1300)
        y = -20;
    else if (x >= -1650)
        y = Lerp(-20.0, 0.0, (-1300 - x) / 350.0);
    else if (x >= -2000)
        y = 0;
    else if (x >= -2150)
        y = Lerp(0.0, 60.0, (-2000 - x) / 150.0);
    else
        y = 60;
    // Hearth pit, sunk into the fire hall's floor inside its ellipse only.
    const double ex = (x + 68.0) / 130.0, ez = (z + 24.0) / 230.0;
    const double e = std::sqrt(ex * ex + ez * ez);
    if (e < 1.0)
        y = std::min(y, -110.0 + 50.0 * SmoothStep(0.75, 1.0, e));
    // A low mound under the water basin, so its tray rests on the ledge.
    const double d = std::hypot(x - kBasinCentre.x, z - kBasinCentre.z);
    y += 6.0 * SmoothStep(150.0, 110.0, d);
    return y;
}

double CaveShape::FloorAt(int i, int k)
{
    const double x = NodeX(i), z = NodeZ(k);
    double noise = 6.0 * Noise::Fbm(float(x / 170.0), float(z / 170.0), 0.5f, 3, 0.5f, 1101u);
    // No noise where the floor meets the treasure room, or under the basin and the hearth.
    if (z >= kPassageEndZ - 1e-9 && std::fabs(x - kPassageX) < 400.0)
        noise = 0.0;
    noise *= SmoothStep(150.0, 220.0, std::hypot(x - kBasinCentre.x, z - kBasinCentre.z));
    noise *= SmoothStep(180.0, 260.0, std::hypot(x + 68.0, (z + 24.0) * 0.6));
    return BaseFloor(x, z) + noise;
}

double CaveShape::CeilingAt(int i, int k)
{
    const double x = NodeX(i), z = NodeZ(k);
    const double floor = FloorAt(i, k);
    const double h = Height(x, z);
    if (h <= 0.0)
        return floor;
    double noise = 25.0 * Noise::Fbm(float(x / 140.0), float(z / 140.0), 3.5f, 4, 0.55f, 2202u);
    if (z >= kPassageEndZ - 1e-9 && std::fabs(x - kPassageX) < 400.0)
        noise = 0.0;
    noise *= std::min(1.0, h / 60.0);
    return floor + std::max(0.0, h + noise);
}

bool CaveShape::FloorCell(int i, int k)
{
    if (i < 0 || k < 0 || i >= kCellsX || k >= kCellsZ)
        return false;
    const double x0 = NodeX(i), x1 = NodeX(i + 1), z0 = NodeZ(k);
    // Beyond the passage's end the treasure room takes over.
    if (z0 >= kPassageEndZ - 1e-9 && x1 > kPassageX - 400.0 && x0 < kPassageX + 400.0)
        return false;
    return InsideAt(i, k) || InsideAt(i + 1, k) || InsideAt(i, k + 1) || InsideAt(i + 1, k + 1);
}

bool CaveShape::CeilingCell(int i, int k)
{
    return FloorCell(i, k) && !WindowCell(i, k);
}

bool CaveShape::WindowCell(int i, int k)
{
    if (!FloorCell(i, k))
        return false;
    const double cx = NodeX(i) + 0.5 * kCell, cz = NodeZ(k) + 0.5 * kCell;
    if (std::hypot(cx - kMoonWindow.x, cz - kMoonWindow.z) > kMoonWindowRadius)
        return false;
    for (int di = 0; di < 2; ++di)
        for (int dk = 0; dk < 2; ++dk)
            if (CeilingAt(i + di, k + dk) - FloorAt(i + di, k + dk) < kWindowMinRoom)
                return false;
    return true;
}

std::vector<Vec3d> CaveShape::WindowRim()
{
    // Each side of a window cell that borders a kept cell is a rim edge, directed round its
    // cell; chained end to start they go once round the opening.
    std::map<std::pair<int, int>, std::pair<int, int>> next;
    for (int i = 0; i < kCellsX; ++i)
        for (int k = 0; k < kCellsZ; ++k)
        {
            if (!WindowCell(i, k))
                continue;
            const std::pair<int, int> corners[4] = {{i, k}, {i + 1, k}, {i + 1, k + 1}, {i, k + 1}};
            const std::pair<int, int> across[4] = {{i, k - 1}, {i + 1, k}, {i, k + 1}, {i - 1, k}};
            for (int side = 0; side < 4; ++side)
                if (!WindowCell(across[side].first, across[side].second))
                    next[corners[side]] = corners[(side + 1) % 4];
        }
    std::vector<Vec3d> rim;
    if (next.empty())
        return rim;
    const std::pair<int, int> start = next.begin()->first;
    std::pair<int, int> node = start;
    do
    {
        rim.push_back({NodeX(node.first), CeilingAt(node.first, node.second), NodeZ(node.second)});
        const auto found = next.find(node);
        if (found == next.end() || rim.size() > next.size())
            throw std::logic_error("the moon window's rim is not one loop");
        node = found->second;
    } while (node != start);
    if (rim.size() != next.size())
        throw std::logic_error("the moon window is not one opening");
    return rim;
}

bool CaveShape::SurfaceHeights(double x, double z, double& floor, double& ceiling)
{
    const double fx = (x - kGridX0) / kCell, fz = (z - kGridZ0) / kCell;
    const int i = static_cast<int>(std::floor(fx)), k = static_cast<int>(std::floor(fz));
    if (!FloorCell(i, k))
        return false;
    const double u = fx - i, v = fz - k;
    // The same diagonal split as the meshes: (00, 01, 11) and (00, 11, 10).
    auto interpolate = [&](double h00, double h10, double h01, double h11) {
        return v >= u ? h00 + (h11 - h01) * u + (h01 - h00) * v : h00 + (h10 - h00) * u + (h11 - h10) * v;
    };
    floor = interpolate(FloorAt(i, k), FloorAt(i + 1, k), FloorAt(i, k + 1), FloorAt(i + 1, k + 1));
    ceiling = CeilingCell(i, k)
                  ? interpolate(CeilingAt(i, k), CeilingAt(i + 1, k), CeilingAt(i, k + 1), CeilingAt(i + 1, k + 1))
                  : 1e9;
    return true;
}

double CaveShape::PassageOpening(double x)
{
    return Height(x, kPassageEndZ);
}

} // namespace scenes
