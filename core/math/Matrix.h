// Row-major 4x4 float matrix in the row-vector convention: a point transforms as (p, 1) * M and
// the translation lies in the last row. Handed unchanged to effect matrix variables.
#pragma once

struct Matrix
{
    float m[4][4] = {};

    float& operator()(int row, int column) { return m[row][column]; }
    float operator()(int row, int column) const { return m[row][column]; }
    float* Data() { return &m[0][0]; }
    const float* Data() const { return &m[0][0]; }

    static Matrix Identity()
    {
        Matrix r;
        r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
        return r;
    }
};

static_assert(sizeof(Matrix) == 64, "Matrix must stay 16 packed floats");
