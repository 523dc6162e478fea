// One key-framed take of a skinned model: rows of keys (one key per bone in each row, all of a
// row at the same frame number) played at a number of frames per second, and the sampling that
// turns a time into the two rows to blend.
#pragma once

#include "core/math/Vec4.h"

#include <string>
#include <vector>

struct AnimationKey
{
    int BoneIndex = 0;
    float Translation[3] = {0, 0, 0};
    float Scale[3] = {0, 0, 0};
    Vec4 Rotation = Vec4(0, 0, 0, 1); // quaternion x, y, z, w
    unsigned Frame = 0;
};

// Where an animation stands after a step: the pose blends row From (weight 1 − Blend) with row
// To (weight Blend); Time is the animation time to keep for the next step.
struct AnimationSample
{
    unsigned From = 0;
    unsigned To = 0;
    float Blend = 0.0f; // in [0, 1]
    float Time = 0.0f;
};

class Animation
{
public:
    // keyCount rows of boneCount keys each: translation and scale zero, rotation identity.
    Animation(const std::string& name, unsigned framesPerSecond, unsigned keyCount, unsigned boneCount);

    const std::string& GetName() const { return m_name; }
    unsigned GetFramesPerSecond() const { return m_framesPerSecond; }
    unsigned GetKeyCount() const { return m_keyCount; }
    unsigned GetBoneCount() const { return m_boneCount; }
    AnimationKey& Key(unsigned row, unsigned bone) { return m_keys[row * m_boneCount + bone]; }
    const AnimationKey& Key(unsigned row, unsigned bone) const { return m_keys[row * m_boneCount + bone]; }
    // The frame number of a row (its bone 0 key's); 0 for a row without keys.
    unsigned Frame(unsigned row) const;

    // Advances time by dt and finds the rows to blend. Past the last key frame the time wraps
    // back by the animation's length as often as needed. An animation whose keys all sit at
    // one frame, or that plays at 0 frames per second, holds its first row. Needs a row.
    AnimationSample Sample(float time, float dt) const;

private:
    std::string m_name;
    unsigned m_framesPerSecond;
    unsigned m_keyCount;
    unsigned m_boneCount;
    std::vector<AnimationKey> m_keys;
};
