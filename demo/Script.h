// One show timeline: a clock in seconds and the timed actions it owns, run in the order they
// were added once their start time is reached, and deleted in the update in which they finish.
// An empty timeline means its phase of the show is over.
#pragma once

#include "demo/ScriptEntry.h"

#include <list>
#include <memory>

class Script
{
public:
    Script() = default;
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Appends entry (a valid object) and takes ownership of it.
    void AddEntry(ScriptEntry* entry);

    // Advances the clock by dt, then runs every due entry in list order, removing the ones that
    // report themselves finished.
    void Update(float dt);

    // Deletes every entry still held; the clock stays.
    void Clear() { m_entries.clear(); }

    // Entries still held.
    unsigned GetEntryCount() const { return static_cast<unsigned>(m_entries.size()); }

    float GetClock() const { return m_clock; }

    // The latest start time among the entries held (0 without any): where the timeline's last
    // action begins.
    float GetLastStartTime() const;

private:
    float m_clock = 0.0f;
    std::list<std::unique_ptr<ScriptEntry>> m_entries;
};
