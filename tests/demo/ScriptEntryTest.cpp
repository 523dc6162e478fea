/*
 * Unit tests of timeline entries, run by hand through Step or through a Script. The tests cover
 * the shared ramp fraction, exposure ramps and a chained flash, and audio commands logged by the
 * fake show's RecordingAudio. They also cover overlay images with fades, light ramps, volume show,
 * fade and turn, and the render and animate switches. Most checks pin exact values at chosen
 * times: mid-ramp, at the end and past it. Entries that ramp from a current value are shown to
 * capture it at their first Execute, not at construction.
 */
#include "core/CoreLog.h"
#include "core/math/CoreMath.h"
#include "demo/Script.h"
#include "demo/ScriptEntryActivatableModelAnimate.h"
#include "demo/ScriptEntryActivatableModelRender.h"
#include "demo/ScriptEntryAudio.h"
#include "demo/ScriptEntryHDRExposure.h"
#include "demo/ScriptEntryLight.h"
#include "demo/ScriptEntryTextureBlend.h"
#include "demo/ScriptEntryVolume.h"
#include "tests/demo/ShowFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Once t reaches the duration, the fraction is clamped to exactly 1. A zero or negative duration
// gives 1 and completion at once, with no division by zero.
TEST(ScriptRampTest, FractionReachesOneExactlyAndTreatsNoDurationAsInstant)
{
    struct Case
    {
        float t, duration, fraction;
        bool complete;
    } cases[] = {
        {0.0f, 4.0f, 0.0f, false}, {1.0f, 4.0f, 0.25f, false}, {4.0f, 4.0f, 1.0f, true},
        {4.5f, 4.0f, 1.0f, true},  {0.0f, 0.0f, 1.0f, true},   {0.3f, -2.0f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        // Preset to the opposite of the expected value, so a Fraction call that never writes the
        // flag fails the test.
        bool complete = !c.complete;
        EXPECT_EQ(ScriptRamp<float>::Fraction(c.t, c.duration, &complete), c.fraction) << c.t << " / " << c.duration;
        EXPECT_EQ(complete, c.complete) << c.t << " / " << c.duration;
    }
}

// Runs entry once; true when it finished in that call.
bool Step(ScriptEntry& entry, float t, float dt = 1.0f / 64.0f)
{
    entry.Execute(t, dt);
    return entry.IsFinished();
}

TEST(ScriptEntryHDRExposureTest, RampsFromTheExposureFoundAtTheFirstCall)
{
    float exposure = 0.8f;
    bool brightPass = false;
    const ExposureControls controls{&exposure, &brightPass};

    // Starting from 0.2 at the first call, the target is 1 over 2 s. At 1 s the fraction is 0.5,
    // giving 0.2 + 0.8 * 0.5 = 0.6. At 1.5 s the value is 0.8 even though exposure was set to 5.
    // At 2.25 s the fraction is clamped to 1 and the entry finishes.
    ScriptEntryHDRExposure ramp(0.0f, controls, 1.0f, 2.0f);
    exposure = 0.2f; // changed after construction: the ramp starts here
    EXPECT_FALSE(Step(ramp, 1.0f));
    EXPECT_FLOAT_EQ(exposure, 0.6f);
    exposure = 5.0f; // captured once, never again
    EXPECT_FALSE(Step(ramp, 1.5f));
    EXPECT_FLOAT_EQ(exposure, 0.8f);
    EXPECT_TRUE(Step(ramp, 2.25f));
    EXPECT_EQ(exposure, 1.0f);
    EXPECT_FALSE(brightPass);

    for (float duration : {0.0f, -1.0f}) // instant, and nothing captured that a later call uses
    {
        ScriptEntryHDRExposure instant(0.0f, controls, 3.0f, duration);
        EXPECT_TRUE(Step(instant, 0.0f));
        EXPECT_EQ(exposure, 3.0f);
    }

    // This is the bright-pass switch overload. It finishes at once and leaves the exposure at the
    // 3 written above.
    ScriptEntryHDRExposure brightOn(0.0f, controls, true);
    EXPECT_TRUE(Step(brightOn, 0.0f));
    EXPECT_TRUE(brightPass);
    EXPECT_EQ(exposure, 3.0f);
}

TEST(ScriptEntryHDRExposureTest, FlashChainsFromWhereTheFirstRampLeftOff)
{
    // A flash: up to 100 over 0.1 s from 52, back to 0.08 over 0.2 s from 52.1, at dt 1/64.
    float exposure = 0.08f;
    bool brightPass = false;
    Script script;
    script.AddEntry(new ScriptEntryHDRExposure(52.0f, {&exposure, &brightPass}, 100.0f, 0.1f));
    script.AddEntry(new ScriptEntryHDRExposure(52.1f, {&exposure, &brightPass}, 0.08f, 0.2f));
    const float dt = 1.0f / 64.0f;
    // The clock stops one step short of 52, so the next Update lands exactly on 52.0. Because 1/64
    // is a power of two, sums such as 52.0625 are exact in float and can be compared with ==.
    script.Update(52.0f - dt);
    struct Expected
    {
        float clock, exposure;
    } expected[] = {
        {52.0f, 0.08f}, {52.0625f, 62.53f}, {52.109375f, 95.315f}, {52.203125f, 48.478f}, {52.3125f, 0.08f}};
    size_t next = 0;
    // Finished entries leave the script, so the loop runs until both ramps are done.
    while (script.GetEntryCount() > 0)
    {
        script.Update(dt);
        if (next < std::size(expected) && script.GetClock() == expected[next].clock)
        {
            EXPECT_NEAR(exposure, expected[next].exposure, 1e-5f * expected[next].exposure) << script.GetClock();
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(expected));
    EXPECT_EQ(script.GetClock(), 52.3125f);
}

class ScriptEntryAudioTest : public ::testing::Test
{
protected:
    // Drains calls, so each check sees only the calls made since the previous Log.
    std::vector<std::string> Log()
    {
        std::vector<std::string> lines;
        for (const auto& call : m_show.audio->calls)
            lines.push_back(RecordingAudio::Text(call));
        m_show.audio->calls.clear();
        return lines;
    }
    using Lines = std::vector<std::string>;

    FakeShow m_show;
    SoundBank& m_bank = *m_show.sounds;
};

TEST_F(ScriptEntryAudioTest, SongRampsAreLinearAndUnclamped)
{
    // The first call starts the song at volume 0. Each whole second then sets 0.3 * t / 5, for
    // example 0.06 at 1 s, and the call at 5 s ends on 0.3.
    ScriptEntryAudio play(0.0f, m_bank.ocean, ScriptAudioPlay, 5.0f, 0.3f);
    for (int t = 0; t <= 4; ++t)
        EXPECT_FALSE(Step(play, float(t)));
    EXPECT_TRUE(Step(play, 5.0f));
    EXPECT_EQ(Log(), (Lines{"PlayPauseSong ocean 0", "SetSongVolume ocean 0.06", "SetSongVolume ocean 0.12",
                            "SetSongVolume ocean 0.18", "SetSongVolume ocean 0.24", "SetSongVolume ocean 0.3"}));

    // Past the duration the last volume overshoots: the timeline's numbers are kept as they are.
    ScriptEntryAudio late(0.0f, m_bank.firstMusicTrack, ScriptAudioPlay, 5.0f, 0.5f);
    // A first call already past the end is a single call carrying 0.5 * 5.1 / 5 = 0.51.
    EXPECT_TRUE(Step(late, 5.1f));
    ASSERT_EQ(m_show.audio->calls.size(), 1u);
    EXPECT_FLOAT_EQ(m_show.audio->calls[0].volume, 0.51f);
    Log();

    // The fade runs down from 0.3: 0.15 at 2.5 s. At 5.1 s it gives 0.3 * (1 - 1.02) = -0.006,
    // then StopSong.
    ScriptEntryAudio stop(0.0f, m_bank.ocean, ScriptAudioStop, 5.0f, 0.3f);
    EXPECT_FALSE(Step(stop, 2.5f));
    EXPECT_TRUE(Step(stop, 5.1f));
    const auto& calls = m_show.audio->calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FLOAT_EQ(calls[0].volume, 0.15f);
    EXPECT_FLOAT_EQ(calls[1].volume, 0.3f * (1.0f - 5.1f / 5.0f)); // below 0
    EXPECT_LT(calls[1].volume, 0.0f);
    EXPECT_EQ(calls[2].name, "StopSong");
    // The stop reached the song's channel; another song is still remembered.
    EXPECT_TRUE(m_show.audio->RememberedChannels(m_bank.ocean).empty());
    EXPECT_FALSE(m_show.audio->RememberedChannels(m_bank.firstMusicTrack).empty());
}

TEST_F(ScriptEntryAudioTest, CommandsByForm)
{
    const Vec3 at(1.0f, 2.0f, 3.0f);
    // A zero-length play goes straight to full volume. A stop sets volume 0, then stops. A pause
    // sets 0, then pauses, passing the full 0.6. A positional sound forwards its volume and loop
    // count unchanged and finishes in its first call, even at 0.3 s.
    struct Case
    {
        const char* what;
        std::function<ScriptEntryAudio*()> make;
        float t;
        Lines log;
    } cases[] = {
        {"play at once",
         [&] { return new ScriptEntryAudio(0, m_bank.fire, ScriptAudioPlay, 0.0f, 0.6f); },
         0.0f,
         {"PlayPauseSong fire 0.6"}},
        {"stop at once",
         [&] { return new ScriptEntryAudio(0, m_bank.fire, ScriptAudioStop, 0.0f, 0.6f); },
         0.0f,
         {"SetSongVolume fire 0", "StopSong fire"}},
        {"pause ends paused at full volume",
         [&] { return new ScriptEntryAudio(0, m_bank.fire, ScriptAudioPause, 2.0f, 0.6f); },
         2.0f,
         {"SetSongVolume fire 0", "PlayPauseSong fire 0.6 pause"}},
        {"positional",
         [&] { return new ScriptEntryAudio(0, m_bank.knock, &at, 16.0f, 0); },
         0.3f,
         {"Play3DSound knock (1 2 3) 16 0"}},
        {"positional endless",
         [&] { return new ScriptEntryAudio(0, m_bank.water, &at, 1.0f, -1); },
         0.0f,
         {"Play3DSound water (1 2 3) 1 -1"}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<ScriptEntryAudio> entry(c.make());
        EXPECT_TRUE(Step(*entry, c.t)) << c.what;
        EXPECT_EQ(Log(), c.log) << c.what;
    }
    // The endless positional sound is remembered: a song stop reaches it.
    EXPECT_FALSE(m_show.audio->RememberedChannels(m_bank.water).empty());
    ScriptEntryAudio stopWater(0, m_bank.water, ScriptAudioStop, 0.0f, 1.0f);
    EXPECT_TRUE(Step(stopWater, 0.0f));
    EXPECT_TRUE(m_show.audio->RememberedChannels(m_bank.water).empty());
}

TEST_F(ScriptEntryAudioTest, UnknownCommandAndSilentStopStillFinish)
{
    std::vector<std::string> info;
    // The sink captures the single info line the unknown command writes; it is reset right after,
    // so later tests log normally.
    CoreLog::SetSink([&](const char* text, size_t length) { info.emplace_back(text, length); });
    ScriptEntryAudio unknown(0.0f, m_bank.fire, static_cast<ScriptAudioCommand>(7), 1.0f, 1.0f);
    EXPECT_TRUE(Step(unknown, 0.0f));
    CoreLog::SetSink(nullptr);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_NE(info[0].find("Unknown Script Audio command! Command skipped."), std::string::npos);

    // A sound that was never started has no channel: the fade changes nothing, yet the entry
    // keeps its timing.
    ScriptEntryAudio stop(0.0f, m_bank.burning, ScriptAudioStop, 1.0f, 1.0f);
    EXPECT_FALSE(Step(stop, 0.5f));
    EXPECT_TRUE(Step(stop, 1.0f));
    EXPECT_TRUE(m_show.audio->RememberedChannels(m_bank.burning).empty());
}

TEST(ScriptEntryTextureBlendTest, DerivedTimesFollowTheLongerOfDurationAndFades)
{
    // The total is the larger of the duration and fadeIn + fadeOut, and the fade-out starts at
    // total - fadeOut. For example, duration 1 with fades 2 and 2 gives a total of 4 and a
    // fade-out start of 4 - 2 = 2.
    struct Case
    {
        float duration, fadeIn, fadeOut, total, fadeInEnd, fadeOutStart;
    } cases[] = {{7, 3, 3, 7, 3, 4}, {1, 0, 1, 1, 0, 0}, {6.5f, 0.2f, 3.0f, 6.5f, 0.2f, 3.5f}, {1, 2, 2, 4, 2, 2}};
    for (const Case& c : cases)
    {
        ScriptEntryTextureBlend e(0.0f, nullptr, nullptr, "a.png", c.duration, c.fadeIn, c.fadeOut);
        EXPECT_FLOAT_EQ(e.GetTotal(), c.total) << c.duration;
        EXPECT_FLOAT_EQ(e.GetFadeInEnd(), c.fadeInEnd) << c.duration;
        EXPECT_FLOAT_EQ(e.GetFadeOutStart(), c.fadeOutStart) << c.duration;
    }
}

TEST(ScriptEntryTextureBlendTest, QueuesItsImageWithTheFadeFactorWhileItRuns)
{
    struct Case
    {
        float duration, fadeIn, fadeOut;
        std::vector<std::pair<float, float>> factors; // local time, factor; -1: nothing queued
    } cases[] = {
        {7, 3, 3, {{0, 0}, {1.5f, 0.5f}, {3, 1}, {4, 1}, {5.5f, 0.5f}, {7, 0}, {7.01f, -1}}},
        {1, 0, 1, {{0, 1}, {0.25f, 0.75f}, {1, 0}, {1.5f, -1}}},
    };
    for (const Case& c : cases)
    {
        FakeImages images;
        OverlayList overlays;
        {
            ScriptEntryTextureBlend e(0.0f, &overlays, &images, "card.png", c.duration, c.fadeIn, c.fadeOut);
            for (const auto& [t, factor] : c.factors)
            {
                // Cleared before each step, so the size check sees only that call's queue.
                overlays.clear();
                const bool finished = Step(e, t);
                EXPECT_EQ(finished, factor < 0.0f) << t;
                if (factor < 0.0f)
                {
                    EXPECT_TRUE(overlays.empty()) << t;
                    continue;
                }
                ASSERT_EQ(overlays.size(), 1u) << t;
                EXPECT_EQ(images.NameOf(overlays[0].view), "card.png");
                EXPECT_FLOAT_EQ(overlays[0].blendFactor, factor) << t;
            }
            EXPECT_EQ(images.acquired["card.png"], 1); // fetched at the first call only
            EXPECT_EQ(images.held["card.png"], 1);
        }
        EXPECT_EQ(images.held["card.png"], 0); // given back when the entry goes
    }
}

TEST(ScriptEntryTextureBlendTest, ImageThatCannotBeMadeQueuesNothingAndKeepsTheTiming)
{
    FakeImages images;
    images.missing = {"gone.png"};
    OverlayList overlays;
    {
        // This entry is created and destroyed without ever being executed.
        ScriptEntryTextureBlend never(0.0f, &overlays, &images, "unused.png", 1, 0, 0);
    }
    EXPECT_EQ(images.acquired.count("unused.png"), 0u); // nothing fetched before the first call
    // ... but the image is announced when the entry is made, so set-up can check it.
    EXPECT_EQ(images.expected, std::vector<std::string>{"unused.png"});

    // The missing image is requested once, not on every call, yet the entry still finishes only
    // after its 2 s.
    ScriptEntryTextureBlend e(0.0f, &overlays, &images, "gone.png", 2, 1, 1);
    EXPECT_FALSE(Step(e, 0.5f));
    EXPECT_FALSE(Step(e, 1.5f));
    EXPECT_TRUE(Step(e, 2.5f));
    EXPECT_TRUE(overlays.empty());
    EXPECT_EQ(images.acquired["gone.png"], 1);
}

TEST(ScriptEntryLightTest, RampsOneQuantityAndKeepsTheOtherAsCaptured)
{
    for (bool directionMode : {true, false})
    {
        Vec3 directions[2] = {Vec3(0, -1, 0), Vec3(1, 0, 0)};
        Vec3 colours[2] = {Vec3(1, 1, 1), Vec3(0.2f, 0.4f, 0.6f)};
        // This ramps light 1 of a two-light array over 2 s toward (0, 1, 0); light 0 must stay as
        // it is.
        ScriptEntryLight e(0.0f, 2.0f, Vec3(0, 1, 0), 1, directionMode, {directions, colours, 2});
        Vec3& ramped = directionMode ? directions[1] : colours[1];
        Vec3& kept = directionMode ? colours[1] : directions[1];
        const Vec3 keptStart = kept;
        EXPECT_FALSE(Step(e, 1.0f));
        // Halfway between (1, 0, 0) or the colour and (0, 1, 0), not normalised.
        const Vec3 half = directionMode ? Vec3(0.5f, 0.5f, 0) : Vec3(0.1f, 0.7f, 0.3f);
        EXPECT_FLOAT_EQ(ramped.x, half.x);
        EXPECT_FLOAT_EQ(ramped.y, half.y);
        EXPECT_FLOAT_EQ(ramped.z, half.z);
        kept = Vec3(9, 9, 9); // the other quantity is written back from its captured value
        EXPECT_TRUE(Step(e, 2.0f));
        EXPECT_EQ(ramped.y, 1.0f);
        EXPECT_EQ(ramped.x, 0.0f);
        EXPECT_EQ(kept.x, keptStart.x);
        EXPECT_EQ(directions[0].y, -1.0f); // other lights untouched
        EXPECT_EQ(colours[0].x, 1.0f);
    }
}

TEST(ScriptEntryLightTest, NoDurationOrNoSuchLight)
{
    Vec3 directions[1] = {Vec3(1, 0, 0)};
    Vec3 colours[1] = {Vec3(1, 1, 1)};
    // A zero duration writes the target (0, 0, 1) in the first call, without a NaN from 0 / 0.
    ScriptEntryLight instant(0.0f, 0.0f, Vec3(0, 0, 1), 0, true, {directions, colours, 1});
    EXPECT_TRUE(Step(instant, 0.0f));
    EXPECT_EQ(directions[0].z, 1.0f);
    EXPECT_FALSE(std::isnan(directions[0].x));

    // Light index 1 is out of range for a one-light array: the entry finishes in its first call
    // and writes nothing.
    ScriptEntryLight beyond(0.0f, 1.0f, Vec3(0, 0, 0), 1, false, {directions, colours, 1});
    EXPECT_TRUE(Step(beyond, 0.5f));
    EXPECT_EQ(colours[0].x, 1.0f);
}

TEST(ScriptEntryVolumeTest, ShowFadeAndTurn)
{
    PlainModel skull("skull");
    bool visible = false;
    float alpha = 0.0f;
    const VolumeControls controls{&visible, &alpha, &skull};

    // Showing finishes in its first call.
    std::unique_ptr<ScriptEntryVolume> show(ScriptEntryVolume::SetRender(0, controls, true));
    EXPECT_TRUE(Step(*show, 0.0f));
    EXPECT_TRUE(visible);

    // The fade goes to 1 over 2 s from 0.5, the alpha present at the first call. At 1 s it gives
    // 0.5 + 0.5 * 0.5 = 0.75; at 2.5 s it is clamped to 1.
    std::unique_ptr<ScriptEntryVolume> fade(ScriptEntryVolume::Fade(0, controls, 2.0f, 1.0f));
    alpha = 0.5f; // captured at the first call
    EXPECT_FALSE(Step(*fade, 1.0f));
    EXPECT_FLOAT_EQ(alpha, 0.75f);
    EXPECT_TRUE(Step(*fade, 2.5f));
    EXPECT_EQ(alpha, 1.0f);

    std::unique_ptr<ScriptEntryVolume> instant(ScriptEntryVolume::Fade(0, controls, 0.0f, 0.25f));
    EXPECT_TRUE(Step(*instant, 0.0f));
    EXPECT_EQ(alpha, 0.25f);

    // The turn adds dt * speed in every call, the first included, and finishes in the first call
    // strictly after its duration: 514 calls at dt 1/64 over 8 s.
    const float dt = 1.0f / 64.0f;
    std::unique_ptr<ScriptEntryVolume> turn(ScriptEntryVolume::Rotate(0, controls, 8.0f, 1.0f));
    int calls = 0;
    float t = 0.0f;
    while (!turn->IsFinished())
    {
        turn->Execute(t, dt);
        t += dt;
        ++calls;
    }
    // Calls run at t = 0, 1/64, and so on; the call at t = 8 does not finish, and the 514th, at
    // 8.015625, does. Together they add 514 / 64 = 8.03125 rad.
    EXPECT_EQ(calls, 514);
    const Matrix& m = skull.GetLocalMatrix();
    const float angle = std::atan2(m(0, 1), m(0, 0)); // RotationZ: row 0 = (cos, sin, 0)
    // atan2 returns the angle in (-π, π], so one full turn is subtracted. m(2, 2) staying 1 shows
    // the turn is about z only.
    EXPECT_NEAR(angle, 8.03125f - 2.0f * 3.14159265f, 1e-4f);
    EXPECT_NEAR(m(2, 2), 1.0f, 1e-6f);
}

TEST(ScriptEntrySwitchTest, SwitchesReachTheModelsOwnOverrides)
{
    std::vector<std::string> log;
    SwitchModel water("water", &log);
    ScriptEntryActivatableModelRender render(0, &water, true);
    ScriptEntryActivatableModelAnimate animate(0, &water, false);
    EXPECT_TRUE(Step(render, 0.0f));
    EXPECT_TRUE(Step(animate, 0.0f));
    // The log shows both entries reached the model's own overrides, in the order they ran.
    EXPECT_EQ(log, (std::vector<std::string>{"water render 1", "water animate 0"}));
    EXPECT_TRUE(water.GetRender());
    EXPECT_FALSE(water.GetAnimate());
}
} // namespace
