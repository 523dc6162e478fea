// Timeline entry that turns or tints one directional light of a scene: the light's direction
// or its colour ramps from the values found at the first call to a target. The blended
// direction is written as it is, not normalised.
#pragma once

#include "core/math/Vec3.h"
#include "demo/ScriptEntry.h"
#include "demo/ScriptRamp.h"

// The light arrays of a scene as the timelines reach them: directions and colours indexed
// alike, count of them in use. The director hands in its scene graph's arrays.
struct SceneLights
{
    Vec3* directions = nullptr;
    Vec3* colours = nullptr;
    unsigned count = 0;
};

class ScriptEntryLight : public ScriptEntry
{
public:
    // directionMode: ramps the direction of light index to target, else its colour. A
    // duration that is not positive sets the target at once. An index not below the scene's
    // light count changes nothing and finishes.
    ScriptEntryLight(float startTime, float duration, const Vec3& target, unsigned lightIndex, bool directionMode,
                     SceneLights lights);

    void Execute(float localTime, float dt) override;

private:
    ScriptRamp<Vec3> m_ramp;
    Vec3 m_startDirection;
    Vec3 m_startColour;
    unsigned m_lightIndex;
    bool m_directionMode;
    SceneLights m_lights;
};
