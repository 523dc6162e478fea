// Start-up cost of the effect compiler: one whole effect of full-screen passes (twelve
// techniques) from text to GLSL with reflection.
#include "platform/gpu/fx/EffectCompiler.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

using namespace gpu::fx;

namespace
{
// A missing file leaves the stream empty, so the result is an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class FolderIncludes : public IncludeCallback
{
public:
    std::string folder;
    std::string held;
    // held owns the last included text, so the pointer handed out stays valid until the next Open.
    bool Open(IncludeType, const std::string& name, const void** data, std::size_t* bytes) override
    {
        held = ReadFile(folder + name);
        *data = held.data();
        *bytes = held.size();
        // An empty or missing file counts as a failed include.
        return !held.empty();
    }
    void Close(const void*) override {}
};

void CompileFullScreenEffect(benchmark::State& state)
{
    FolderIncludes includes;
    // The folder ends in a slash because include names are appended to it directly.
    includes.folder = VESK_TEST_DATA_DIR "/fx/";
    const std::string source = ReadFile(includes.folder + "FullScreenPasses.fx");
    for (auto _ : state)
    {
        EffectDesc desc;
        std::string messages;
        // SkipWithError marks the run failed with the compiler's messages.
        if (!EffectCompiler::Compile(source, "FullScreenPasses.fx", &includes, &desc, &messages))
            state.SkipWithError(messages.c_str());
        // Keeps the compiled description from being optimised away, so the whole compile is timed.
        benchmark::DoNotOptimize(desc);
    }
}
BENCHMARK(CompileFullScreenEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
