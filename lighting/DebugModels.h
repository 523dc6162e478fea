// Debug drawing of solid spheres over the scene (the shadow casters' sphere sets while the
// debug key is held): one process-wide unit-sphere mesh and the "DebugModels.fx" effect,
// initialised once, drawn any number of times, released at shutdown.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

class Core;
class Effect;

class DebugModels
{
public:
    // Loads the effect, the input layout and the mesh buffers; nothing when already done.
    // Throws CoreDirectXExc after releasing whatever it made.
    static void Init(Core* core);
    // Draws the unit sphere scaled by radius around centre in colour with the effect's pass 0.
    static void DrawSphere(const Vec3& centre, float radius, const Vec4& colour);
    // Releases everything; Init may run again afterwards.
    static void Release();

    // The loaded effect, null before Init and after Release: drawing is valid only while set.
    static Effect* GetEffect();
    // scale(radius) × translation(centre), what DrawSphere hands "World".
    static Matrix SphereWorld(const Vec3& centre, float radius);
};
