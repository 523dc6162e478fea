// Vector arithmetic on fbx::Vec3d for the scene generators, plus the easing helpers the
// shapes and flights share.
#pragma once

#include <algorithm>
#include <cmath>

#include "tools/fbx/FbxScene.h"

namespace scenes
{

using fbx::Vec2d;
using fbx::Vec3d;

constexpr double kPi = 3.14159265358979323846;

inline Vec3d operator+(const Vec3d& a, const Vec3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator-(const Vec3d& a)
{
    return {-a.x, -a.y, -a.z};
}
inline Vec3d operator*(const Vec3d& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3d operator*(double s, const Vec3d& a)
{
    return a * s;
}
inline Vec3d Mul(const Vec3d& a, const Vec3d& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vec3d& a)
{
    return std::sqrt(Dot(a, a));
}
// Returns the zero vector for a zero-length input instead of dividing by zero, so a degenerate
// triangle's cross product normalises to {0, 0, 0}.
inline Vec3d Normalize(const Vec3d& a)
{
    const double l = Length(a);
    return l > 0.0 ? a * (1.0 / l) : Vec3d{0, 0, 0};
}
inline Vec3d Lerp(const Vec3d& a, const Vec3d& b, double t)
{
    return a + (b - a) * t;
}
inline double Lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

// Rotation about +Y by an angle in degrees, as an FBX "Lcl Rotation" (0, angle, 0) turns points.
inline Vec3d RotateY(const Vec3d& p, double degrees)
{
    // At 90 degrees c = 0 and s = 1, so (1, 0, 0) turns to (0, 0, -1) and (0, 0, 1) turns to (1,
    // 0, 0).
    const double r = degrees * kPi / 180.0, c = std::cos(r), s = std::sin(r);
    return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}

inline double Clamp01(double t)
{
    return std::min(1.0, std::max(0.0, t));
}
// The ratio is clamped before the cubic, so x outside the edges gives 0 or 1, and e0 may exceed e1
// for a falling edge: SmoothStep(1.0, 0.94, f) is 0 at f = 1 and 1 at f = 0.94. Halfway between
// the edges t = 0.5 and the result is 0.5.
inline double SmoothStep(double e0, double e1, double x)
{
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

} // namespace scenes
