// Cost of CoreAudio::Update per frame with the show's heaviest load: twelve positional sounds
// and two music streams playing on OpenAL Soft (null device unless another is chosen). Each
// iteration is one 60 Hz frame: the frame's wait is not timed, the update is, so stream
// refills are measured at the rate a running show needs them.
#include "core/audio/CoreAudio.h"
#include "tests/platform/audio/TestSounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
void CoreAudioUpdate(benchmark::State& state)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    testsounds::ScratchTree tree;
    CoreAudio audio;
    std::vector<CoreAudio::Sound*> sounds;
    for (int i = 0; i < 12; ++i)
    {
        const std::string path = tree.Audio() + "sound" + std::to_string(i) + ".wav";
        testsounds::WriteTone(path, testsounds::Kind::Wav, 1, testsounds::kRate * 2);
        sounds.push_back(audio.CreateSound(path, 1, 0, true));
        const Vec3 place(float(i * 300 - 1800), 50.0f, float(i * 170 - 900));
        audio.Play3DSound(sounds.back(), &place, 0.8f, -1);
    }
    for (int i = 0; i < 2; ++i)
    {
        const std::string path = tree.Audio() + "music" + std::to_string(i) + ".mp3";
        testsounds::WriteTone(path, testsounds::Kind::Mp3, 2, testsounds::kRate * 10);
        sounds.push_back(audio.CreateStream(path));
        audio.PlayPauseSong(sounds.back(), 0.6f, false);
    }

    CoreCamera camera;
    double worst = 0.0;
    float angle = 0.0f;
    for (auto _ : state)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
        angle += 0.01f;
        camera.LookAt(Vec3(1000.0f * std::cos(angle), 200.0f, 1000.0f * std::sin(angle)), Vec3(),
                      Vec3(0.0f, 1.0f, 0.0f));
        const auto start = std::chrono::steady_clock::now();
        audio.Update(camera);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1e3;
    for (CoreAudio::Sound* sound : sounds)
        audio.ReleaseSound(sound);
}
BENCHMARK(CoreAudioUpdate)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
