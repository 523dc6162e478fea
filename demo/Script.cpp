/*
 * Runs a timeline: entries are owned once added, run each update from their start time on, and
 * erased as soon as they finish.
 */
#include "demo/Script.h"

#include <algorithm>

void Script::AddEntry(ScriptEntry* entry)
{
    m_entries.emplace_back(entry);
}

void Script::Update(float dt)
{
    m_clock += dt;
    for (auto it = m_entries.begin(); it != m_entries.end();)
    {
        ScriptEntry& entry = **it;
        if (entry.GetStartTime() > m_clock)
        {
            ++it;
            continue;
        }
        // Example: start 5 and clock 5.5 give localTime 0.5; an entry that finishes now is erased
        // in this same pass.
        entry.Execute(m_clock - entry.GetStartTime(), dt);
        if (entry.IsFinished())
            it = m_entries.erase(it);
        else
            ++it;
    }
}

float Script::GetLastStartTime() const
{
    float last = 0.0f;
    for (const auto& entry : m_entries)
        last = std::max(last, entry->GetStartTime());
    return last;
}
