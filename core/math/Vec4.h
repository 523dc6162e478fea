// Four floats (16 bytes): a point with w, a plane (a, b, c, d) or a quaternion (x, y, z, w).
#pragma once

struct Vec4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    Vec4() = default;
    Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

static_assert(sizeof(Vec4) == 16, "Vec4 must stay packed");
