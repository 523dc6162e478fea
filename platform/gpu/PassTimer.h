// Wall time per named pass of a frame, for benchmarks. A software renderer defers its work until
// a flush, so a clock read around GL calls says nothing; while a timer is active, every scope
// waits for the GPU (glFinish) when it opens and when it closes, and records the time between.
// Scopes nest: a scope's time includes its children's, and its own share is the rest.
//
// Off by default: with no active timer a Scope reads one pointer and does nothing else (no GL
// call, no allocation, no clock). One timer is active at a time, on the rendering thread;
// the finishing it adds changes how the frame's work overlaps, so an instrumented frame is
// slower than a plain one and its parts are for attribution, not for the frame's time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace gpu
{
class PassTimer
{
public:
    // One closed (or still open) scope, in the order the scopes opened.
    struct Record
    {
        const char* name;
        int index;           // the scope's number (a shadow split's), or -1
        int parent;          // the enclosing scope's record, or -1
        double milliseconds; // from open to close, both after the GPU finished
    };
    // The records of one path summed: "render/main pass/fire cast", a numbered scope as
    // "shadow split 2".
    struct Total
    {
        std::string path;
        double milliseconds = 0.0; // including nested scopes
        double self = 0.0;         // less the nested scopes
        int count = 0;
    };

    // finish waits for the GPU; empty means glFinish on the current context.
    explicit PassTimer(std::function<void()> finish = {});
    ~PassTimer();
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

    // Makes this the active timer with its records cleared; Stop makes no timer active.
    void Start();
    void Stop();
    static PassTimer* Active() { return s_active; }

    const std::vector<Record>& GetRecords() const { return m_records; }
    // The records summed per path, in the order each path first opened.
    std::vector<Total> Totals() const;

    // Times the code from its construction to the end of its block while a timer is active.
    class Scope
    {
    public:
        explicit Scope(const char* name, int index = -1) : m_timer(s_active)
        {
            if (m_timer)
                m_record = m_timer->Open(name, index);
        }
        ~Scope()
        {
            if (m_timer)
                m_timer->Close(m_record);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PassTimer* m_timer;
        int m_record = -1;
    };

private:
    using Clock = std::chrono::steady_clock;

    int Open(const char* name, int index);
    void Close(int record);
    void Finish();

    static PassTimer* s_active;
    std::function<void()> m_finish;
    std::vector<Record> m_records;
    std::vector<Clock::time_point> m_starts; // parallel to m_records
    int m_open = -1;
};
} // namespace gpu
