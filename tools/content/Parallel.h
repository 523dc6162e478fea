// Spreads independent work items over threads. Items must not depend on each other or on
// the order they run in, so the output is the same for any thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class Parallel
{
public:
    static unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

    // Calls body(i) once for every i in [0, count), on up to threads threads.
    static void For(int count, const std::function<void(int)>& body, unsigned threads = DefaultThreads())
    {
        std::atomic<int> next{0};
        auto worker = [&]() {
            for (int i = next++; i < count; i = next++)
                body(i);
        };
        std::vector<std::thread> pool;
        const unsigned extra = std::min(std::max(1u, threads), unsigned(std::max(count, 1))) - 1;
        for (unsigned t = 0; t < extra; ++t)
            pool.emplace_back(worker);
        worker();
        for (std::thread& thread : pool)
            thread.join();
    }
};
