// Three packed floats, the layout vertex buffers and effect variables expect (12 bytes).
#pragma once

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

static_assert(sizeof(Vec3) == 12, "Vec3 must stay packed");
