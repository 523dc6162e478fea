// The ramp the timed entries share: the value the target holds at the entry's first call is
// the start, and each call sets the linear blend from it towards the entry's own value,
// (1 - s) * start + s * target with s = min(t, duration) / duration. Because the capture
// happens at the first call, a ramp continues from whatever an earlier entry left behind.
#pragma once

#include "core/math/CoreMath.h"

template <typename T>
class ScriptRamp
{
public:
    ScriptRamp(const T& target, float duration) : m_target(target), m_duration(duration) {}

    // The share of the ramp done at local time t, and whether the ramp is then complete (t has
    // reached the duration; s is exactly 1 there). A duration that is not positive has no
    // time to blend over: it is complete at once with s = 1.
    static float Fraction(float t, float duration, bool* complete)
    {
        if (duration <= 0.0f || t >= duration)
        {
            *complete = true;
            return 1.0f;
        }
        *complete = false;
        return t / duration;
    }

    static T Blend(const T& from, const T& to, float s) { return from * (1.0f - s) + to * s; }

    // The value for local time t. The first call takes current as the start value; later ones
    // ignore it. Sets *complete as Fraction does.
    T At(float t, const T& current, bool* complete)
    {
        if (!m_captured)
        {
            m_start = current;
            m_captured = true;
        }
        return Blend(m_start, m_target, Fraction(t, m_duration, complete));
    }

    const T& Target() const { return m_target; }
    bool Captured() const { return m_captured; }
    const T& Start() const { return m_start; }

private:
    T m_target;
    T m_start{};
    float m_duration;
    bool m_captured = false;
};
