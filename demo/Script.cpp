#include "demo/Script.h"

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
        entry.Execute(m_clock - entry.GetStartTime(), dt);
        if (entry.IsFinished())
            it = m_entries.erase(it);
        else
            ++it;
    }
}
