// Room volume tests.
#include "tools/scenes/RoomShape.h"

namespace scenes
{

double RoomShape::CeilingAt(double z)
{
    // Beyond the vault's reach the square root clamps to zero; z = 630 gives 260 + 290 = 550, and
    // z = 340 gives 260.
    const double d = z - kVaultZ;
    return kWallTop + std::sqrt(std::max(0.0, kVaultRadius * kVaultRadius - d * d));
}

const RoomShape::Cylinder* RoomShape::Obstacles(int& count)
{
    static const Cylinder kObstacles[] = {
        {-1980, 600, 35, 260}, {-1460, 600, 35, 260}, {-1980, 820, 35, 260}, {-1460, 820, 35, 260},
        {-1850, 880, 25, 140}, {-1590, 880, 25, 140}, {-1804, 478, 32, 54},  {-1720, 720, 110, 175},
    };
    count = static_cast<int>(sizeof(kObstacles) / sizeof(kObstacles[0]));
    return kObstacles;
}

bool RoomShape::Contains(const Vec3d& p, double margin)
{
    // Walls and floor are checked here; the height above the wall top is left to the vault test.
    if (p.x < kX0 + margin || p.x > kX1 - margin || p.z < kZ0 + margin || p.z > kZ1 - margin || p.y < margin)
        return false;
    if (p.y > kWallTop)
    {
        const double dy = p.y - kWallTop, dz = p.z - kVaultZ;
        if (std::sqrt(dy * dy + dz * dz) > kVaultRadius - margin)
            return false;
    }
    int count = 0;
    const Cylinder* obstacles = Obstacles(count);
    for (int i = 0; i < count; ++i)
    {
        const Cylinder& c = obstacles[i];
        // Obstacles block only up to top + margin; above that a point is free.
        if (p.y < c.top + margin && std::hypot(p.x - c.x, p.z - c.z) < c.radius + margin)
            return false;
    }
    return true;
}

} // namespace scenes
