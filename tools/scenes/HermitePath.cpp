// Evaluation of the Hermite path.
#include "tools/scenes/HermitePath.h"

namespace scenes
{

namespace
{

bool Same(const Vec3d& a, const Vec3d& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

// Zero at the first point, the end velocity at the last, zero beside a hold; otherwise the
// Catmull-Rom slope, e.g. values 0 and 10 at times 1 and 3 give 5 per unit time.
Vec3d HermitePath::Tangent(size_t i) const
{
    const size_t n = points_.size();
    if (i == 0)
        return {0, 0, 0};
    if (i + 1 == n)
        return endVelocity_;
    if (Same(points_[i].value, points_[i - 1].value) || Same(points_[i].value, points_[i + 1].value))
        return {0, 0, 0};
    return (points_[i + 1].value - points_[i - 1].value) * (1.0 / (points_[i + 1].time - points_[i - 1].time));
}

Vec3d HermitePath::Evaluate(double t) const
{
    if (points_.empty())
        return {0, 0, 0};
    if (t <= points_.front().time)
        return points_.front().value;
    if (t >= points_.back().time)
        return points_.back().value + endVelocity_ * (t - points_.back().time);
    size_t i = 0;
    // The range checks above keep this scan inside the vector; it stops at the first segment
    // ending at or after t.
    while (points_[i + 1].time < t)
        ++i;
    const Point &a = points_[i], &b = points_[i + 1];
    const double h = b.time - a.time, s = (t - a.time) / h;
    const double s2 = s * s, s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are per unit time, so scaling by the segment length h turns them into the basis's
    // per-segment units.
    return a.value * h00 + Tangent(i) * (h10 * h) + b.value * h01 + Tangent(i + 1) * (h11 * h);
}

} // namespace scenes
