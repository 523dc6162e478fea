// vesk_content ROOT [FILTER]: writes the show's data tree below ROOT (the folder that holds
// bin/, textures/, audio/ and the others). FILTER (comma-separated parts) limits the run to jobs whose name contains a
// part.
#include "tools/content/ContentGenerator.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        fprintf(stderr, "usage: vesk_content ROOT [FILTER]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const bool ok = ContentGenerator::Run(argv[1], threads, argc == 3 ? argv[2] : "");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("vesk_content: %s in %.2f s on %u threads\n", ok ? "wrote the data tree" : "FAILED", seconds, threads);
    return ok ? 0 : 1;
}
