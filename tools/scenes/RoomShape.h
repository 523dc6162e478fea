// The treasure room's volume: a box with a barrel vault along x, the arch to the grotto's
// passage in the north wall and the door in the west wall. The room's shell is built from these
// numbers and the camera checks use the same ones.
#pragma once

#include "tools/scenes/SceneMath.h"

namespace scenes
{

struct RoomShape
{
    static constexpr double kX0 = -2150.0, kX1 = -1350.0;
    static constexpr double kZ0 = 340.0, kZ1 = 920.0;
    static constexpr double kWallTop = 260.0;
    static constexpr double kVaultRadius = 290.0, kVaultZ = 630.0;
    static constexpr double kDoorZ0 = 406.0, kDoorZ1 = 566.0, kDoorTop = 250.0;

    // Vault height over the point z (the wall top outside the vault's span).
    static double CeilingAt(double z);

    // Obstacles a camera keeps clear of: pillars, candelabra, keg and the treasure on the dais,
    // as vertical cylinders (x, z, radius, top).
    struct Cylinder
    {
        double x, z, radius, top;
    };
    static const Cylinder* Obstacles(int& count);

    // Inside the room with at least margin to walls, floor, vault and obstacles.
    static bool Contains(const Vec3d& p, double margin);
};

} // namespace scenes
