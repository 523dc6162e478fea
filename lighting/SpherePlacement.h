// What a sphere set needs of the object that carries it: the matrix that takes each of its
// spheres from the mesh's own coordinates into the world. Scene models implement it, so the
// lighting code places spheres without knowing the scene's classes.
#pragma once

#include "core/math/Matrix.h"

class SpherePlacement
{
public:
    virtual Matrix* GetSphereTransform(Matrix* out, int sphereIndex) const = 0;

protected:
    ~SpherePlacement() = default;
};
