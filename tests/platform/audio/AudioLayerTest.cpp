// The OpenAL sound layer on OpenAL Soft's null device (it mixes in real time but outputs
// nothing): decoding, channel handles, stealing, loop counts and streams.
#include "platform/audio/SoundFile.h"
#include "platform/audio/System.h"
#include "tests/platform/audio/TestSounds.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
using namespace platform::audio;
using testsounds::Kind;
using Clock = std::chrono::steady_clock;

// Level of the middle half (an MP3 starts and ends with the codec's delay and padding).
double Rms(const std::vector<int16_t>& samples)
{
    double sum = 0.0;
    const size_t begin = samples.size() / 4, end = samples.size() - samples.size() / 4;
    for (size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - begin));
}

TEST(SoundFileTest, DecodesEachFormat)
{
    testsounds::ScratchTree tree;
    struct Format
    {
        Kind kind;
        const char* name;
        int channels;
        double tolerance; // of the RMS level; MP3 is lossy
    };
    const int frames = 11025;
    for (const Format& f : {Format{Kind::Wav, "t.wav", 2, 0.01}, Format{Kind::Aiff, "t.aiff", 1, 0.01},
                            Format{Kind::Mp3, "t.mp3", 2, 0.05}})
    {
        SCOPED_TRACE(f.name);
        const std::string path = tree.Audio() + f.name;
        ASSERT_TRUE(testsounds::WriteTone(path, f.kind, f.channels, frames));
        SoundFile file;
        ASSERT_EQ(file.Open(path), Result::Ok);
        EXPECT_EQ(file.SampleRate(), testsounds::kRate);
        EXPECT_EQ(file.FileChannels(), f.channels);
        std::vector<int16_t> samples;
        ASSERT_EQ(file.ReadAll(&samples, false), Result::Ok);
        EXPECT_EQ(samples.size(), size_t(frames * f.channels));
        EXPECT_NEAR(Rms(samples), 8000 / std::sqrt(2.0), 8000 * f.tolerance);
        // The same file mixed down for placing in 3D: one channel, the same level.
        ASSERT_TRUE(file.Rewind());
        ASSERT_EQ(file.ReadAll(&samples, true), Result::Ok);
        EXPECT_EQ(samples.size(), size_t(frames));
        EXPECT_NEAR(Rms(samples), 8000 / std::sqrt(2.0), 8000 * f.tolerance);
    }
}

TEST(SoundFileTest, MixesDownAndRefusesWhatIsNoSound)
{
    testsounds::ScratchTree tree;
    const std::string stereo = tree.Audio() + "lr.wav";
    ASSERT_TRUE(testsounds::Write(stereo, Kind::Wav, 2, 100, [](int, int c) { return short(c == 0 ? 1000 : 3001); }));
    SoundFile file;
    ASSERT_EQ(file.Open(stereo), Result::Ok);
    std::vector<int16_t> mono;
    ASSERT_EQ(file.ReadAll(&mono, true), Result::Ok);
    EXPECT_EQ(mono, std::vector<int16_t>(100, 2000));

    // More channels than a pair: mixed down even where stereo would do.
    const std::string surround = tree.Audio() + "six.wav";
    ASSERT_TRUE(testsounds::Write(surround, Kind::Wav, 6, 10, [](int, int c) { return short(c * 100); }));
    ASSERT_EQ(file.Open(surround), Result::Ok);
    EXPECT_EQ(file.OutputChannels(false), 1);
    ASSERT_EQ(file.ReadAll(&mono, false), Result::Ok);
    EXPECT_EQ(mono, std::vector<int16_t>(10, 250));

    std::ofstream(tree.Audio() + "text.wav") << "not a sound at all, just words";
    EXPECT_EQ(file.Open(tree.Audio() + "missing.wav"), Result::FileNotFound);
    EXPECT_EQ(file.Open(tree.Audio()), Result::FileNotFound); // a folder
    EXPECT_EQ(file.Open(tree.Audio() + "text.wav"), Result::Format);
    EXPECT_EQ(file.Read(mono.data(), 10, true), 0);
}

// A header that gives the sound data more bytes than the file holds: the file opens and reads
// what it holds, as before, and says what is wrong. Opening a whole file after it says nothing.
TEST(SoundFileTest, AHeaderThatClaimsMoreThanTheFileHoldsIsDamage)
{
    testsounds::ScratchTree tree;
    const std::string aiff = tree.Audio() + "long.aiff";
    ASSERT_TRUE(testsounds::WriteTone(aiff, Kind::Aiff, 1, 256));
    std::string claiming;
    {
        std::ifstream in(aiff, std::ios::binary);
        claiming.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The AIFF's sound chunk, 8 bytes of offset and block size then 512 of samples, made to
    // claim 2^31 bytes more (big-endian).
    const size_t ssnd = claiming.find("SSND");
    ASSERT_NE(ssnd, std::string::npos);
    claiming[ssnd + 4] = char(0x80);
    const std::string whole = tree.Audio() + "whole.wav";
    ASSERT_TRUE(testsounds::WriteTone(whole, Kind::Wav, 1, 256));
    const struct
    {
        const char* name;
        std::string bytes; // "": the file at that name as written above
        size_t samples;
        std::string damage;
    } cases[] = {
        {"cut.wav", testsounds::WavClaiming(0x80000000u, 1024), 512,
         "its header gives 2147483648 data bytes, the file holds 1024"},
        {"long.aiff", claiming, 256, "its header gives 2147484168 data bytes, the file holds 520"},
        {"whole.wav", "", 256, ""},
        {"odd.wav", testsounds::WavClaiming(1001, 1000), 500, "its header gives 1001 data bytes, the file holds 1000"},
    };
    SoundFile file;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = tree.Audio() + c.name;
        if (!c.bytes.empty())
            std::ofstream(path, std::ios::binary) << c.bytes;
        ASSERT_EQ(file.Open(path), Result::Ok);
        EXPECT_EQ(file.Damage(), c.damage);
        std::vector<int16_t> samples;
        ASSERT_EQ(file.ReadAll(&samples, false), Result::Ok);
        EXPECT_EQ(samples.size(), c.samples);
    }
}

class AudioLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("ALSOFT_DRIVERS", "null", 0);
        ASSERT_EQ(SystemCreate(&system), Result::Ok);
    }

    void Init(int channels) { ASSERT_EQ(system->Init(channels, kInitNormal), Result::Ok); }

    Sound* Make(const std::string& name, Kind kind, int channels, int frames, Mode mode, bool stream = false)
    {
        const std::string path = tree.Audio() + name;
        EXPECT_TRUE(testsounds::WriteTone(path, kind, channels, frames));
        Sound* sound = nullptr;
        EXPECT_EQ(stream ? system->CreateStream(path, mode, &sound) : system->CreateSound(path, mode, &sound),
                  Result::Ok);
        return sound;
    }

    Channel Play(Sound* sound, bool paused)
    {
        Channel channel;
        EXPECT_EQ(system->PlaySound(kChannelFree, sound, paused, &channel), Result::Ok);
        return channel;
    }

    // Unpausing a playing channel changes nothing, so it tells whether the handle is live.
    bool Live(Channel channel) { return system->SetPaused(channel, false) == Result::Ok; }

    // Runs frames of 5 ms for at most the given time, until every channel has ended, and
    // notes when each ended (or -1), counted from start: the moment the channels began to
    // play, so a slow test thread cannot make a sound look shorter than it is. The mixer
    // works in periods of 1024 frames (23 ms) and catches up after it was held up, so a sound
    // can also end a period or more before its length has passed: bounds keep a margin of
    // about half a play.
    std::vector<double> RunFrames(const std::vector<Channel>& channels, double seconds,
                                  Clock::time_point start = Clock::now())
    {
        std::vector<double> ended(channels.size(), -1.0);
        for (double t = 0.0; t < seconds; t = std::chrono::duration<double>(Clock::now() - start).count())
        {
            EXPECT_EQ(system->Update(), Result::Ok);
            bool running = false;
            for (size_t i = 0; i < channels.size(); ++i)
            {
                if (ended[i] < 0.0 && !Live(channels[i]))
                    ended[i] = t;
                running = running || ended[i] < 0.0;
            }
            if (!running)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ended;
    }

    testsounds::ScratchTree tree;
    std::unique_ptr<System> system;
};

TEST_F(AudioLayerTest, StaleHandlesNeverReachANewerSound)
{
    Init(1);
    Sound* a = Make("a.wav", Kind::Wav, 2, 2205, kModeThreeD);
    Sound* b = Make("b.wav", Kind::Wav, 1, 4410, kModeThreeD);
    const Channel first = Play(a, true);
    ASSERT_EQ(system->Stop(first), Result::Ok);
    const Channel second = Play(b, true);
    EXPECT_EQ(first.id & 0xFF, second.id & 0xFF) << "one channel, so the slot is reused";
    EXPECT_NE(first, second);
    EXPECT_EQ(system->Stop(first), Result::InvalidHandle);
    EXPECT_EQ(system->SetVolume(first, 0.0f), Result::InvalidHandle);
    EXPECT_EQ(system->SetPaused(first, false), Result::InvalidHandle);
    const auto started = Clock::now();
    EXPECT_TRUE(Live(second));

    // A sound that ends by itself frees its channel in the next update.
    const std::vector<double> ended = RunFrames({second}, 2.0, started);
    EXPECT_GE(ended[0], 0.045);
    const Channel third = Play(a, false);
    EXPECT_FALSE(Live(second));
    // Releasing a sound ends its channels; the sound is gone for good.
    ASSERT_EQ(system->ReleaseSound(a), Result::Ok);
    EXPECT_FALSE(Live(third));
    Channel none;
    EXPECT_EQ(system->PlaySound(kChannelFree, a, false, &none), Result::InvalidHandle);
    EXPECT_FALSE(none);
}

TEST_F(AudioLayerTest, AReusedChannelPlaysItsWholeSound)
{
    // One channel, so every start reuses the channel of a sound that ended, was stopped or
    // was stolen; each start is a positional start (paused, loop count, unpause).
    Init(1);
    Sound* sound = Make("k.wav", Kind::Wav, 1, testsounds::kRate / 5, kModeThreeD | kModeLoopNormal);
    const auto start = [&] {
        const Channel channel = Play(sound, true);
        EXPECT_EQ(system->SetLoopCount(channel, 0), Result::Ok);
        EXPECT_EQ(system->SetPaused(channel, false), Result::Ok);
        return channel;
    };
    struct Ending
    {
        const char* name;
        std::function<void(Channel)> end;
    };
    const Ending endings[] = {
        {"ended",
         [&](Channel c) {
             ASSERT_GE(RunFrames({c}, 2.0)[0], 0.0);
         }},
        {"stopped",
         [&](Channel c) {
             ASSERT_EQ(system->Stop(c), Result::Ok);
         }},
        {"stolen",
         [](Channel) {
         }},
    };
    for (const Ending& ending : endings)
    {
        SCOPED_TRACE(ending.name);
        ending.end(start());
        const auto started = Clock::now();
        const Channel again = start();
        EXPECT_GE(RunFrames({again}, 2.0, started)[0], 0.1) << "the sound lasts 0.2 s";
    }
}

TEST_F(AudioLayerTest, StealsTheLeastImportantChannel)
{
    Init(3);
    Sound* s = Make("s.wav", Kind::Wav, 1, 4410, kModeThreeD);
    // Paused channels never end by themselves, so only stealing frees them here.
    const Channel song = Play(s, true);
    ASSERT_EQ(system->SetPriority(song, 0), Result::Ok);
    const Channel loud = Play(s, true);
    const Channel quiet = Play(s, true);
    ASSERT_EQ(system->SetVolume(quiet, 0.2f), Result::Ok);

    const Channel fourth = Play(s, true);
    EXPECT_FALSE(Live(quiet)) << "quietest among equal priority";
    ASSERT_EQ(system->SetPriority(loud, 200), Result::Ok);
    const Channel fifth = Play(s, true);
    EXPECT_FALSE(Live(loud)) << "lowest priority goes first";
    const Channel sixth = Play(s, true);
    EXPECT_FALSE(Live(fourth)) << "oldest among equals";
    EXPECT_TRUE(Live(song));
    EXPECT_TRUE(Live(fifth));

    // Nothing less important than a new channel is left: no channel.
    ASSERT_EQ(system->SetPriority(fifth, 10), Result::Ok);
    ASSERT_EQ(system->SetPriority(sixth, 10), Result::Ok);
    Channel none;
    EXPECT_EQ(system->PlaySound(kChannelFree, s, false, &none), Result::ChannelAlloc);
    EXPECT_FALSE(none);
    EXPECT_TRUE(Live(song));
}

TEST_F(AudioLayerTest, LoopCountsRepeatLoopingSoundsOnly)
{
    Init(8);
    Sound* looping = Make("l.wav", Kind::Wav, 1, 8820, kModeThreeD | kModeLoopNormal);
    Sound* once = Make("o.wav", Kind::Wav, 1, 8820, kModeThreeD);
    std::vector<Channel> channels;
    for (auto [sound, count] : {std::pair{looping, 0}, {looping, 2}, {once, 3}, {looping, -1}})
    {
        const Channel channel = Play(sound, true);
        ASSERT_EQ(system->SetLoopCount(channel, count), Result::Ok);
        channels.push_back(channel);
    }
    const auto started = Clock::now();
    for (Channel channel : channels)
        ASSERT_EQ(system->SetPaused(channel, false), Result::Ok);

    const Channel endless = channels.back();
    channels.pop_back();
    const std::vector<double> ended = RunFrames(channels, 3.0, started);
    const double played = 0.15; // one play of 0.2 s, less the margin for the mixer's timing
    EXPECT_GE(ended[0], played);
    EXPECT_GE(ended[1], 3 * played) << "a count of 2 plays three times";
    EXPECT_GT(ended[1], ended[0] + 1.5 * played);
    EXPECT_GE(ended[2], played);
    EXPECT_GT(ended[1], ended[2] + 1.5 * played) << "a sound made without looping plays once";
    EXPECT_TRUE(Live(endless));
}

TEST_F(AudioLayerTest, StreamsRefillLoopAndRestart)
{
    Init(4);
    // Longer than the queued chunks, so it only reaches its end through refills.
    Sound* longStream = Make("long.aiff", Kind::Aiff, 2, testsounds::kRate, kModeDefault, true);
    Sound* looping = Make("loop.mp3", Kind::Mp3, 2, testsounds::kRate / 5, kModeLoopNormal, true);
    const auto started = Clock::now();
    const Channel once = Play(longStream, false);
    const Channel loop = Play(looping, false);
    EXPECT_EQ(system->Set3DAttributes(loop, nullptr, nullptr), Result::Needs3D);

    const std::vector<double> ended = RunFrames({once}, 4.0, started);
    EXPECT_GE(ended[0], 0.9) << "one second, about 0.74 s of it queued at the start";
    EXPECT_TRUE(Live(loop)) << "five times its length and still looping";
    // A stream plays on one channel at a time: playing it again ends the running channel.
    const Channel again = Play(looping, false);
    EXPECT_FALSE(Live(loop));
    EXPECT_TRUE(Live(again));
}

TEST_F(AudioLayerTest, AFrameLongerThanTheQueueEndsNothing)
{
    // One update after a frame in which the mixer played out everything queued: the stream
    // and the counted loop go on with the rest of their sound instead of ending.
    Init(4);
    Sound* stream = Make("music.wav", Kind::Wav, 2, 3 * testsounds::kRate, kModeLoopNormal, true);
    Sound* counted = Make("knock.wav", Kind::Wav, 1, testsounds::kRate / 10, kModeThreeD | kModeLoopNormal);
    const Channel music = Play(stream, false);
    const Channel repeated = Play(counted, true);
    ASSERT_EQ(system->SetLoopCount(repeated, 5), Result::Ok);
    ASSERT_EQ(system->SetPaused(repeated, false), Result::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    const auto resumed = Clock::now();
    ASSERT_EQ(system->Update(), Result::Ok);
    EXPECT_TRUE(Live(music));
    EXPECT_TRUE(Live(repeated)) << "six plays, at most two of them queued before the long frame";
    const std::vector<double> ended = RunFrames({repeated}, 2.0, resumed);
    EXPECT_GE(ended[0], 0.25) << "the remaining four plays are heard, not skipped";
    EXPECT_TRUE(Live(music));
}

// A sound or stream of a damaged file is made and plays what the file holds; the damage goes
// with it to the code above, which names the file.
TEST_F(AudioLayerTest, ADamagedFileIsMadeAndCarriesItsDamage)
{
    Init(2);
    const std::string path = tree.Audio() + "cut.wav";
    std::ofstream(path, std::ios::binary) << testsounds::WavClaiming(0x80000000u, 1024);
    Sound* whole = Make("whole.wav", Kind::Wav, 1, 512, kModeThreeD);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->damage, "");
    for (const bool stream : {false, true})
    {
        SCOPED_TRACE(stream ? "stream" : "sound");
        Sound* sound = nullptr;
        ASSERT_EQ(stream ? system->CreateStream(path, kModeDefault, &sound)
                         : system->CreateSound(path, kModeThreeD, &sound),
                  Result::Ok);
        EXPECT_EQ(sound->damage, "its header gives 2147483648 data bytes, the file holds 1024");
        const Channel channel = Play(sound, false);
        EXPECT_GE(RunFrames({channel}, 2.0)[0], 0.0) << "its 11 ms played and ended";
    }
}

TEST_F(AudioLayerTest, RefusesWhatItCannotDo)
{
    Sound* sound = nullptr;
    Channel channel;
    EXPECT_EQ(system->CreateSound(tree.Audio() + "x.wav", kModeThreeD, &sound), Result::Uninitialized);
    EXPECT_EQ(system->Update(), Result::Uninitialized);
    Init(2);
    EXPECT_EQ(system->Init(2, kInitNormal), Result::Initialized);
    EXPECT_EQ(system->CreateSound(tree.Audio() + "x.wav", kModeThreeD, &sound), Result::FileNotFound);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(system->PlaySound(kChannelFree, nullptr, false, &channel), Result::InvalidHandle);
    EXPECT_EQ(system->Set3DSettings(1.0f, 0.0f, 1.0f), Result::InvalidParam);

    const Vector origin, forward{0, 0, 1}, zero, upAlongForward{0, 0, 2}, leaning{0, 1, 1};
    EXPECT_EQ(system->Set3DListenerAttributes(1, &origin, nullptr, &forward, &leaning), Result::InvalidParam);
    EXPECT_EQ(system->Set3DListenerAttributes(0, &origin, nullptr, &zero, &leaning), Result::InvalidVector);
    EXPECT_EQ(system->Set3DListenerAttributes(0, &origin, nullptr, &forward, &upAlongForward), Result::InvalidVector);
    EXPECT_EQ(system->Set3DListenerAttributes(0, &origin, nullptr, &forward, &leaning), Result::Ok);

    // A direction that cannot be used still moves the listener (z is mirrored for OpenAL).
    const Vector moved{5, 6, 7};
    EXPECT_EQ(system->Set3DListenerAttributes(0, &moved, nullptr, &forward, &upAlongForward), Result::InvalidVector);
    ALfloat x = 0, y = 0, z = 0;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(std::vector<float>({x, y, z}), std::vector<float>({5, 6, -7}));
}
} // namespace
