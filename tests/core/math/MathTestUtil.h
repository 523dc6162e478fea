// Comparison helpers shared by the math and camera tests.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

#include <gtest/gtest.h>

// Compares all sixteen elements one by one and reports the failing index; a tolerance of 0 demands
// exact equality.
inline void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element [" << r << "][" << c << "]";
}

// Checks each component separately, so a failure names its axis.
inline void ExpectVec3Near(const Vec3& a, const Vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void ExpectVec4Near(const Vec4& a, const Vec4& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// Identity with the offset in row 3, the row-vector layout that the inverse and transform tests
// rely on.
inline Matrix Translation(float x, float y, float z)
{
    Matrix m = Matrix::Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}
