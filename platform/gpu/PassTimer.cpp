#include "platform/gpu/PassTimer.h"

#include <epoxy/gl.h>

#include <map>
#include <utility>

namespace gpu
{
PassTimer* PassTimer::s_active = nullptr;

PassTimer::PassTimer(std::function<void()> finish) : m_finish(std::move(finish)) {}

PassTimer::~PassTimer()
{
    if (s_active == this)
        s_active = nullptr;
}

void PassTimer::Start()
{
    m_records.clear();
    m_starts.clear();
    m_open = -1;
    // A frame has a few dozen scopes; reserving keeps the first frames from growing the lists.
    m_records.reserve(256);
    m_starts.reserve(256);
    s_active = this;
}

void PassTimer::Stop()
{
    if (s_active == this)
        s_active = nullptr;
}

void PassTimer::Finish()
{
    if (m_finish)
        m_finish();
    else
        glFinish();
}

int PassTimer::Open(const char* name, int index)
{
    // What the enclosing scope queued before this one opened is the enclosing scope's.
    Finish();
    m_records.push_back({name, index, m_open, 0.0});
    m_open = static_cast<int>(m_records.size()) - 1;
    m_starts.push_back(Clock::now());
    return m_open;
}

void PassTimer::Close(int record)
{
    // Scopes close innermost first, so any other record is a scope that opened before the last
    // Start and has no record any more.
    if (record < 0 || record != m_open)
        return;
    Finish();
    Record& r = m_records[record];
    r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - m_starts[record]).count();
    m_open = r.parent;
}

std::vector<PassTimer::Total> PassTimer::Totals() const
{
    std::vector<Total> totals;
    std::map<std::string, size_t> byPath;
    std::vector<std::string> paths(m_records.size());
    std::vector<size_t> slot(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        const Record& r = m_records[i];
        std::string name = r.name;
        if (r.index >= 0)
            name += " " + std::to_string(r.index);
        // Parents open before their children, so a parent's path is always known here.
        paths[i] = r.parent >= 0 ? paths[r.parent] + "/" + name : name;
        const auto found = byPath.emplace(paths[i], totals.size());
        if (found.second)
            totals.push_back({paths[i], 0.0, 0.0, 0});
        slot[i] = found.first->second;
        Total& total = totals[slot[i]];
        total.milliseconds += r.milliseconds;
        total.self += r.milliseconds;
        ++total.count;
        if (r.parent >= 0)
            totals[slot[r.parent]].self -= r.milliseconds;
    }
    return totals;
}
} // namespace gpu
