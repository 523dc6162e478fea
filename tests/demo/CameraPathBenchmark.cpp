// Cost of a 200-key camera path: fitting its nine curves once, and one frame's evaluation
// (nine curve evaluations and the camera's look-at).
#include "core/math/CoreCamera.h"
#include "demo/ScriptEntryCamera.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Keys are half a second apart, so 200 keys span 0 to 99.5 s. The eye circles at radius 3000 with
// a height wobbling around 400, and the target sways along x, so every fitted curve has changing
// values.
std::vector<CameraKey> FlightKeys(int count)
{
    std::vector<CameraKey> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const float t = 0.5f * static_cast<float>(i);
        CameraKey& k = keys[static_cast<size_t>(i)];
        k.Time = t;
        k.Eye = Vec3(3000.0f * std::cos(t * 0.05f), 400.0f + 50.0f * std::sin(t * 0.3f), 3000.0f * std::sin(t * 0.05f));
        k.LookAt = Vec3(100.0f * std::sin(t * 0.1f), 0.0f, 0.0f);
        k.Up = Vec3(0.0f, 1.0f, 0.0f);
    }
    return keys;
}

void BM_FitCameraPath200(benchmark::State& state)
{
    const std::vector<CameraKey> keys = FlightKeys(200);
    CoreCamera camera;
    // The entry is built inside the loop, so each iteration pays for a full fit. GetEndTime's
    // result is passed to DoNotOptimize so the build cannot be discarded.
    for (auto _ : state)
    {
        ScriptEntryCamera entry(0.0f, keys, &camera);
        benchmark::DoNotOptimize(entry.GetEndTime());
    }
}
BENCHMARK(BM_FitCameraPath200)->Unit(benchmark::kMicrosecond);

void BM_EvaluateCameraPathFrame(benchmark::State& state)
{
    const std::vector<CameraKey> keys = FlightKeys(200);
    CoreCamera camera;
    // The perspective is set once outside the loop, so only the per-frame curve evaluation and
    // look-at are timed.
    camera.SetPerspective(0.785f, 16.0f / 9.0f, 10.0f, 60000.0f);
    ScriptEntryCamera entry(0.0f, keys, &camera);
    float t = 0.0f;
    for (auto _ : state)
    {
        entry.Execute(t, 1.0f / 60.0f);
        benchmark::DoNotOptimize(camera.View);
        t += 1.0f / 60.0f;
        // The time wraps before the last key at 99.5 s, so every timed frame evaluates a point
        // inside the path.
        if (t > 98.0f)
            t = 0.0f;
    }
}
BENCHMARK(BM_EvaluateCameraPathFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
