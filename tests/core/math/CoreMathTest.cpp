/*
 * Tests the CoreMath matrix, vector, quaternion and plane helpers under the row-vector convention,
 * where translation sits in row 3. Inversion and multiplication are checked with aliased outputs,
 * against identity products and against determinant products. Singular matrices are expected to
 * invert to the identity. TransformCoord divides by w only when w is not close to 1,
 * TransformNormal ignores translation, and TransformArray keeps w and honours byte strides.
 * Rotations are compared with quaternions, and slerp, plane construction and the off-centre
 * orthographic mapping are each checked on known values.
 */
#include "core/math/CoreMath.h"
#include "tests/core/math/MathTestUtil.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265f;

Matrix RandomWellConditioned(std::mt19937& rng)
{
    // A diagonally dominant matrix is safely invertible.
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Matrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = u(rng) + (r == c ? 5.0f : 0.0f);
    return m;
}

TEST(CoreMathTest, InverseTable)
{
    struct Case
    {
        const char* name;
        Matrix m;
        Matrix expected;
    };
    Matrix scale = Matrix::Identity();
    scale.m[0][0] = 2.0f;
    scale.m[1][1] = 4.0f;
    scale.m[2][2] = 0.5f;
    Matrix scaleInverse = Matrix::Identity();
    scaleInverse.m[0][0] = 0.5f;
    scaleInverse.m[1][1] = 0.25f;
    scaleInverse.m[2][2] = 2.0f;
    Matrix singular = Matrix::Identity();
    singular.m[2][2] = 0.0f; // flattens z
    // A zero or singular matrix inverts to the identity rather than to non-finite values.
    const std::vector<Case> cases = {
        {"zero gives identity", Matrix(), Matrix::Identity()},
        {"singular gives identity", singular, Matrix::Identity()},
        {"identity", Matrix::Identity(), Matrix::Identity()},
        {"translation", Translation(3.0f, -4.0f, 7.5f), Translation(-3.0f, 4.0f, -7.5f)},
        {"scale", scale, scaleInverse},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix inverse;
        MatrixInverse(&inverse, &c.m);
        ExpectMatrixNear(inverse, c.expected, 1e-6f);
        // The output may alias the input.
        Matrix aliased = c.m;
        MatrixInverse(&aliased, &aliased);
        ExpectMatrixNear(aliased, c.expected, 1e-6f);
    }
}

TEST(CoreMathTest, InverseTimesMatrixIsIdentityAndDeterminantMatchesProduct)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i)
    {
        const Matrix a = RandomWellConditioned(rng);
        const Matrix b = RandomWellConditioned(rng);
        Matrix inverse, product;
        MatrixInverse(&inverse, &a);
        MatrixMultiply(&product, &a, &inverse);
        ExpectMatrixNear(product, Matrix::Identity(), 1e-5f);
        MatrixMultiply(&product, &inverse, &a);
        ExpectMatrixNear(product, Matrix::Identity(), 1e-5f);

        // det(a·b) = det(a)·det(b) checks the expansion against the product.
        MatrixMultiply(&product, &a, &b);
        const float expected = MatrixDeterminant(&a) * MatrixDeterminant(&b);
        // The tolerance is relative to the expected determinant.
        EXPECT_NEAR(MatrixDeterminant(&product), expected, std::fabs(expected) * 1e-4f);

        // Multiplying into one of the factors gives the same product.
        Matrix intoA = a, intoB = b;
        // The output may alias either factor.
        MatrixMultiply(&intoA, &intoA, &b);
        MatrixMultiply(&intoB, &a, &intoB);
        ExpectMatrixNear(intoA, product, 1e-5f);
        ExpectMatrixNear(intoB, product, 1e-5f);
    }
}

TEST(CoreMathTest, TransformCoordDividesOnlyWhenWIsNotOne)
{
    struct Case
    {
        float w;
        Vec3 expected;
    };
    // w = 1.00005 is treated as 1: dividing would give about 0.99995, outside the 1e-6 tolerance.
    const Case cases[] = {
        {1.00005f, Vec3(1.0f, 2.0f, 3.0f)},
        {2.0f, Vec3(0.5f, 1.0f, 1.5f)},
        {0.5f, Vec3(2.0f, 4.0f, 6.0f)},
    };
    for (const Case& c : cases)
    {
        Matrix m = Matrix::Identity();
        m.m[3][3] = c.w;
        const Vec3 v(1.0f, 2.0f, 3.0f);
        Vec3 out;
        Vec3TransformCoord(&out, &v, &m);
        ExpectVec3Near(out, c.expected, 1e-6f);
    }

    // Directions ignore the translation; points take it.
    Matrix m = Translation(10.0f, 20.0f, 30.0f);
    // Rotating in place after a translation: the point (1, 0, 0) turns to (0, 1, 0) and is then
    // moved by (10, 20, 30).
    MatrixRotateZ(&m, kPi / 2);
    const Vec3 v(1.0f, 0.0f, 0.0f);
    Vec3 point, direction;
    Vec3TransformCoord(&point, &v, &m);
    // The normal transform leaves out row 3.
    Vec3TransformNormal(&direction, &v, &m);
    ExpectVec3Near(direction, Vec3(0.0f, 1.0f, 0.0f), 1e-6f);
    ExpectVec3Near(point, Vec3(10.0f, 21.0f, 30.0f), 1e-5f);
}

TEST(CoreMathTest, TransformArrayKeepsWAndHonoursStrides)
{
    // Points inside 20-byte records, written into 24-byte records.
    struct In
    {
        Vec3 p;
        float pad[2];
    };
    struct Out
    {
        Vec4 p;
        float pad[2];
    };
    In in[3] = {{Vec3(1, 2, 3), {9, 9}}, {Vec3(-1, 0, 4), {9, 9}}, {Vec3(0, 0, 0), {9, 9}}};
    Out out[3] = {};
    Matrix m = Translation(1.0f, 2.0f, 3.0f);
    // With m[0][3] = 1 and m[3][3] = 1, w = x + 1: (1, 2, 3) gets w 2 and (−1, 0, 4) gets w 0, and
    // the result is not divided by w.
    m.m[0][3] = 1.0f; // w picks up x
    // Strides are given in bytes, as sizeof(Out) and sizeof(In).
    Vec3TransformArray(&out[0].p, sizeof(Out), &in[0].p, sizeof(In), &m, 3);
    ExpectVec4Near(out[0].p, Vec4(2, 4, 6, 2), 1e-6f);
    ExpectVec4Near(out[1].p, Vec4(0, 2, 7, 0), 1e-6f);
    ExpectVec4Near(out[2].p, Vec4(1, 2, 3, 1), 1e-6f);
    // The padding after each Vec4 is left untouched.
    EXPECT_EQ(out[0].pad[0], 0.0f);
}

TEST(CoreMathTest, RotationsAgreeWithQuaternions)
{
    Matrix rz = Matrix::Identity();
    // Under the row-vector convention, x maps to +y.
    MatrixRotateZ(&rz, kPi / 2);
    Matrix expected;
    expected.m[0][1] = 1.0f;
    expected.m[1][0] = -1.0f;
    expected.m[2][2] = 1.0f;
    expected.m[3][3] = 1.0f;
    ExpectMatrixNear(rz, expected, 1e-6f);

    // A rotation applied in place goes first: the translation row turns too.
    Matrix moved = Translation(1.0f, 0.0f, 0.0f);
    // The result keeps the translation (1, 0, 0) in row 3 and the rotation block of rz, so points
    // are rotated before they are moved.
    MatrixRotateZ(&moved, kPi / 2);
    ExpectMatrixNear(
        moved,
        [&] {
            Matrix m = expected;
            m.m[3][0] = 1.0f;
            return m;
        }(),
        1e-6f);

    for (float a : {-2.0f, -0.3f, 0.7f, 1.9f, 3.0f})
    {
        SCOPED_TRACE(a);
        Matrix rx = Matrix::Identity(), rzA = Matrix::Identity(), qx, qz;
        MatrixRotateX(&rx, a);
        MatrixRotateZ(&rzA, a);
        // Quaternions are x, y, z, w with w last: axis·sin(a/2), then cos(a/2).
        const Vec4 aboutX(std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2));
        const Vec4 aboutZ(0.0f, 0.0f, std::sin(a / 2), std::cos(a / 2));
        MatrixRotationQuaternion(&qx, &aboutX);
        MatrixRotationQuaternion(&qz, &aboutZ);
        ExpectMatrixNear(qx, rx, 1e-6f);
        ExpectMatrixNear(qz, rzA, 1e-6f);
    }
}

TEST(CoreMathTest, SlerpTable)
{
    const Vec4 identity(0, 0, 0, 1);
    const Vec4 quarterZ(0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
    const Vec4 eighthZ(0, 0, std::sin(kPi / 8), std::cos(kPi / 8));
    const Vec4 q(0.5f, 0.5f, 0.5f, 0.5f);
    const Vec4 minusQ(-0.5f, -0.5f, -0.5f, -0.5f);
    struct Case
    {
        const char* name;
        Vec4 q1, q2;
        float t;
        Vec4 expected;
    };
    // t below 0 is expected to give q1; q and −q are the same rotation, so slerping between them
    // stays at q.
    const Case cases[] = {
        {"t = 0 gives q1", identity, quarterZ, 0.0f, identity},
        {"t below 0 gives q1", identity, quarterZ, -1.0f, identity},
        {"t = 1 gives q2", identity, quarterZ, 1.0f, quarterZ},
        {"halfway is the half angle", identity, quarterZ, 0.5f, eighthZ},
        {"opposite sign is the same rotation", q, minusQ, 0.5f, q},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vec4 out;
        QuaternionSlerp(&out, &c.q1, &c.q2, c.t);
        ExpectVec4Near(out, c.expected, 1e-6f);
    }
}

TEST(CoreMathTest, PlaneFromPointsFollowsPointOrder)
{
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    Vec4 plane;
    // (b − a) × (c − a) = x × z = −y here, and w = −n·a.
    PlaneFromPoints(&plane, &a, &b, &c);
    ExpectVec4Near(plane, Vec4(0, -1, 0, 0), 1e-6f);
    PlaneFromPoints(&plane, &c, &b, &a);
    ExpectVec4Near(plane, Vec4(0, 1, 0, 0), 1e-6f);

    const Vec3 d(0, 5, 0), e(1, 5, 0), f(0, 5, 1);
    // The plane y = 5 with normal +y gives w = −5.
    PlaneFromPoints(&plane, &f, &e, &d);
    ExpectVec4Near(plane, Vec4(0, 1, 0, -5), 1e-6f);
}

TEST(CoreMathTest, OrthoOffCenterMapsTheBoxOntoClipSpace)
{
    Matrix m;
    // Maps x −2..6 and y 1..5 onto −1..1, and z 0.5..10.5 onto 0..1.
    MatrixOrthoOffCenter(&m, -2.0f, 6.0f, 1.0f, 5.0f, 0.5f, 10.5f);
    const Vec3 low(-2.0f, 1.0f, 0.5f), high(6.0f, 5.0f, 10.5f), centre(2.0f, 3.0f, 5.5f);
    Vec3 out;
    ExpectVec3Near(*Vec3TransformCoord(&out, &low, &m), Vec3(-1, -1, 0), 1e-6f);
    ExpectVec3Near(*Vec3TransformCoord(&out, &high, &m), Vec3(1, 1, 1), 1e-6f);
    ExpectVec3Near(*Vec3TransformCoord(&out, &centre, &m), Vec3(0, 0, 0.5f), 1e-6f);
}
} // namespace
