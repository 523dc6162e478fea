// The show at 1280 x 720 on the built data tree: start-up to the first presented frame with an
// empty and with a filled sphere cache, and the frame time at chosen show times split into the
// update (timelines, scene animation, simulation steps), the scene render with the HDR chain,
// and the overlays. Each part is closed by glFinish, so the times are the GPU's. Frames with the
// pass timer on give each moment's breakdown by pass, printed as a tree with the costliest
// passes. The show is advanced to each time with coarse steps; the timelines and the
// simulations take those (the simulations clamp their step).
// The layer-atlas path of the simulations follows VESK_LAYER_ATLAS ("0" layered, "1" atlas).
#include "core/Core.h"
#include "demo/Main.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PassTimer.h"
#include "platform/window/Window.h"
#include "tests/bench/Median.h"
#include "tests/demo/ShowDriver.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    if (!ShowTree::Available())
        return state.SkipWithError("the show's data tree is not built");
    const bool cold = state.range(0) == 0;
    for (auto _ : state)
    {
        ShowDriver show(1280, 720, cold);
        const auto t0 = Clock::now();
        if (!show.Start())
            return state.SkipWithError("the show did not start");
        state.SetIterationTime(MillisecondsSince(t0) / 1000.0);
    }
    state.SetLabel(cold ? "empty sphere cache" : "filled sphere cache");
}
// The cold run fills the cache the warm run then reads.
BENCHMARK(BM_StartUpToFirstFrame)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame in its three parts, each closed by glFinish.
struct FrameParts
{
    double update = 0.0;
    double render = 0.0;
    double overlays = 0.0;
    double whole = 0.0;
};

FrameParts TimeFrame(Main& main, float dt, float total)
{
    FrameParts parts;
    const auto t0 = Clock::now();
    main.Update(dt, total);
    glFinish();
    parts.update = MillisecondsSince(t0);
    const auto t1 = Clock::now();
    main.Render(dt, total);
    glFinish();
    parts.render = MillisecondsSince(t1);
    const auto t2 = Clock::now();
    main.DrawOverlays();
    glFinish();
    parts.overlays = MillisecondsSince(t2);
    parts.whole = MillisecondsSince(t0);
    return parts;
}

// A pass over the instrumented frames: per path, the medians of its time and of its own share
// (less its nested passes); a frame without the path counts 0.
struct PassFigure
{
    std::string path;
    double milliseconds = 0.0;
    double self = 0.0;
    int count = 0; // scopes of the path in the last frame (a candle flame per candle)
};

std::vector<PassFigure> MedianPasses(const std::vector<std::vector<gpu::PassTimer::Total>>& frames)
{
    std::vector<PassFigure> figures;
    std::map<std::string, size_t> byPath;
    std::vector<std::vector<double>> times, selves;
    for (size_t f = 0; f < frames.size(); ++f)
        for (const gpu::PassTimer::Total& total : frames[f])
        {
            const auto found = byPath.emplace(total.path, figures.size());
            if (found.second)
            {
                figures.push_back({total.path});
                times.emplace_back(frames.size(), 0.0);
                selves.emplace_back(frames.size(), 0.0);
            }
            const size_t i = found.first->second;
            times[i][f] = total.milliseconds;
            selves[i][f] = total.self;
            figures[i].count = total.count;
        }
    for (size_t i = 0; i < figures.size(); ++i)
    {
        figures[i].milliseconds = benchtest::Median(times[i]);
        figures[i].self = benchtest::Median(selves[i]);
    }
    return figures;
}

// The passes as an indented tree in the order they first ran, then the costliest by own share.
void PrintBreakdown(const std::string& label, double plainMs, double instrumentedMs,
                    const std::vector<PassFigure>& passes)
{
    double load[3] = {};
    (void)getloadavg(load, 3);
    std::printf("\n%s: frame %.1f ms (instrumented %.1f ms), load %.2f %.2f %.2f\n", label.c_str(), plainMs,
                instrumentedMs, load[0], load[1], load[2]);
    // Each column is a median of its own over the frames, so a parent need not equal the sum of
    // its children's medians.
    std::printf("  %-44s %5s %9s %9s\n", "pass (medians over the frames)", "count", "ms", "own ms");
    for (const PassFigure& pass : passes)
    {
        const size_t depth = size_t(std::count(pass.path.begin(), pass.path.end(), '/'));
        const std::string name = std::string(2 * depth, ' ') + pass.path.substr(pass.path.rfind('/') + 1);
        std::printf("  %-44s %5d %9.2f %9.2f\n", name.c_str(), pass.count, pass.milliseconds, pass.self);
    }
    std::vector<PassFigure> byOwn = passes;
    std::sort(byOwn.begin(), byOwn.end(), [](const PassFigure& a, const PassFigure& b) { return a.self > b.self; });
    std::printf("  costliest by own time:");
    for (size_t i = 0; i < byOwn.size() && i < 5; ++i)
        std::printf("%s %s %.1f ms", i ? "," : "", byOwn[i].path.c_str(), byOwn[i].self);
    std::printf("\n");
    std::fflush(stdout);
}

// kMeasured plain frames at 1/30 s from the given time of a phase, then as many with the pass
// timer on: the frame time and its three parts are the plain frames' medians, the breakdown the
// instrumented frames'. The label names the costliest pass by its own time.
void BM_FrameAt(benchmark::State& state)
{
    constexpr int kMeasured = 10;
    if (!ShowTree::Available())
        return state.SkipWithError("the show's data tree is not built");
    const int phase = int(state.range(0));
    const float time = float(state.range(1));
    std::string label =
        std::string(phase == Main::PhaseOutdoor ? "outdoor " : "indoor ") + std::to_string(int(time)) + " s";
    if (const char* atlas = std::getenv("VESK_LAYER_ATLAS"))
        label += std::string(", VESK_LAYER_ATLAS=") + atlas;
    for (auto _ : state)
    {
        ShowDriver show(1280, 720);
        if (!show.Start())
            return state.SkipWithError("the show did not start");
        show.AdvanceTo(phase, time, 2.0f, 0.0f, 2.0f);
        Main& main = *show.GetMain();
        const gpu::Device& device = *Core::Instance->m_device;
        std::vector<double> update, render, overlays, whole, instrumented;
        std::vector<std::vector<gpu::PassTimer::Total>> passes;
        gpu::PassTimer timer;
        uint64_t atlasDraws = 0;
        float total = show.Total();
        const float dt = 1.0f / 30.0f;
        for (int i = 0; i < kMeasured; ++i)
        {
            total += dt;
            const uint64_t drawsBefore = device.LayerAtlasDraws();
            const FrameParts parts = TimeFrame(main, dt, total);
            atlasDraws += device.LayerAtlasDraws() - drawsBefore;
            update.push_back(parts.update);
            render.push_back(parts.render);
            overlays.push_back(parts.overlays);
            whole.push_back(parts.whole);
        }
        for (int i = 0; i < kMeasured; ++i)
        {
            total += dt;
            timer.Start();
            instrumented.push_back(TimeFrame(main, dt, total).whole);
            timer.Stop();
            passes.push_back(timer.Totals());
        }
        const std::vector<PassFigure> figures = MedianPasses(passes);
        PrintBreakdown(label, benchtest::Median(whole), benchtest::Median(instrumented), figures);
        const auto costliest = std::max_element(
            figures.begin(), figures.end(), [](const PassFigure& a, const PassFigure& b) { return a.self < b.self; });
        state.SetIterationTime(benchtest::Median(whole) / 1000.0);
        state.counters["update_ms"] = benchtest::Median(update);
        state.counters["render_ms"] = benchtest::Median(render);
        state.counters["overlays_ms"] = benchtest::Median(overlays);
        state.counters["instrumented_ms"] = benchtest::Median(instrumented);
        state.counters["atlas_draws"] = double(atlasDraws) / kMeasured;
        if (costliest != figures.end())
        {
            state.counters["costliest_ms"] = costliest->self;
            label += ", costliest " + costliest->path;
        }
    }
    state.SetLabel(label);
}
BENCHMARK(BM_FrameAt)
    ->Args({Main::PhaseOutdoor, 30})
    ->Args({Main::PhaseOutdoor, 88})
    ->Args({Main::PhaseIndoor, 10})
    ->Args({Main::PhaseIndoor, 70})
    ->Args({Main::PhaseIndoor, 110})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
