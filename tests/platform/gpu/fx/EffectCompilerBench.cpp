// Start-up cost of the effect compiler: one whole effect of full-screen passes (twelve
// techniques) from text to GLSL with reflection.
#include "tests/platform/gpu/fx/FolderIncludes.h"

#include <benchmark/benchmark.h>

using namespace gpu::fx;

namespace
{
void CompileFullScreenEffect(benchmark::State& state)
{
    fixtures::FolderIncludes includes(VESK_TEST_DATA_DIR "/fx/");
    const std::string source = includes.Read("FullScreenPasses.fx");
    for (auto _ : state)
    {
        EffectDesc desc;
        std::string messages;
        if (!EffectCompiler::Compile(source, "FullScreenPasses.fx", &includes, &desc, &messages))
            state.SkipWithError(messages.c_str());
        benchmark::DoNotOptimize(desc);
    }
}
BENCHMARK(CompileFullScreenEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
