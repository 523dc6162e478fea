// Without an output device the failure is reported once and the show's sound calls go on
// silently: sounds load, channels start, fade and stop, and nothing else is logged.
#include "core/CoreLog.h"
#include "demo/SoundBank.h"
#include "tests/platform/audio/TestSounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
TEST(AudioSilentTest, NoDeviceReportsOnceAndPlaysSilently)
{
    // A driver list naming no real backend: OpenAL Soft finds no device (this process only).
    setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
    std::vector<std::string> log;
    CoreLog::SetSink([&log](const char* text, size_t length) { log.emplace_back(text, length); });
    testsounds::ScratchTree tree;
    testsounds::WriteShowSounds(tree.Audio());

    CoreAudio::Instance = new CoreAudio();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Core Information: FMOD error! 13 The audio output device could not be opened; playing "
                      "silently. init FMOD FMOD_INIT_NORMAL\n");

    SoundBank bank;
    EXPECT_NO_THROW(bank.Load());
    CoreAudio& audio = *CoreAudio::Instance;
    const Vec3 place(1, 2, 3);
    audio.Play3DSound(bank.ghostShip, &place, 1.0f, -1);
    audio.Play3DSound(bank.thunder, &place, 8.0f, 0);
    audio.PlayPauseSong(bank.firstMusicTrack, 0.6f, false);
    audio.SetSongVolume(bank.firstMusicTrack, 0.3f);
    CoreCamera camera;
    camera.LookAt(Vec3(), Vec3(0, 0, 1), Vec3(0, 1, 0));
    audio.Update(camera);
    EXPECT_EQ(audio.RememberedChannels(bank.ghostShip).size(), 1u);
    audio.StopSong(bank.ghostShip);
    audio.StopSong(bank.firstMusicTrack);
    bank.Release();
    EXPECT_EQ(log.size(), 1u);

    delete CoreAudio::Instance;
    CoreAudio::Instance = nullptr;
    CoreLog::SetSink(nullptr);
}
} // namespace
