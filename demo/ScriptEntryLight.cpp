/*
 * Ramps one light's direction or colour, chosen by index into the scene's arrays, capturing both
 * values at the first call and writing both back on every call.
 */
#include "demo/ScriptEntryLight.h"

#include "core/math/CoreMath.h"

ScriptEntryLight::ScriptEntryLight(float startTime, float duration, const Vec3& target, unsigned lightIndex,
                                   bool directionMode, SceneLights lights)
    : ScriptEntry(startTime),
      m_ramp(target, duration),
      m_lightIndex(lightIndex),
      m_directionMode(directionMode),
      m_lights(lights)
{
}

void ScriptEntryLight::Execute(float localTime, float)
{
    // The index is checked against the count on every call, so an out-of-range index touches
    // neither array.
    if (m_lightIndex >= m_lights.count)
    {
        m_finished = true;
        return;
    }
    Vec3& direction = m_lights.directions[m_lightIndex];
    Vec3& colour = m_lights.colours[m_lightIndex];
    // Captured() is still false before the first At call, so both start values come from the same
    // frame.
    if (!m_ramp.Captured())
    {
        m_startDirection = direction;
        m_startColour = colour;
    }
    // Both are written back: the one not ramped keeps its captured value.
    if (m_directionMode)
    {
        direction = m_ramp.At(localTime, m_startDirection, &m_finished);
        colour = m_startColour;
    }
    else
    {
        colour = m_ramp.At(localTime, m_startColour, &m_finished);
        direction = m_startDirection;
    }
}
