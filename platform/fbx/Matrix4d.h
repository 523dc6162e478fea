// Double-precision 4x4 matrices of the scene-file layer in the row-vector convention of the
// engine (a point is (x, y, z, 1) * M, the translation sits in the last row, transforms chain
// left to right), with the few operations the import needs.
#pragma once

#include <array>

namespace fbxio
{

struct Vec3d
{
    double x = 0.0, y = 0.0, z = 0.0;
};

// Rotation quaternion, x, y, z and w.
struct Quatd
{
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

struct Matrix4d
{
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double& operator()(int row, int column) { return m[row * 4 + column]; }
    double operator()(int row, int column) const { return m[row * 4 + column]; }

    static Matrix4d Identity() { return {}; }
    static Matrix4d Translation(const Vec3d& t);
    // Scale, then rotate, then translate: the matrix of a decomposed transform.
    static Matrix4d FromTrs(const Vec3d& translation, const Quatd& rotation, const Vec3d& scaling);

    Vec3d GetTranslation() const { return {m[12], m[13], m[14]}; }
    // Translation, scaling and rotation of an affine matrix; a mirroring matrix gets negative
    // scales on all three axes.
    void Decompose(Vec3d* translation, Vec3d* scaling, Quatd* rotation) const;
    // False when an element is not finite or larger in magnitude than limit.
    bool IsFiniteWithin(double limit) const;
};

// a then b.
Matrix4d operator*(const Matrix4d& a, const Matrix4d& b);
// The general inverse; the identity for a singular matrix.
Matrix4d Inverse(const Matrix4d& a);
Vec3d TransformPoint(const Vec3d& p, const Matrix4d& m);

} // namespace fbxio
