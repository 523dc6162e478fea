// A smooth path through timed points: piecewise cubic Hermite with Catmull-Rom tangents inside,
// zero tangents at the first point and at both points of a hold (two equal points in a row), and
// a given velocity at the last point. Before the first point the path holds; after the last it
// goes on in a straight line at that velocity. Used for the camera flights and the pixie.
#pragma once

#include <vector>

#include "tools/scenes/SceneMath.h"

namespace scenes
{

class HermitePath
{
public:
    // Points must have increasing times.
    void Add(double time, const Vec3d& value) { points_.push_back({time, value}); }
    void SetEndVelocity(const Vec3d& v) { endVelocity_ = v; }

    Vec3d Evaluate(double t) const;
    double FirstTime() const { return points_.front().time; }
    double LastTime() const { return points_.back().time; }
    bool Empty() const { return points_.empty(); }

private:
    struct Point
    {
        double time;
        Vec3d value;
    };
    Vec3d Tangent(size_t i) const;

    std::vector<Point> points_;
    Vec3d endVelocity_;
};

} // namespace scenes
