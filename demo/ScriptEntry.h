// Base of every timed action on a show timeline: a start time on the timeline's clock and a
// finished flag that the action sets itself once it is complete.
#pragma once

class ScriptEntry
{
public:
    virtual ~ScriptEntry() = default;

    // Called by the timeline once per update from the start time on: localTime is the clock
    // minus the start time, dt the update's time step. Sets the finished flag when complete.
    virtual void Execute(float localTime, float dt) = 0;

    float GetStartTime() const { return m_startTime; }
    bool IsFinished() const { return m_finished; }

protected:
    explicit ScriptEntry(float startTime) : m_startTime(startTime) {}

    float m_startTime;
    bool m_finished = false;
};
