#include "scene/Animation.h"

#include <algorithm>
#include <cmath>

Animation::Animation(const std::string& name, unsigned framesPerSecond, unsigned keyCount, unsigned boneCount)
    : m_name(name),
      m_framesPerSecond(framesPerSecond),
      m_keyCount(keyCount),
      m_boneCount(boneCount),
      m_keys(static_cast<size_t>(keyCount) * boneCount)
{
}

unsigned Animation::Frame(unsigned row) const
{
    return m_boneCount > 0 ? Key(row, 0).Frame : 0;
}

AnimationSample Animation::Sample(float time, float dt) const
{
    AnimationSample sample;
    const unsigned n = m_keyCount;
    const float fps = static_cast<float>(m_framesPerSecond);
    const float length = n > 0 ? static_cast<float>(Frame(n - 1)) : 0.0f;
    sample.Time = time + dt;
    float frame = fps * sample.Time;
    if (n < 2 || m_framesPerSecond == 0 || length <= 0.0f || !std::isfinite(frame))
    {
        // Nothing to play through: the first row holds, and the time stays where it can never
        // turn into a NaN.
        sample.Time = 0.0f;
        return sample;
    }
    if (frame >= length)
    {
        // A step may span the animation several times over: wrap as often as it takes.
        frame = std::fmod(frame, length);
        sample.Time = frame / fps;
    }
    unsigned next = 1;
    while (next < n - 1 && static_cast<float>(Frame(next)) <= frame)
        ++next;
    sample.From = next - 1;
    sample.To = next;
    const float start = static_cast<float>(Frame(sample.From));
    const float span = static_cast<float>(Frame(sample.To)) - start;
    sample.Blend = span > 0.0f ? std::clamp((frame - start) / span, 0.0f, 1.0f) : 0.0f;
    return sample;
}
