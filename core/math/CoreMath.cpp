/*
 * Holds the out-of-line math operations in the row-vector convention. Determinant and inverse
 * share one set of 2×2 minors. The quaternion-matrix, plane, orthographic and rotation builders
 * each form their result in locals and assign it to out at the end. The batch transform walks its
 * input and output by byte strides, and RotateInPlace serves both MatrixRotateX and MatrixRotateZ.
 */
#include "core/math/CoreMath.h"

#include <cmath>
#include <cstring>

namespace
{
// The 2×2 minors of the two upper and the two lower rows; both the determinant and the
// adjugate are built from them, so the two always agree.
struct Minors
{
    // s[k] and c[5 − k] cover complementary column pairs: s[0] uses columns 0 and 1 of rows 0–1,
    // and c[5] uses columns 2 and 3 of rows 2–3.
    float s[6];
    float c[6];
};

Minors ComputeMinors(const Matrix* matrix)
{
    const float(*a)[4] = matrix->m;
    Minors r;
    r.s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    r.s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    r.s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    r.s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    r.s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    r.s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    r.c[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    r.c[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    r.c[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    r.c[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    r.c[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    r.c[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return r;
}

float DeterminantFromMinors(const Minors& n)
{
    // Laplace expansion along the two upper rows with alternating signs; for the identity s[0] =
    // c[5] = 1 and every other product is 0, so the result is 1.
    return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] - n.s[4] * n.c[1] + n.s[5] * n.c[0];
}
} // namespace

float MatrixDeterminant(const Matrix* m)
{
    return DeterminantFromMinors(ComputeMinors(m));
}

Matrix* MatrixInverse(Matrix* out, const Matrix* m)
{
    const Minors n = ComputeMinors(m);
    const float det = DeterminantFromMinors(n);
    // Only an exact 0 counts; a nearly singular matrix is still divided and gives very large
    // entries.
    if (det == 0.0f)
    {
        *out = Matrix::Identity();
        return out;
    }
    const float inv = 1.0f / det;
    const float(*a)[4] = m->m;
    const float* s = n.s;
    const float* c = n.c;
    Matrix r; // out may be m: read everything before writing
    // Each entry is a cofactor built from the minors, divided by det; for the identity this one is
    // a[1][1]·c[5] = 1.
    r.m[0][0] = (a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3]) * inv;
    r.m[0][1] = (-a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3]) * inv;
    r.m[0][2] = (a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3]) * inv;
    r.m[0][3] = (-a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3]) * inv;
    r.m[1][0] = (-a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1]) * inv;
    r.m[1][1] = (a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1]) * inv;
    r.m[1][2] = (-a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1]) * inv;
    r.m[1][3] = (a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1]) * inv;
    r.m[2][0] = (a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0]) * inv;
    r.m[2][1] = (-a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0]) * inv;
    r.m[2][2] = (a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0]) * inv;
    r.m[2][3] = (-a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0]) * inv;
    r.m[3][0] = (-a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0]) * inv;
    r.m[3][1] = (a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0]) * inv;
    r.m[3][2] = (-a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0]) * inv;
    r.m[3][3] = (a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]) * inv;
    *out = r;
    return out;
}

Matrix* MatrixRotationQuaternion(Matrix* out, const Vec4* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    Matrix r;
    r.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    // Row-vector layout: 90° about z, q = (0, 0, 0.7071, 0.7071), gives m[0][1] = 1 and m[1][0] =
    // −1, which turns (1, 0, 0) into (0, 1, 0).
    r.m[0][1] = 2.0f * x * y + 2.0f * w * z;
    r.m[0][2] = 2.0f * x * z - 2.0f * w * y;
    r.m[1][0] = 2.0f * x * y - 2.0f * w * z;
    r.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    r.m[1][2] = 2.0f * y * z + 2.0f * w * x;
    r.m[2][0] = 2.0f * x * z + 2.0f * w * y;
    r.m[2][1] = 2.0f * y * z - 2.0f * w * x;
    r.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    // Every other entry of row 3 and column 3 stays 0, so the matrix holds no translation.
    r.m[3][3] = 1.0f;
    *out = r;
    return out;
}

Vec4* QuaternionSlerp(Vec4* out, const Vec4* q1, const Vec4* q2, float t)
{
    if (t <= 0.0f)
    {
        *out = *q1;
        return out;
    }
    if (t >= 1.0f)
    {
        *out = *q2;
        return out;
    }
    Vec4 b = *q2;
    float d = q1->x * b.x + q1->y * b.y + q1->z * b.z + q1->w * b.w;
    if (d < 0.0f) // take the shorter arc
    {
        // q and −q are the same rotation, so flipping b changes only the path taken.
        b = b * -1.0f;
        d = -d;
    }
    float w1, w2;
    // For nearly equal quaternions s is close to 0, so a linear blend replaces the division by s.
    if (d > 0.9999f)
    {
        w1 = 1.0f - t;
        w2 = t;
    }
    else
    {
        const float s = std::sqrt(1.0f - d * d);
        const float theta = std::atan2(s, d);
        // d = 0 gives θ = π/2 and s = 1; at t = 0.5 both weights are sin(π/4) ≈ 0.7071.
        w1 = std::sin((1.0f - t) * theta) / s;
        w2 = std::sin(t * theta) / s;
    }
    *out = *q1 * w1 + b * w2;
    return out;
}

Vec4* PlaneFromPoints(Vec4* out, const Vec3* p1, const Vec3* p2, const Vec3* p3)
{
    const Vec3 e1 = *p3 - *p2;
    const Vec3 e2 = *p1 - *p2;
    Vec3 normal;
    Vec3Cross(&normal, &e1, &e2);
    Vec3Normalize(&normal, &normal);
    *out = Vec4(normal.x, normal.y, normal.z, -Vec3Dot(&normal, p1));
    return out;
}

Matrix* MatrixOrthoOffCenter(Matrix* out, float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix r;
    // Maps x from left..right to −1..1: left 0 and right 10 give m[0][0] = 0.2 and m[3][0] = −1.
    r.m[0][0] = 2.0f / (right - left);
    r.m[1][1] = 2.0f / (top - bottom);
    r.m[2][2] = 1.0f / (zFar - zNear);
    r.m[3][0] = (left + right) / (left - right);
    r.m[3][1] = (top + bottom) / (bottom - top);
    // Maps depth from near..far to 0..1: near 1 and far 11 give m[2][2] = 0.1 and m[3][2] = −0.1.
    r.m[3][2] = zNear / (zNear - zFar);
    r.m[3][3] = 1.0f;
    *out = r;
    return out;
}

namespace
{
// Rotation about the axis whose row and column stay the identity; i and j are the two rows
// that turn (1, 2 for X; 0, 1 for Z).
Matrix* RotateInPlace(Matrix* matrix, float angle, int i, int j)
{
    Matrix rotation = Matrix::Identity();
    const float c = std::cos(angle), s = std::sin(angle);
    // For X (i = 1, j = 2) the row vector (0, 1, 0) becomes (0, c, s).
    rotation.m[i][i] = c;
    rotation.m[i][j] = s;
    rotation.m[j][i] = -s;
    rotation.m[j][j] = c;
    Matrix product;
    MatrixMultiply(&product, &rotation, matrix);
    *matrix = product;
    return matrix;
}
} // namespace

Matrix* MatrixRotateX(Matrix* matrix, float angle)
{
    return RotateInPlace(matrix, angle, 1, 2);
}

Matrix* MatrixRotateZ(Matrix* matrix, float angle)
{
    return RotateInPlace(matrix, angle, 0, 1);
}

Vec4* Vec3TransformArray(Vec4* out, unsigned outStride, const Vec3* in, unsigned inStride, const Matrix* m,
                         unsigned count)
{
    const float(*a)[4] = m->m;
    auto* dst = reinterpret_cast<unsigned char*>(out);
    auto* src = reinterpret_cast<const unsigned char*>(in);
    for (unsigned i = 0; i < count; ++i, dst += outStride, src += inStride)
    {
        Vec3 p;
        // Byte strides can leave records unaligned, so each point is copied in and out with
        // memcpy; count 0 writes nothing.
        std::memcpy(&p, src, sizeof p);
        Vec4 r;
        r.x = p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0];
        r.y = p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1];
        r.z = p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + a[3][2];
        r.w = p.x * a[0][3] + p.y * a[1][3] + p.z * a[2][3] + a[3][3];
        std::memcpy(dst, &r, sizeof r);
    }
    return out;
}
