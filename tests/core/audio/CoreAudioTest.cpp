// CoreAudio's bookkeeping against a recording sound system: which calls each command makes,
// which channels stay reachable, and what reaches the log.
#include "core/audio/CoreAudio.h"
#include "core/CoreLog.h"
#include "core/math/CoreMath.h"
#include "tests/platform/audio/RecordingSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using platform::audio::Result;

class CoreAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) { log.emplace_back(text, length); });
    }
    void TearDown() override { CoreLog::SetSink(nullptr); }

    // A CoreAudio over a recording system; the set-up calls are dropped from the record.
    std::unique_ptr<CoreAudio> MakeAudio(std::map<std::string, Result> failing = {},
                                         std::map<std::string, std::string> damaged = {})
    {
        auto audio =
            std::make_unique<CoreAudio>([this, failing, damaged](std::unique_ptr<platform::audio::System>* out) {
                auto system = std::make_unique<RecordingSystem>(&calls);
                system->failing = failing;
                system->damaged = damaged;
                *out = std::move(system);
                return Result::Ok;
            });
        calls.clear();
        return audio;
    }

    std::vector<std::string> calls;
    std::vector<std::string> log;
};

enum class Op
{
    Song,     // PlayPauseSong(s, 0.5, false)
    Pause,    // PlayPauseSong(s, 0.5, true)
    Endless,  // Play3DSound(s, (1, 2, 3), 0.8, -1)
    Once,     // Play3DSound(s, (1, 2, 3), 0.8, 0)
    Volume,   // SetSongVolume(s, 0.25)
    Stop,     // StopSong(s)
    Recreate, // ReleaseSound(s), then the same file again (the fake hands back the same address)
};

struct Case
{
    const char* name;
    bool looping; // the sound was created looping
    std::vector<Op> ops;
    std::vector<std::string> calls;
    size_t remembered;
};

const std::string kStart1 = "playSound -1 paused";
const std::vector<std::string> kSongStart1 = {kStart1, "setLoopCount #1 -1", "setPriority #1 0", "setVolume #1 0.5",
                                              "setPaused #1 false"};
const std::vector<std::string> kEndless1 = {
    kStart1,  "set3DAttributes #1 (1 2 3) null", "setVolume #1 0.8", "setLoopCount #1 -1", "setPaused #1 false",
    "getMode"};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Case kCases[] = {
    {"pause of a song never started does nothing", true, {Op::Pause, Op::Volume, Op::Stop}, {}, 0},
    {"second play only resumes", true, {Op::Song, Op::Song}, Join({kSongStart1, {"setPaused #1 false"}}), 1},
    {"pause then play resumes without the volume",
     true,
     {Op::Song, Op::Pause, Op::Song},
     Join({kSongStart1, {"setPaused #1 true", "setPaused #1 false"}}),
     1},
    {"stop then play starts afresh",
     true,
     {Op::Song, Op::Stop, Op::Song},
     Join({kSongStart1,
           {"stop #1", kStart1, "setLoopCount #2 -1", "setPriority #2 0", "setVolume #2 0.5", "setPaused #2 false"}}),
     1},
    {"positional sound played once is not remembered",
     true,
     {Op::Once, Op::Volume, Op::Stop},
     {kStart1, "set3DAttributes #1 (1 2 3) null", "setVolume #1 0.8", "setLoopCount #1 0", "setPaused #1 false",
      "getMode"},
     0},
    {"endless positional sound fades and stops like a song",
     true,
     {Op::Endless, Op::Volume, Op::Stop},
     Join({kEndless1, {"setVolume #1 0.25", "stop #1"}}),
     0},
    {"endless play of a sound made without looping is not remembered", false, {Op::Endless, Op::Stop}, kEndless1, 0},
    {"every endless start stays reachable",
     true,
     {Op::Endless, Op::Endless, Op::Volume, Op::Stop},
     Join({kEndless1,
           {"playSound -1 paused", "set3DAttributes #2 (1 2 3) null", "setVolume #2 0.8", "setLoopCount #2 -1",
            "setPaused #2 false", "getMode", "setVolume #1 0.25", "setVolume #2 0.25", "stop #1", "stop #2"}}),
     0},
    {"a released sound's channel is forgotten",
     true,
     {Op::Song, Op::Recreate, Op::Song},
     Join({kSongStart1,
           {"releaseSound a.wav", "createSound a.wav 18", kStart1, "setLoopCount #2 -1", "setPriority #2 0",
            "setVolume #2 0.5", "setPaused #2 false"}}),
     1},
};

TEST_F(CoreAudioTest, RememberedChannels)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        auto audio = MakeAudio();
        CoreAudio::Sound* sound = audio->CreateSound("a.wav", 1, 0, c.looping);
        ASSERT_NE(sound, nullptr);
        calls.clear();
        const Vec3 place(1, 2, 3);
        for (Op op : c.ops)
        {
            switch (op)
            {
            case Op::Song: audio->PlayPauseSong(sound, 0.5f, false); break;
            case Op::Pause: audio->PlayPauseSong(sound, 0.5f, true); break;
            case Op::Endless: audio->Play3DSound(sound, &place, 0.8f, -1); break;
            case Op::Once: audio->Play3DSound(sound, &place, 0.8f, 0); break;
            case Op::Volume: audio->SetSongVolume(sound, 0.25f); break;
            case Op::Stop: audio->StopSong(sound); break;
            case Op::Recreate:
            {
                audio->ReleaseSound(sound);
                CoreAudio::Sound* again = audio->CreateSound("a.wav", 1, 0, c.looping);
                ASSERT_EQ(again, sound) << "the fake reuses a freed sound";
                break;
            }
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(audio->RememberedChannels(sound).size(), c.remembered);
        EXPECT_TRUE(log.empty());
        log.clear();
    }
}

TEST_F(CoreAudioTest, FailuresAreLoggedAndPlayingGoesOn)
{
    // A failing step is reported with its context and the following steps still run.
    auto audio = MakeAudio({{"setVolume", Result::InvalidParam}});
    CoreAudio::Sound* sound = audio->CreateSound("a.wav", 1, 0, true);
    calls.clear();
    const Vec3 place(1, 2, 3);
    audio->Play3DSound(sound, &place, 0.8f, -1);
    EXPECT_EQ(calls, kEndless1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Core Information: FMOD error! 9 An argument is out of range or missing. "
                      "CoreAudio::Play3DSound 3\n");
    // The song volume's result is not examined.
    log.clear();
    audio->SetSongVolume(sound, 0.1f);
    EXPECT_TRUE(log.empty());

    // Without a channel nothing further is called and nothing is remembered.
    audio = MakeAudio({{"playSound", Result::ChannelAlloc}});
    sound = audio->CreateSound("b.wav", 1, 0, true);
    calls.clear();
    log.clear();
    audio->Play3DSound(sound, &place, 1.0f, -1);
    audio->PlayPauseSong(sound, 1.0f, false);
    EXPECT_EQ(calls, (std::vector<std::string>{kStart1, kStart1}));
    EXPECT_TRUE(audio->RememberedChannels(sound).empty());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "Core Information: FMOD error! 2 No channel could be found or stolen for the sound. "
                      "CoreAudio::PlayPauseSong 1\n");
}

TEST_F(CoreAudioTest, CreationFailureReturnsNullWithItsPath)
{
    auto audio = MakeAudio({{"createStream", Result::FileNotFound}});
    EXPECT_EQ(audio->CreateStream("../audio/ocean.aiff"), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "Core Information: FMOD error! 4 The file was not found. Error creating sound: ../audio/ocean.aiff\n");
    // Never created, so not released.
    calls.clear();
    audio->ReleaseSound(nullptr);
    EXPECT_TRUE(calls.empty());
    // Streams loop and are not 3D; looping sounds are 3D and loop.
    EXPECT_NE(audio->CreateSound("c.wav", 1, 0, true), nullptr);
    EXPECT_EQ(calls.back(),
              "createSound c.wav " + std::to_string(platform::audio::kModeThreeD | platform::audio::kModeLoopNormal));
}

TEST_F(CoreAudioTest, AFolderInPlaceOfASoundFileIsNamedAsOne)
{
    // "Not found" is the sound layer's word for anything but a regular file: the message says
    // what is there instead.
    const std::string folder = ::testing::TempDir() + "vesk_sound_folder.wav";
    std::filesystem::create_directories(folder);
    auto audio = MakeAudio({{"createSound", Result::FileNotFound}});
    EXPECT_EQ(audio->CreateSound(folder, 1, 0, false), nullptr);
    std::filesystem::remove(folder);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Core Information: FMOD error! 4 The file was not found. Error creating sound: " + folder +
                          " (it is a directory)\n");
}

// A sound or stream whose file is damaged is kept and plays as the layer made it; one line
// names the file and says what is wrong. A whole file gets no line.
TEST_F(CoreAudioTest, ADamagedSoundFileIsPlayedAndNamed)
{
    const std::string damage = "its header gives 2147483648 data bytes, the file holds 1024";
    auto audio = MakeAudio({}, {{"../audio/water.wav", damage}, {"../audio/music.wav", damage}});
    CoreAudio::Sound* sound = audio->CreateSound("../audio/water.wav", 1, 0, true);
    CoreAudio::Sound* stream = audio->CreateStream("../audio/music.wav");
    EXPECT_NE(audio->CreateSound("../audio/fire.wav", 1, 0, true), nullptr);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Core Information: Sound ../audio/water.wav is damaged, played as read: " + damage + "\n",
                       "Core Information: Sound ../audio/music.wav is damaged, played as read: " + damage + "\n"}));
    calls.clear();
    const Vec3 place(1, 2, 3);
    audio->Play3DSound(sound, &place, 0.8f, -1);
    EXPECT_EQ(calls, kEndless1);
    EXPECT_EQ(audio->RememberedChannels(sound).size(), 1u);
}

TEST_F(CoreAudioTest, SetUpAndListener)
{
    // The set-up calls, and the listener handed on as given once per frame.
    std::vector<std::string> setUp;
    {
        RecordingSystem* recording = nullptr;
        CoreAudio audio([&setUp, &recording](std::unique_ptr<platform::audio::System>* out) {
            auto system = std::make_unique<RecordingSystem>(&setUp);
            recording = system.get();
            *out = std::move(system);
            return Result::Ok;
        });
        ASSERT_NE(recording, nullptr);
        EXPECT_EQ(setUp, (std::vector<std::string>{"init 64 0", "set3DSettings 1 3000 1"}));
        setUp.clear();
        // A camera looking down at 45 degrees: the listener's up is the camera's up axis,
        // perpendicular to forward, not the world-up it was given.
        CoreCamera camera;
        camera.LookAt(Vec3(1, 2, 3), Vec3(1, 1, 4), Vec3(0, 1, 0));
        audio.Update(camera);
        ASSERT_EQ(setUp.size(), 2u);
        EXPECT_EQ(setUp[0], "listener 0 (1 2 3) null (0 -0.707107 0.707107) (0 0.707107 0.707107)");
        EXPECT_EQ(setUp[1], "update");
        setUp.clear();
        // Looking straight along the world-up still gives an up perpendicular to forward.
        camera.LookAt(Vec3(1, 2, 3), Vec3(1, 5, 3), Vec3(0, 1, 0));
        audio.Update(camera);
        ASSERT_EQ(setUp.size(), 2u);
        EXPECT_EQ(setUp[0].substr(0, 31), "listener 0 (1 2 3) null (0 1 0)");
        EXPECT_NEAR(camera.Up.y, 0.0f, 1e-6f);
        EXPECT_NEAR(Vec3Length(&camera.Up), 1.0f, 1e-6f);
        // What matters is the up the listener was handed: unit length, perpendicular to the
        // forward it was handed, and the camera's own up.
        const platform::audio::Vector& up = recording->listenerUp;
        const platform::audio::Vector& forward = recording->listenerForward;
        EXPECT_NEAR(forward.y, 1.0f, 1e-6f);
        EXPECT_NEAR(std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z), 1.0f, 1e-5f);
        EXPECT_NEAR(up.x * forward.x + up.y * forward.y + up.z * forward.z, 0.0f, 1e-5f);
        EXPECT_NEAR(up.x, camera.Up.x, 1e-6f);
        EXPECT_NEAR(up.y, camera.Up.y, 1e-6f);
        EXPECT_NEAR(up.z, camera.Up.z, 1e-6f);
        setUp.clear();
    }
    EXPECT_EQ(setUp, (std::vector<std::string>{"release"})); // the destructor frees the system
    EXPECT_TRUE(log.empty());

    // A system that cannot be created: one entry, and every later command is skipped.
    {
        CoreAudio audio([](std::unique_ptr<platform::audio::System>*) { return Result::Memory; });
        EXPECT_EQ(audio.CreateSound("a.wav", 1, 0, false), nullptr);
        audio.Play3DSound(nullptr, nullptr, 1.0f, 0);
        audio.PlayPauseSong(nullptr, 1.0f, false);
        audio.Update(CoreCamera());
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Core Information: FMOD error! 11 Out of memory or audio resources. System_Create\n");

    // A listener that fails every frame is logged when it starts failing, not every frame.
    log.clear();
    {
        RecordingSystem* recording = nullptr;
        std::vector<std::string> calls;
        CoreAudio audio([&](std::unique_ptr<platform::audio::System>* out) {
            auto system = std::make_unique<RecordingSystem>(&calls);
            recording = system.get();
            *out = std::move(system);
            return Result::Ok;
        });
        recording->failing["listener"] = Result::InvalidVector;
        for (int frame = 0; frame < 3; ++frame)
            audio.Update(CoreCamera());
        EXPECT_EQ(log.size(), 1u);
        recording->failing.clear();
        audio.Update(CoreCamera());
        recording->failing["listener"] = Result::InvalidVector;
        audio.Update(CoreCamera());
        EXPECT_EQ(log.size(), 2u) << "a failure that returns after a good frame is logged again";
    }

    // A standard exception while setting up is logged; the object still exists.
    log.clear();
    CoreAudio audio([](std::unique_ptr<platform::audio::System>*) -> Result { throw std::runtime_error("boom"); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Core Information: Sound error: boom\n");
}
} // namespace
