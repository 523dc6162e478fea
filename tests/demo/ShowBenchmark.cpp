// The show at 1280 x 720 on the built data tree: start-up to the first presented frame with an
// empty and with a filled sphere cache, and the frame time at chosen show times split into the
// update (timelines, scene animation, simulation steps), the scene render with the HDR chain,
// and the overlays with the present. Each part is closed by glFinish, so the times are the
// GPU's. The show is advanced to each time with coarse steps; the timelines and the simulations
// take those (the simulations clamp their step).
#include "demo/Main.h"
#include "platform/window/Window.h"
#include "tests/demo/ShowTree.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// A show in a 1280 x 720 window on its own copy of the data tree, run from its bin folder.
class Show
{
public:
    explicit Show(bool emptySphereCache) : m_tree("")
    {
        if (emptySphereCache)
        {
            const std::filesystem::path cache = m_tree.Bin().parent_path() / "spherecache";
            std::filesystem::remove(cache);
            std::filesystem::create_directory(cache);
        }
        char cwd[4096];
        if (::getcwd(cwd, sizeof(cwd)))
            m_previousFolder = cwd;
        if (::chdir(m_tree.Bin().c_str()) != 0)
            return;
        std::string error;
        m_window = platform::Window::Create("Vesk", 1280, 720, false, &error);
    }

    ~Show()
    {
        if (m_main)
            m_main->Release();
        Main::Instance = nullptr;
        m_window.reset();
        if (!m_previousFolder.empty())
            (void)::chdir(m_previousFolder.c_str());
    }

    bool Start()
    {
        if (!m_window)
            return false;
        Main::Instance = m_main = new Main();
        return m_main->Init(m_window.get(), false) == 0 && Frame(0.0f);
    }

    bool Frame(float dt)
    {
        m_total += dt;
        const bool goOn = m_main->Frame(dt, m_total, true);
        glFinish();
        return goOn;
    }

    // Runs coarse frames until the phase's timeline has run `time` seconds.
    void AdvanceTo(int phase, float time)
    {
        constexpr float kStep = 2.0f;
        while (m_main->GetPhase() < phase)
            Frame(kStep);
        const Script& script = phase == Main::PhaseOutdoor ? m_main->GetOutdoorScript() : m_main->GetIndoorScript();
        while (script.GetClock() + kStep <= time)
            Frame(kStep);
        if (script.GetClock() < time)
            Frame(time - script.GetClock());
    }

    Main* GetMain() const { return m_main; }
    float Total() const { return m_total; }

private:
    ShowTree m_tree;
    std::string m_previousFolder;
    std::unique_ptr<platform::Window> m_window;
    Main* m_main = nullptr;
    float m_total = 0.0f;
};

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    if (!ShowTree::Available())
        return state.SkipWithError("the show's data tree is not built");
    const bool cold = state.range(0) == 0;
    for (auto _ : state)
    {
        Show show(cold);
        const auto t0 = Clock::now();
        if (!show.Start())
            return state.SkipWithError("the show did not start");
        state.SetIterationTime(MillisecondsSince(t0) / 1000.0);
    }
    state.SetLabel(cold ? "empty sphere cache" : "filled sphere cache");
}
// The cold run fills the cache the warm run then reads.
BENCHMARK(BM_StartUpToFirstFrame)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Median of the parts of kMeasured frames at 1/30 s from the given time of a phase.
void BM_FrameAt(benchmark::State& state)
{
    constexpr int kMeasured = 10;
    if (!ShowTree::Available())
        return state.SkipWithError("the show's data tree is not built");
    const int phase = int(state.range(0));
    const float time = float(state.range(1));
    for (auto _ : state)
    {
        Show show(false);
        if (!show.Start())
            return state.SkipWithError("the show did not start");
        show.AdvanceTo(phase, time);
        Main& main = *show.GetMain();
        std::vector<double> update, render, overlays, whole;
        float total = show.Total();
        for (int i = 0; i < kMeasured; ++i)
        {
            const float dt = 1.0f / 30.0f;
            total += dt;
            const auto t0 = Clock::now();
            main.Update(dt, total);
            glFinish();
            update.push_back(MillisecondsSince(t0));
            const auto t1 = Clock::now();
            main.Render(dt, total);
            glFinish();
            render.push_back(MillisecondsSince(t1));
            const auto t2 = Clock::now();
            main.DrawOverlays();
            glFinish();
            overlays.push_back(MillisecondsSince(t2));
            whole.push_back(MillisecondsSince(t0));
        }
        const auto median = [](std::vector<double> v)
        {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        state.SetIterationTime(median(whole) / 1000.0);
        state.counters["update_ms"] = median(update);
        state.counters["render_ms"] = median(render);
        state.counters["overlays_ms"] = median(overlays);
    }
    state.SetLabel(std::string(phase == Main::PhaseOutdoor ? "outdoor " : "indoor ") + std::to_string(int(time)) +
                   " s");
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
