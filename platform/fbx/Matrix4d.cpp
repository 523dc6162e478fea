/*
 * Implements the matrix operations declared beside it: products, inverse and point transform work
 * on the row-major array directly, while composing from and splitting into translation, rotation
 * and scaling go through Assimp's matrix code by transposing into its column-vector form and back.
 */
#include "platform/fbx/Matrix4d.h"

#include <assimp/matrix4x4.h>
#include <assimp/matrix4x4.inl>
#include <assimp/quaternion.h>
#include <assimp/quaternion.inl>
#include <assimp/vector3.h>
#include <assimp/vector3.inl>

#include <cmath>

namespace fbxio
{

namespace
{
// Assimp's matrices are the column-vector transpose of ours.
aiMatrix4x4t<double> ToColumnForm(const Matrix4d& a)
{
    aiMatrix4x4t<double> c;
    // Element (r, k) lands at row k, column r, so our last-row translation becomes the last
    // column, where Assimp keeps it.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            c[k][r] = a(r, k);
    return c;
}

Matrix4d FromColumnForm(const aiMatrix4x4t<double>& c)
{
    Matrix4d a;
    // Exact reverse of ToColumnForm, so a round trip restores every element.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            a(r, k) = c[k][r];
    return a;
}
} // namespace

Matrix4d Matrix4d::Translation(const Vec3d& t)
{
    Matrix4d a;
    // For t = (1, 2, 3), TransformPoint maps the origin to (1, 2, 3).
    a(3, 0) = t.x;
    a(3, 1) = t.y;
    a(3, 2) = t.z;
    return a;
}

Matrix4d Matrix4d::FromTrs(const Vec3d& translation, const Quatd& rotation, const Vec3d& scaling)
{
    // Assimp's quaternion constructor takes w first, unlike the x, y, z, w field order of Quatd.
    const aiMatrix4x4t<double> c(aiVector3t<double>(scaling.x, scaling.y, scaling.z),
                                 aiQuaterniont<double>(rotation.w, rotation.x, rotation.y, rotation.z),
                                 aiVector3t<double>(translation.x, translation.y, translation.z));
    return FromColumnForm(c);
}

void Matrix4d::Decompose(Vec3d* translation, Vec3d* scaling, Quatd* rotation) const
{
    aiVector3t<double> s, t;
    aiQuaterniont<double> q;
    ToColumnForm(*this).Decompose(s, q, t);
    *translation = {t.x, t.y, t.z};
    *scaling = {s.x, s.y, s.z};
    *rotation = {q.x, q.y, q.z, q.w};
}

bool Matrix4d::IsFiniteWithin(double limit) const
{
    for (double v : m)
        if (!std::isfinite(v) || std::fabs(v) > limit)
            return false;
    return true;
}

Matrix4d operator*(const Matrix4d& a, const Matrix4d& b)
{
    Matrix4d out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a(r, k) * b(k, c);
            out(r, c) = sum;
        }
    return out;
}

Matrix4d Inverse(const Matrix4d& a)
{
    const double* m = a.m.data();
    double inv[16];
    // Each entry is a cofactor, together the adjugate; as the inverse of a transpose is the
    // transpose of the inverse, the flat formula suits the row-major layout.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // For diag(2, 3, 4, 1), inv[0] = 3 * 4 * 1 = 12 and det = 2 * 12 = 24, so out.m[0] becomes
    // 0.5.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exactly zero or non-finite determinant falls back; any other, however small, is
    // divided through.
    if (det == 0.0 || !std::isfinite(det))
        return Matrix4d::Identity();
    Matrix4d out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = inv[i] / det;
    return out;
}

Vec3d TransformPoint(const Vec3d& p, const Matrix4d& m)
{
    // The point is the row (x, y, z, 1): the last row adds the translation and the last column
    // yields w.
    const double x = p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0);
    const double y = p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1);
    const double z = p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2);
    const double w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    // An affine matrix has last column (0, 0, 0, 1), so w is 1 and no division happens; a w of 0
    // also returns the coordinates undivided.
    if (w != 0.0 && w != 1.0)
        return {x / w, y / w, z / w};
    return {x, y, z};
}

} // namespace fbxio
