/*
 * Samples a Channel at a time in seconds. Each key list is searched by binary search for the pair
 * of keys around the time. Translations and scalings are blended linearly, and an empty list gives
 * zero translation or unit scale. Rotations are blended spherically along the shorter arc.
 * Matrix4d::FromTrs then combines the three, and times outside a list's keys clamp to its end key.
 */
#include "platform/fbx/Take.h"

#include <algorithm>
#include <cmath>

namespace fbxio
{

namespace
{
// Index of the last key at or before the time, and the blend toward the next one.
template <typename T>
size_t Locate(const std::vector<std::pair<double, T>>& keys, double t, double* blend)
{
    *blend = 0.0;
    // Callers pass a non-empty list sorted by time. Clamping both ends here keeps keys[i + 1] in
    // range below.
    if (t <= keys.front().first)
        return 0;
    if (t >= keys.back().first)
        return keys.size() - 1;
    // upper_bound finds the first key strictly after t. With keys at 0, 1, 2 and t = 1.5 it
    // returns index 2, so i = 1 and the blend is 0.5.
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](double value, const std::pair<double, T>& key) { return value < key.first; });
    const size_t i = static_cast<size_t>(it - keys.begin()) - 1;
    // Two keys at the same time have span 0 and give blend 0, so the earlier key holds.
    const double span = keys[i + 1].first - keys[i].first;
    *blend = span > 0.0 ? (t - keys[i].first) / span : 0.0;
    return i;
}

Vec3d Lerp(const std::vector<std::pair<double, Vec3d>>& keys, double t, const Vec3d& fallback)
{
    if (keys.empty())
        return fallback;
    double f = 0.0;
    const size_t i = Locate(keys, t, &f);
    // Blend 0 covers clamped ends, exact hits and zero spans, and never reads past the last key.
    if (f == 0.0)
        return keys[i].second;
    const Vec3d& a = keys[i].second;
    const Vec3d& b = keys[i + 1].second;
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

Quatd Slerp(const std::vector<std::pair<double, Quatd>>& keys, double t)
{
    if (keys.empty())
        return {};
    double f = 0.0;
    const size_t i = Locate(keys, t, &f);
    if (f == 0.0)
        return keys[i].second;
    const Quatd& a = keys[i].second;
    Quatd b = keys[i + 1].second;
    double cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; negating b takes the shorter arc.
    if (cosom < 0.0)
    {
        cosom = -cosom;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    double s0 = 1.0 - f, s1 = f;
    // For nearly equal quaternions sin(omega) nears zero, so the linear weights stand. min keeps
    // rounding above 1 out of acos.
    if (1.0 - cosom > 1e-9)
    {
        const double omega = std::acos(std::min(cosom, 1.0));
        const double sinom = std::sin(omega);
        s0 = std::sin((1.0 - f) * omega) / sinom;
        s1 = std::sin(f * omega) / sinom;
    }
    Quatd q{s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
    // Weighted sums are not unit length in general, so the result is renormalised.
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0)
        q = {q.x / length, q.y / length, q.z / length, q.w / length};
    return q;
}
} // namespace

Matrix4d Channel::Evaluate(double seconds) const
{
    return Matrix4d::FromTrs(Lerp(translations, seconds, {0, 0, 0}), Slerp(rotations, seconds),
                             Lerp(scalings, seconds, {1, 1, 1}));
}

} // namespace fbxio
