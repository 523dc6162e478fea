// Vector and matrix operations on Vec3, Vec4 and Matrix in the left-handed, row-vector
// convention: outputs come first by pointer and are returned, as the rest of the engine expects.
// The eight most used operations are reached through one constant table of function pointers,
// so every module shares a single implementation of each; the others are plain functions.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

#include <cmath>

// The largest coordinate a position read from a data file may hold (camera keys, sphere caches).
// The show's scenes span some ten thousand units; far beyond them, squares and sums of the
// coordinates (lengths, directions) leave float range and come out infinite or zero.
constexpr float kMaxFileCoordinate = 1.0e6f;

// Small value helpers used by callers that build vectors arithmetically.
inline Vec3 operator+(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vec3 operator-(const Vec3& a)
{
    return Vec3(-a.x, -a.y, -a.z);
}
inline Vec3 operator*(const Vec3& a, float s)
{
    return Vec3(a.x * s, a.y * s, a.z * s);
}
inline Vec3 operator*(float s, const Vec3& a)
{
    return Vec3(a.x * s, a.y * s, a.z * s);
}
inline Vec4 operator+(const Vec4& a, const Vec4& b)
{
    return Vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Vec4 operator*(const Vec4& a, float s)
{
    return Vec4(a.x * s, a.y * s, a.z * s, a.w * s);
}

namespace CoreMath
{
namespace Impl
{
// Defined here so that calls through the constant table below inline like direct calls.
inline float Vec3LengthSq(const Vec3* v)
{
    return v->x * v->x + v->y * v->y + v->z * v->z;
}
inline float Vec3Length(const Vec3* v)
{
    return std::sqrt(Vec3LengthSq(v));
}
inline Vec3* Vec3Cross(Vec3* out, const Vec3* a, const Vec3* b)
{
    const Vec3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}
inline float Vec3Dot(const Vec3* a, const Vec3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline Vec3* Vec3Normalize(Vec3* out, const Vec3* v)
{
    const float length = Vec3Length(v);
    *out = Vec3(v->x / length, v->y / length, v->z / length);
    return out;
}
inline Vec3* Vec3TransformCoord(Vec3* out, const Vec3* v, const Matrix* m)
{
    const float(*a)[4] = m->m;
    float x = v->x * a[0][0] + v->y * a[1][0] + v->z * a[2][0] + a[3][0];
    float y = v->x * a[0][1] + v->y * a[1][1] + v->z * a[2][1] + a[3][1];
    float z = v->x * a[0][2] + v->y * a[1][2] + v->z * a[2][2] + a[3][2];
    const float w = v->x * a[0][3] + v->y * a[1][3] + v->z * a[2][3] + a[3][3];
    if (std::fabs(w - 1.0f) > 0.0001f)
    {
        x /= w;
        y /= w;
        z /= w;
    }
    *out = Vec3(x, y, z);
    return out;
}
inline Vec3* Vec3TransformNormal(Vec3* out, const Vec3* v, const Matrix* m)
{
    const float(*a)[4] = m->m;
    *out = Vec3(v->x * a[0][0] + v->y * a[1][0] + v->z * a[2][0], v->x * a[0][1] + v->y * a[1][1] + v->z * a[2][1],
                v->x * a[0][2] + v->y * a[1][2] + v->z * a[2][2]);
    return out;
}
inline Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    Matrix r;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            r.m[row][column] = a->m[row][0] * b->m[0][column] + a->m[row][1] * b->m[1][column] +
                               a->m[row][2] * b->m[2][column] + a->m[row][3] * b->m[3][column];
    *out = r;
    return out;
}
} // namespace Impl

// The process-wide table, in its fixed order. It is constant-initialised, so it is usable from
// any static initialiser and can never be reassigned.
struct FunctionTable
{
    float (*Vec3Length)(const Vec3* v);
    float (*Vec3LengthSq)(const Vec3* v);
    Vec3* (*Vec3Cross)(Vec3* out, const Vec3* a, const Vec3* b);
    float (*Vec3Dot)(const Vec3* a, const Vec3* b);
    Vec3* (*Vec3Normalize)(Vec3* out, const Vec3* v);
    Vec3* (*Vec3TransformCoord)(Vec3* out, const Vec3* v, const Matrix* m);
    Vec3* (*Vec3TransformNormal)(Vec3* out, const Vec3* v, const Matrix* m);
    Matrix* (*MatrixMultiply)(Matrix* out, const Matrix* a, const Matrix* b);
};

inline constexpr FunctionTable Functions = {
    &Impl::Vec3Length,    &Impl::Vec3LengthSq,       &Impl::Vec3Cross,           &Impl::Vec3Dot,
    &Impl::Vec3Normalize, &Impl::Vec3TransformCoord, &Impl::Vec3TransformNormal, &Impl::MatrixMultiply,
};
} // namespace CoreMath

// sqrt(x² + y² + z²).
inline float Vec3Length(const Vec3* v)
{
    return CoreMath::Functions.Vec3Length(v);
}
// x² + y² + z².
inline float Vec3LengthSq(const Vec3* v)
{
    return CoreMath::Functions.Vec3LengthSq(v);
}
// a × b; out may alias a or b.
inline Vec3* Vec3Cross(Vec3* out, const Vec3* a, const Vec3* b)
{
    return CoreMath::Functions.Vec3Cross(out, a, b);
}
// a · b (a plane's d is added by the caller).
inline float Vec3Dot(const Vec3* a, const Vec3* b)
{
    return CoreMath::Functions.Vec3Dot(a, b);
}
// v / |v|; a zero vector gives non-finite components (no test, this runs per vertex).
inline Vec3* Vec3Normalize(Vec3* out, const Vec3* v)
{
    return CoreMath::Functions.Vec3Normalize(out, v);
}
// (v, 1)·m, divided by w only when |w − 1| > 0.0001.
inline Vec3* Vec3TransformCoord(Vec3* out, const Vec3* v, const Matrix* m)
{
    return CoreMath::Functions.Vec3TransformCoord(out, v, m);
}
// (v, 0)·m: the upper-left 3×3 only.
inline Vec3* Vec3TransformNormal(Vec3* out, const Vec3* v, const Matrix* m)
{
    return CoreMath::Functions.Vec3TransformNormal(out, v, m);
}
// a·b. The product is formed in a temporary, so out may be a or b.
inline Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    return CoreMath::Functions.MatrixMultiply(out, a, b);
}

// Cofactor-expansion determinant.
float MatrixDeterminant(const Matrix* m);
// Adjugate / determinant; a determinant of exactly 0 gives the identity. out may be m.
Matrix* MatrixInverse(Matrix* out, const Matrix* m);
// Rotation matrix of a unit quaternion (x, y, z vector part, w scalar); not normalised first.
Matrix* MatrixRotationQuaternion(Matrix* out, const Vec4* q);
// Spherical interpolation along the shortest arc from q1 (t = 0) to q2 (t = 1); the result is
// not renormalised.
Vec4* QuaternionSlerp(Vec4* out, const Vec4* q1, const Vec4* q2, float t);
// Plane through three points: normal = normalize((p3 − p2) × (p1 − p2)), d = −normal·p1. The
// point order decides which side the normal faces.
Vec4* PlaneFromPoints(Vec4* out, const Vec3* p1, const Vec3* p2, const Vec3* p3);
// Left-handed off-centre orthographic projection onto depth 0..1.
Matrix* MatrixOrthoOffCenter(Matrix* out, float left, float right, float bottom, float top, float zNear, float zFar);
// matrix = RotationX(angle)·matrix (the rotation applies first).
Matrix* MatrixRotateX(Matrix* matrix, float angle);
// matrix = RotationZ(angle)·matrix.
Matrix* MatrixRotateZ(Matrix* matrix, float angle);
// Each of count points (p, 1)·m written as four components, without any divide. Strides are
// in bytes, so the points may sit inside larger vertex records.
Vec4* Vec3TransformArray(Vec4* out, unsigned outStride, const Vec3* in, unsigned inStride, const Matrix* m,
                         unsigned count);
