// A small fixed set of worker threads that runs the independent items of a loop in parallel.
// Callers keep results bit-identical to a sequential run by writing each item's result to its
// own slot and combining the slots in item order afterwards.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool
{
public:
    // threadCount 0 uses every hardware thread; 1 runs everything on the calling thread.
    explicit WorkerPool(unsigned threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned ThreadCount() const { return static_cast<unsigned>(m_threads.size()) + 1; }

    // Calls body(i) for every i in [0, count), on the workers and the calling thread, and
    // returns when all calls are done. The first exception thrown by a call is rethrown here.
    void ParallelFor(size_t count, const std::function<void(size_t)>& body);

private:
    void WorkerLoop();
    void RunItems();

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)>* m_body = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    unsigned m_busy = 0;
    unsigned long long m_generation = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
};
