// Real output through OpenAL Soft's wave-file writer: a positional sound with a loop count
// lands in the right ear of a turned listener and plays the counted number of times.
#include "platform/audio/System.h"
#include "tests/platform/audio/TestSounds.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
using namespace platform::audio;

TEST(AudioOutputTest, PositionalSoundIsPlacedAndRepeated)
{
    testsounds::ScratchTree tree;
    const std::string config = tree.Root() + "/alsoft.conf", output = tree.Root() + "/out.wav";
    std::ofstream(config) << "[general]\nchannels = stereo\nfrequency = 44100\n[wave]\nfile = " << output << "\n";
    // Read when the first device opens, which happens below in this process.
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);

    std::unique_ptr<System> system;
    ASSERT_EQ(SystemCreate(&system), Result::Ok);
    ASSERT_EQ(system->Init(4, kInitNormal), Result::Ok);
    ASSERT_EQ(system->Set3DSettings(1.0f, 3000.0f, 1.0f), Result::Ok);
    const int frames = testsounds::kRate / 10;
    ASSERT_TRUE(testsounds::WriteTone(tree.Audio() + "tone.wav", testsounds::Kind::Wav, 2, frames));
    Sound* sound = nullptr;
    ASSERT_EQ(system->CreateSound(tree.Audio() + "tone.wav", kModeThreeD | kModeLoopNormal, &sound), Result::Ok);

    // Looking along +x with y up, a left-handed listener has -z on its right.
    const Vector eye, forward{1, 0, 0}, up{0, 1, 0}, right{0, 0, -1000};
    ASSERT_EQ(system->Set3DListenerAttributes(0, &eye, nullptr, &forward, &up), Result::Ok);
    Channel channel;
    ASSERT_EQ(system->PlaySound(kChannelFree, sound, true, &channel), Result::Ok);
    ASSERT_EQ(system->Set3DAttributes(channel, &right, nullptr), Result::Ok);
    ASSERT_EQ(system->SetLoopCount(channel, 2), Result::Ok);
    ASSERT_EQ(system->SetPaused(channel, false), Result::Ok);
    for (int i = 0; i < 400 && system->SetPaused(channel, false) == Result::Ok; ++i)
    {
        system->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    system.reset(); // closes the device, which completes the file

    SF_INFO info = {};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.channels, 2);
    std::vector<float> samples(size_t(info.frames) * 2);
    ASSERT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    double left = 0.0, right_ = 0.0;
    int sounding = 0;
    for (size_t f = 0; f < size_t(info.frames); ++f)
    {
        left += std::fabs(samples[2 * f]);
        right_ += std::fabs(samples[2 * f + 1]);
        sounding += std::fabs(samples[2 * f]) + std::fabs(samples[2 * f + 1]) > 0.01f;
    }
    EXPECT_GT(right_, 10.0 * left) << "the sound must come from the right";
    EXPECT_NEAR(sounding, 3 * frames, 0.1 * frames) << "a loop count of 2 plays three times";
}
} // namespace
