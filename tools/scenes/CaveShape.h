// The island grotto as a function: five elliptical lobes in the xz plane, a floor height with
// the hearth pit and the spring ledge, and a ceiling that meets the floor at the outline. The
// floor and ceiling meshes are sampled from it on a grid, and the camera checks use the same
// triangulated surfaces, so "inside the cave" means inside what is drawn.
#pragma once

#include "tools/scenes/SceneMath.h"

#include <vector>

namespace scenes
{

class CaveShape
{
public:
    // Grid of the floor and ceiling meshes.
    static constexpr double kGridX0 = -3000.0, kGridZ0 = -1400.0, kCell = 60.0;
    static constexpr int kCellsX = 60, kCellsZ = 31;
    // The passage to the treasure room ends here; its open cross-section meets the room's arch.
    static constexpr double kPassageEndZ = 340.0;
    static constexpr double kPassageX = -1800.0;

    // max over the lobes of 1 - (dx/ax)^2 - (dz/az)^2 (positive inside the outline).
    static double LobeValue(double x, double z);
    // Room height above the floor from the lobes (0 outside the outline).
    static double Height(double x, double z);
    // Floor and ceiling heights at a grid node, noise included (exact values the meshes use).
    static double FloorAt(int i, int k);
    static double CeilingAt(int i, int k);
    static bool InsideAt(int i, int k) { return LobeValue(NodeX(i), NodeZ(k)) > 0.0; }
    // Whether a grid cell belongs to the floor mesh (some corner inside, passage cut applied) and
    // to the ceiling mesh (also outside the moon window).
    static bool FloorCell(int i, int k);
    static bool CeilingCell(int i, int k);
    // The moon window: roof cells near where the moon ray from the pool leaves the ceiling. Only
    // cells with a high room at every corner are cut, so the opening lies in the roof and never
    // reaches down the wall to the floor.
    static bool WindowCell(int i, int k);
    // The window's rim: the grid nodes round the cut cells in order (counter-clockwise seen from
    // above), each at the ceiling height the ceiling mesh gives it there.
    static std::vector<Vec3d> WindowRim();

    static double NodeX(int i) { return kGridX0 + kCell * i; }
    static double NodeZ(int k) { return kGridZ0 + kCell * k; }

    // The drawn floor and ceiling at any point of a mesh cell (the cells' own triangles).
    // Returns false outside the meshes' cells.
    static bool SurfaceHeights(double x, double z, double& floor, double& ceiling);

    // Noise-free floor height (placing props) before the per-node noise.
    static double BaseFloor(double x, double z);

    // Height of the passage opening at x on the plane z = kPassageEndZ (0 outside it).
    static double PassageOpening(double x);
};

} // namespace scenes
