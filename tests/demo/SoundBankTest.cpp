// The sound bank loading its twelve files from "../audio/": the calls it makes, against a
// recording sound system, and real files on OpenAL Soft's null device.
#include "demo/SoundBank.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "demo/MusicTracks.h"
#include "tests/platform/audio/RecordingSystem.h"
#include "tests/platform/audio/TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
// Collects the twelve fields so tests can count null pointers and distinct sounds.
std::vector<SoundBank::Sound*> Sounds(const SoundBank& bank)
{
    return {bank.thunder,          bank.ocean, bank.ghostShip, bank.firstMusicTrack,
            bank.secondMusicTrack, bank.fire,  bank.water,     bank.deepEvilLaugh,
            bank.explosion,        bank.knock, bank.burning,   bank.pixieLaugh};
}

class SoundBankTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already set in the environment; otherwise OpenAL Soft
        // runs on its null device.
        setenv("ALSOFT_DRIVERS", "null", 0);
        // Each log message becomes one entry, so tests can count reports.
        CoreLog::SetSink([this](const char* text, size_t length) { log.emplace_back(text, length); });
        testsounds::WriteShowSounds(tree.Audio());
    }
    void TearDown() override
    {
        // Constructing a bank leaves CoreAudio::Instance set, which LoadsAllTwelve checks.
        // Deleting and clearing it here lets the next test start without one.
        delete CoreAudio::Instance;
        CoreAudio::Instance = nullptr;
        CoreLog::SetSink(nullptr);
    }

    testsounds::ScratchTree tree;
    std::vector<std::string> log;
};

TEST_F(SoundBankTest, LoadsAllTwelve)
{
    SoundBank bank;
    EXPECT_EQ(bank.audio, CoreAudio::Instance);
    ASSERT_NE(bank.audio, nullptr);
    bank.Load();
    const auto sounds = Sounds(bank);
    // A set of size 12 shows that all twelve pointers differ.
    EXPECT_EQ(std::set<SoundBank::Sound*>(sounds.begin(), sounds.end()).size(), 12u);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), nullptr), 0);
    EXPECT_TRUE(log.empty());
    bank.Release();
    const auto released = Sounds(bank);
    // Release leaves every field null.
    EXPECT_EQ(std::count(released.begin(), released.end(), nullptr), 12);
}

TEST_F(SoundBankTest, OneMissingFileFailsTheLoadAfterTryingAll)
{
    std::remove((tree.Audio() + "water.wav").c_str());
    SoundBank bank;
    try
    {
        bank.Load();
        FAIL() << "no exception";
    }
    catch (const CoreFileNotFoundExc& e)
    {
        // The message names only the file that failed to load.
        EXPECT_STREQ(e.what(), "Error loading audio files! Not loaded: ../audio/water.wav");
    }
    EXPECT_EQ(bank.water, nullptr);
    // pixieLaugh is loaded last, so a non-null value shows the load did not stop at water.wav.
    EXPECT_NE(bank.pixieLaugh, nullptr) << "loading went on after the missing file";
    const auto sounds = Sounds(bank);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), nullptr), 1);
    ASSERT_EQ(log.size(), 1u);
    // The message is compared from "Error creating" onward, so any prefix the log adds is ignored.
    EXPECT_EQ(log[0].substr(log[0].find("Error creating")), "Error creating sound: ../audio/water.wav\n");

    // Releasing a half-loaded bank releases what exists and reports nothing.
    bank.Release();
    EXPECT_EQ(log.size(), 1u);
}
TEST(SoundBankCallsTest, EachSoundHasItsFileAndModeAndReleasesInOrder)
{
    std::vector<std::string> calls;
    // The factory hands CoreAudio a RecordingSystem, which appends each call it receives to calls
    // as text.
    CoreAudio::Instance = new CoreAudio([&calls](std::unique_ptr<platform::audio::System>* out) {
        *out = std::make_unique<RecordingSystem>(&calls);
        return platform::audio::Result::Ok;
    });
    // Modes appear as the decimal value of their flags: 3D alone for one-shot sounds, 3D plus loop
    // for looping ones, and loop alone for streams.
    const std::string once = std::to_string(platform::audio::kModeThreeD),
                      looping = std::to_string(platform::audio::kModeThreeD | platform::audio::kModeLoopNormal),
                      stream = std::to_string(platform::audio::kModeLoopNormal);
    const std::string first = std::string("../audio/") + MusicTracks::kFirst,
                      second = std::string("../audio/") + MusicTracks::kSecond;
    struct Entry
    {
        // A pointer to member, so the same entry can read its field from any bank.
        SoundBank::Sound* SoundBank::*field;
        const char* call;
        std::string path;
        std::string mode;
    };
    // In loading order.
    const Entry entries[] = {
        {&SoundBank::thunder, "createSound", "../audio/thunder.wav", once},
        {&SoundBank::ocean, "createStream", "../audio/ocean.aiff", stream},
        {&SoundBank::ghostShip, "createSound", "../audio/ghostship.wav", looping},
        {&SoundBank::firstMusicTrack, "createStream", first, stream},
        {&SoundBank::secondMusicTrack, "createStream", second, stream},
        {&SoundBank::fire, "createSound", "../audio/fire.wav", looping},
        {&SoundBank::water, "createSound", "../audio/water.wav", looping},
        {&SoundBank::deepEvilLaugh, "createSound", "../audio/DeepEvilLaugh.wav", once},
        {&SoundBank::knock, "createSound", "../audio/knock.wav", once},
        {&SoundBank::explosion, "createSound", "../audio/explosion_2.wav", once},
        {&SoundBank::burning, "createSound", "../audio/burning.wav", once},
        {&SoundBank::pixieLaugh, "createSound", "../audio/pixielaugh.wav", once},
    };
    std::vector<std::string> created, released;
    for (const Entry& e : entries)
    {
        created.push_back(e.call + (" " + e.path) + " " + e.mode);
        released.push_back("releaseSound " + e.path);
    }

    // Each field holds the sound of its own file.
    calls.clear();
    SoundBank bank;
    bank.Load();
    EXPECT_EQ(calls, created);
    for (size_t i = 0; i < std::size(entries); ++i)
    {
        // Releasing one field at a time and checking the last call's path shows which file each
        // field holds.
        bank.audio->ReleaseSound(bank.*entries[i].field);
        EXPECT_EQ(calls.back(), released[i]);
    }

    // Release goes through the sounds in loading order.
    SoundBank again;
    again.Load();
    // Clearing after Load leaves only Release's calls to compare.
    calls.clear();
    again.Release();
    EXPECT_EQ(calls, released);

    // A plain TEST has no fixture TearDown, so the instance is deleted here.
    delete CoreAudio::Instance;
    CoreAudio::Instance = nullptr;
}
} // namespace
