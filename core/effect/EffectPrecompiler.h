// Effect files compiled ahead, on worker threads, while set-up goes on: the files are read and
// compiled to their descriptions in the order given (the order the loads will ask for them, so
// the first one needed is ready first), and the loader takes a file's description when it loads
// that file, creating the GL objects on its own thread. A description is handed out only for the
// very source text the loader read and only when its compile succeeded (a failed compile is done
// again where the file is loaded, so its messages reach the log as before); a loaded effect is
// therefore the same as one compiled in place. A compile that throws (out of memory, no thread
// for its entry points) counts as failed: the worker goes on with the next file.
#pragma once

#include "platform/gpu/fx/EffectDesc.h"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

class EffectPrecompiler
{
public:
    struct File
    {
        std::string name; // as the loader asks for it
        std::string path; // where it is read from
    };

    // What a worker does with one file: reads it into *source and compiles it into *desc, true
    // when the compile succeeded. ReadAndCompile unless a test stands in its own.
    using CompileFile = std::function<bool(const File& file, std::string* source, gpu::fx::EffectDesc* desc)>;
    static bool ReadAndCompile(const File& file, std::string* source, gpu::fx::EffectDesc* desc);

    explicit EffectPrecompiler(CompileFile compile = ReadAndCompile) : m_compile(std::move(compile)) {}
    // Stops starting compiles and waits for the ones running.
    ~EffectPrecompiler();
    EffectPrecompiler(const EffectPrecompiler&) = delete;
    EffectPrecompiler& operator=(const EffectPrecompiler&) = delete;

    // Forgets what an earlier Start left (Clear), then compiles `files` in their order on
    // `workers` threads (at least one); each compile spreads its entry points over the cores.
    void Start(const std::vector<File>& files, unsigned workers);
    // The description of fileName compiled from exactly `source`: true and *desc filled (after
    // waiting for its compile), or false when it was not started, its compile failed or its text
    // differs. Either way the file's compile is forgotten, so a later load compiles in place.
    bool Take(const std::string& fileName, const std::string& source, gpu::fx::EffectDesc* desc);
    // Starts no further compile, waits for the running ones and forgets every result.
    void Clear();

private:
    struct Compiled
    {
        std::string source;
        gpu::fx::EffectDesc desc;
        bool ok = false;
    };
    struct Job
    {
        File file;
        bool first = true; // the first place of its name: the one compiled
        std::promise<Compiled> result;
    };
    Compiled Compile(const File& file) const;
    void Work();

    const CompileFile m_compile;
    std::vector<Job> m_jobs;
    std::atomic<size_t> m_next{0};
    std::map<std::string, std::future<Compiled>> m_results;
    std::vector<std::thread> m_workers;
};
