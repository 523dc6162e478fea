/*
 * Runs a loop's items on a fixed set of threads plus the caller. ParallelFor publishes the body,
 * count and a new generation under the mutex and wakes the workers. Every participant, the caller
 * included, then claims items one at a time from the shared counter in RunItems. The caller waits
 * until nothing is busy and all items are claimed, then rethrows the first error caught.
 */
#include "lighting/WorkerPool.h"

WorkerPool::WorkerPool(unsigned threadCount)
{
    if (threadCount == 0)
        threadCount = std::max(1u, std::thread::hardware_concurrency());
    // Starts at 1 because the calling thread also runs items, so threadCount 4 makes three
    // workers.
    for (unsigned i = 1; i < threadCount; ++i)
        m_threads.emplace_back(&WorkerPool::WorkerLoop, this);
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::ParallelFor(size_t count, const std::function<void(size_t)>& body)
{
    if (count == 0)
        return;
    if (m_threads.empty() || count == 1)
    {
        for (size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_body = &body;
        m_count = count;
        m_next = 0;
        m_error = nullptr;
        ++m_generation;
    }
    m_wake.notify_all();
    RunItems();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waiting on m_busy too keeps body in use until the last running call has returned.
    m_done.wait(lock, [this] { return m_busy == 0 && m_next >= m_count; });
    m_body = nullptr;
    if (m_error)
    {
        std::exception_ptr error = m_error;
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

void WorkerPool::RunItems()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_busy;
    while (m_next < m_count)
    {
        const size_t item = m_next++;
        const std::function<void(size_t)>* body = m_body;
        lock.unlock();
        try
        {
            (*body)(item);
        }
        catch (...)
        {
            lock.lock();
            if (!m_error)
                m_error = std::current_exception();
            m_next = m_count; // stop handing out further items
            continue;
        }
        lock.lock();
    }
    --m_busy;
    if (m_busy == 0)
        m_done.notify_all();
}

void WorkerPool::WorkerLoop()
{
    unsigned long long seen = 0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // seen holds the last generation this worker took part in, so it joins each batch at
            // most once.
            m_wake.wait(lock, [&] { return m_stop || (m_generation != seen && m_next < m_count); });
            if (m_stop)
                return;
            seen = m_generation;
        }
        RunItems();
    }
}
