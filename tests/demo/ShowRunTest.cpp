// The whole show through the director's frame at a fixed step, without a window: fakes stand
// in for sound, exposure, lights, models and images, and every frame's outcome is recorded.
#include "core/math/CoreMath.h"
#include "demo/Main.h"
#include "demo/ScriptEntryActivatableModelRender.h"
#include "tests/demo/ShowFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Snapshot of everything one frame leaves behind, filled by Record right after Main::Frame
// returns; Run appends one per frame, including the frame that returns false, and At looks them up
// by phase and timeline clock.
struct FrameRecord
{
    // Frame's return value; false is what stops Run, so only the last record of a run can hold
    // false.
    bool result = false;
    int phase = 0;
    float outdoorClock = 0.0f, indoorClock = 0.0f;
    unsigned outdoorEntries = 0, indoorEntries = 0;
    float exposure = 0.0f;
    bool brightPass = false;
    // One pair per blendOverlay call made during the frame (image name, blend factor), in call
    // order, so cases compare order as well as content.
    std::vector<std::pair<std::string, float>> overlays;
    bool skullVisible = false;
    float skullAlpha = 0.0f;
    float skullTurn = 0.0f; // radians about Z since set-up, in (-pi, pi]
    // Y translation of the skull's parent matrix (row 3, column 1), where the bob moves it around
    // 1032.
    float skullHeight = 0.0f;
    Matrix shipLocal;
    // Only the switch lines appended during this frame, cut from the shared log at the size it had
    // before the frame.
    std::vector<std::string> switches;
    Vec3 outdoorEye, indoorLightEye;
};

// Any NaN or infinity among the 16 entries makes the matrix count as not finite.
bool Finite(const Matrix& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.Data()[i]))
            return false;
    return true;
}

// A camera counts as finite only if its five vectors and its view matrix are all finite.
bool Finite(const CoreCamera& c)
{
    for (const Vec3& v : {c.Eye, c.Forward, c.Up, c.Right, c.WorldUp})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return Finite(c.View);
}

Matrix RotationX(float angle)
{
    Matrix m = Matrix::Identity();
    MatrixRotateX(&m, angle);
    return m;
}

Matrix RotationZ(float angle)
{
    Matrix m = Matrix::Identity();
    MatrixRotateZ(&m, angle);
    return m;
}

// Puts the offset in row 3, the same slot the tests read positions from (for example (3, 1) for
// the skull's height).
Matrix Translation(const Vec3& p)
{
    Matrix m = Matrix::Identity();
    m(3, 0) = p.x;
    m(3, 1) = p.y;
    m(3, 2) = p.z;
    return m;
}

// Folds the factors in list order, each step as MatrixMultiply(next, result, f), starting from
// identity, so an empty list yields identity; the temporary keeps the output apart from the
// operands being read.
Matrix Product(std::initializer_list<Matrix> factors)
{
    Matrix result = Matrix::Identity();
    for (const Matrix& f : factors)
    {
        Matrix next;
        MatrixMultiply(&next, &result, &f);
        result = next;
    }
    return result;
}

// Stages a real Main with FakeShow fakes, a ship, a skull and three treasure models; Run drives
// Main::Frame and Record snapshots each frame, and At maps a phase and clock back to a recorded
// frame.
class ShowRunTest : public ::testing::Test
{
protected:
    // Size of m_treasure; each of these models is hidden at staging and shown again by its own
    // indoor timeline entry.
    static constexpr int kTreasureModels = 3;

    void SetUp() override
    {
        m_main = new Main();
        // Camera paths that end at 90 s (outdoor, from 5 s) and at 120 s (indoor).
        ShowCast cast = m_show.Cast(WriteCameraKeys("run_outdoor.txt", FlightKeys(0.0f, 100.0f, 10.0f)),
                                    WriteCameraKeys("run_indoor.txt", FlightKeys(0.0f, 130.0f, 10.0f)));
        // Hides each treasure model and adds one indoor entry per model that sets its render flag
        // back to true at kTreasureTime; SwitchesAndCameras sees all three lines in the frame at
        // indoor 90 s.
        cast.hideIndoorModels = [this](Script& indoor) {
            for (SwitchModel& model : m_treasure)
            {
                model.SetRender(false);
                indoor.AddEntry(new ScriptEntryActivatableModelRender(ShowTimelines::kTreasureTime, &model, true));
            }
        };
        // Same place as the laugh's 3D position in AudioCallValues; the y of 1032 is the centre of
        // the bob.
        m_show.skull.SetParentMatrix(Translation(Vec3(541.0f, 1032.0f, 5.73f)));
        // Base orientation of the skull, a quarter turn about X then about Z; Record divides it
        // out to recover the turn the show adds.
        m_skullBase = Product({RotationX(1.5707964f), RotationZ(1.5707964f)});
        m_show.skull.SetLocalMatrix(m_skullBase);
        // The ship's roll is expected as Translation(p) * rolls * Translation(-p), so its local
        // matrix turns it about this point.
        m_ship.SetParentMatrix(Translation(m_shipPosition));
        m_main->Stage(cast, &m_ship);
        // Drops switch lines logged while staging, so the per-frame slices taken in Record start
        // from an empty log.
        m_show.switches.clear();

        Main::Host host;
        // Reads m_frame, which Run sets before each Frame call; with m_escapeFrame at -1 no frame
        // matches, because frames start at 0.
        host.keyDown = [this](platform::Key key) {
            return key == platform::KeyEscape && m_frame == m_escapeFrame;
        };
        // Appends to m_current, which Run has reset just before Frame, so every overlay lands in
        // the record of the frame that drew it.
        host.blendOverlay = [this](const Overlay& overlay) {
            m_current.overlays.emplace_back(m_show.images.NameOf(overlay.view), overlay.blendFactor);
        };
        m_main->SetHost(host);
    }

    void TearDown() override { m_main->Release(); }

    // Frame 0 with dt 0, then frame k at total k * dt, until a frame returns false or the cap.
    void Run(float dt, int cap, bool active = true)
    {
        // m_frame is a member so the keyDown lambda sees the frame in progress. The total time is
        // frame * dt rather than a running sum; for dt = 1/64 both stay exact, which At relies on
        // when it compares clocks with ==.
        for (m_frame = 0; m_frame < cap; ++m_frame)
        {
            m_current = FrameRecord();
            // Size of the switch log before this frame, so Record can slice off just this frame's
            // lines.
            const size_t switchesBefore = m_show.switches.size();
            m_current.result = m_main->Frame(m_frame == 0 ? 0.0f : dt, float(m_frame) * dt, active);
            Record(switchesBefore);
            m_frames.push_back(m_current);
            // The false frame is pushed before the break, so a run that ends has one record more
            // than its last true frame index.
            if (!m_current.result)
                break;
        }
    }

    void Record(size_t switchesBefore)
    {
        FrameRecord& r = m_current;
        // Phase and clocks must be set before AudioSince runs, because it tags each sound call
        // with them.
        r.phase = m_main->GetPhase();
        r.outdoorClock = m_main->GetOutdoorScript().GetClock();
        r.indoorClock = m_main->GetIndoorScript().GetClock();
        r.outdoorEntries = m_main->GetOutdoorScript().GetEntryCount();
        r.indoorEntries = m_main->GetIndoorScript().GetEntryCount();
        r.exposure = m_show.exposure;
        r.brightPass = m_show.brightPass;
        r.skullVisible = m_show.skullVisible;
        r.skullAlpha = m_show.skullAlpha;
        // The turn is local * inverse(base): if local = RotationZ(a) * base, this leaves
        // RotationZ(a), and atan2 of row 0 gives a wrapped into (-pi, pi]. Example: at 86.5 s it
        // reads 1.515625, which is 97 * 1/64.
        Matrix inverseBase, turn;
        MatrixInverse(&inverseBase, &m_skullBase);
        const Matrix local = m_show.skull.GetLocalMatrix();
        MatrixMultiply(&turn, &local, &inverseBase); // RotationZ(turn): row 0 = (cos, sin, 0)
        r.skullTurn = std::atan2(turn(0, 1), turn(0, 0));
        r.skullHeight = m_show.skull.GetParentMatrix()(3, 1);
        r.shipLocal = m_ship.GetLocalMatrix();
        r.outdoorEye = m_main->GetOutdoorViewCamera().Eye;
        r.indoorLightEye = m_main->GetIndoorLightCamera().Eye;
        r.switches.assign(m_show.switches.begin() + switchesBefore, m_show.switches.end());
        for (const std::string& call : AudioSince())
            m_audioLog.push_back(call);

        // ADD_FAILURE rather than an assertion, so the run continues and later frames are still
        // recorded.
        const bool finite = Finite(m_main->GetOutdoorViewCamera()) && Finite(m_main->GetIndoorViewCamera()) &&
                            Finite(m_main->GetIndoorLightCamera()) && Finite(r.shipLocal) &&
                            Finite(m_show.skull.GetLocalMatrix()) && Finite(m_show.skull.GetParentMatrix()) &&
                            std::isfinite(r.exposure) && std::isfinite(r.skullAlpha);
        if (!finite)
            ADD_FAILURE() << "a non-finite value at frame " << m_frame;
    }

    // The sound calls of this frame other than volume changes, as "<phase> <clock>: <call>".
    std::vector<std::string> AudioSince()
    {
        // Every call goes into m_audioCalls, volume changes included, for AudioCallValues; only
        // the text log skips SetSongVolume. Clearing the fake's list afterwards leaves the next
        // frame with only its own calls.
        std::vector<std::string> lines;
        auto& calls = m_show.audio->calls;
        for (const auto& call : calls)
        {
            const bool indoor = m_current.phase == Main::PhaseIndoor;
            // The clock is the one of the frame's phase, so a call from the switching frame reads
            // "in 0.015625", not the frozen outdoor 105.
            m_audioCalls.push_back({m_current.phase, indoor ? m_current.indoorClock : m_current.outdoorClock, call});
            if (call.name == "SetSongVolume")
                continue;
            std::ostringstream line;
            line << (indoor ? "in " : "out ") << std::setprecision(9)
                 << (indoor ? m_current.indoorClock : m_current.outdoorClock) << ": " << call.name << " " << call.sound;
            lines.push_back(line.str());
        }
        calls.clear();
        return lines;
    }

    // The record of the frame whose timeline clock (of the phase) reads t.
    const FrameRecord& At(int phase, float t, float dt = 1.0f / 64.0f) const
    {
        // Outdoor: frame = t / dt. Indoor: the switching frame already carries indoor clock dt, so
        // frame = m_switchFrame + t / dt - 1; for t = 52 at 1/64 that gives 6721 + 3328 - 1 =
        // 10048. m_switchFrame holds the fine run's value, so indoor look-ups match only the 1/64
        // step.
        const int frame =
            phase == Main::PhaseOutdoor ? int(std::lround(t / dt)) : m_switchFrame + int(std::lround(t / dt)) - 1;
        // The expectation reports an out-of-range frame, and the clamp that follows keeps at()
        // from throwing, so the test goes on with the last record.
        EXPECT_LT(frame, int(m_frames.size()));
        const FrameRecord& r = m_frames.at(std::min<size_t>(frame, m_frames.size() - 1));
        EXPECT_EQ(r.phase, phase);
        // Exact equality works because every clock in the fine run is a sum of 1/64, which floats
        // hold exactly.
        EXPECT_EQ(phase == Main::PhaseOutdoor ? r.outdoorClock : r.indoorClock, t) << "frame " << frame;
        return r;
    }

    // Declared before m_treasure, whose initializers take &m_show.switches; members are built in
    // declaration order, so the log exists first.
    FakeShow m_show;
    Main* m_main = nullptr;
    PlainModel m_ship{"schiff"};
    const Vec3 m_shipPosition{20.0f, 0.0f, -30.0f};
    Matrix m_skullBase;
    SwitchModel m_treasure[kTreasureModels] = {
        {"chest", &m_show.switches}, {"coins", &m_show.switches}, {"crown", &m_show.switches}};
    int m_frame = 0;
    int m_escapeFrame = -1;
    // 105 s * 64 + 1: the outdoor timeline is empty at frame 6720 (clock 105), and frame 6721 is
    // the first to play indoors.
    int m_switchFrame = 6721;
    FrameRecord m_current;
    std::vector<FrameRecord> m_frames;
    // Text lines from AudioSince, in call order across the whole run; AudioCallLog compares them
    // with ==.
    std::vector<std::string> m_audioLog;
    // Every sound call with its values, and the phase and clock of its frame.
    struct TimedCall
    {
        int phase;
        float clock;
        RecordingAudio::Call call;
    };
    std::vector<TimedCall> m_audioCalls;
};

// At 0.25 s per frame the outdoor timeline empties at frame 420 (105 / 0.25), the indoor one at
// 961, and frame 962 returns false; the records number falseFrame + 1 because the false frame is
// kept.
TEST_F(ShowRunTest, PhasesSwitchAndEndAtTheComputedFrames)
{
    struct Case
    {
        float dt;
        int outdoorEmpty, indoorEmpty, falseFrame;
    } cases[] = {{0.25f, 420, 961, 962}};
    for (const Case& c : cases)
    {
        Run(c.dt, 2000);
        ASSERT_EQ(int(m_frames.size()), c.falseFrame + 1);
        EXPECT_FALSE(m_frames.back().result);
        EXPECT_GT(m_frames[c.outdoorEmpty - 1].outdoorEntries, 0u);
        EXPECT_EQ(m_frames[c.outdoorEmpty].outdoorEntries, 0u);
        EXPECT_EQ(m_frames[c.outdoorEmpty].phase, Main::PhaseOutdoor);
        // The switching frame already plays indoors: its first update runs with that frame's dt.
        EXPECT_EQ(m_frames[c.outdoorEmpty + 1].phase, Main::PhaseIndoor);
        EXPECT_EQ(m_frames[c.outdoorEmpty + 1].indoorClock, c.dt);
        EXPECT_GT(m_frames[c.indoorEmpty - 1].indoorEntries, 0u);
        EXPECT_EQ(m_frames[c.indoorEmpty].indoorEntries, 0u);
        EXPECT_TRUE(m_frames[c.indoorEmpty].result);
        // The listener is updated in frames 0 to 961 only, so the final false frame does no
        // update.
        EXPECT_EQ(m_show.audio->listenerUpdates, c.falseFrame); // every frame but the last
    }
}

// Escape at frame 10 is ignored while inactive (all 30 frames true); when active, the run stops
// there, leaving records 0 to 10.
TEST_F(ShowRunTest, EscapeEndsTheShowOnlyWhileTheWindowIsActive)
{
    m_escapeFrame = 10;
    Run(0.25f, 30, false);
    EXPECT_EQ(m_frames.size(), 30u);
    EXPECT_TRUE(m_frames.back().result);

    // Run appends to m_frames, so the first run's records are cleared before the second is
    // counted.
    m_frames.clear();
    Run(0.25f, 30, true);
    ASSERT_EQ(m_frames.size(), 11u);
    EXPECT_FALSE(m_frames[10].result);
}

// The end test looks at the indoor timeline in every frame but the switching one, so an indoor
// timeline that is empty while the outdoor phase still plays ends the show in the first frame,
// before any update.
TEST_F(ShowRunTest, AnEmptyIndoorTimelineEndsTheShowAtOnceEvenOutdoors)
{
    // The timelines are the director's own; emptying one stands for a build that appended nothing.
    const_cast<Script&>(m_main->GetIndoorScript()).Clear();
    // With the indoor timeline cleared, frame 0 returns false while the outdoor timeline still
    // holds all 38 entries and its clock is 0; no listener update and no sound call happened.
    Run(0.25f, 10);
    ASSERT_EQ(m_frames.size(), 1u);
    EXPECT_FALSE(m_frames[0].result);
    EXPECT_EQ(m_frames[0].phase, Main::PhaseOutdoor);
    EXPECT_EQ(m_frames[0].outdoorEntries, 38u);
    EXPECT_EQ(m_frames[0].outdoorClock, 0.0f);
    EXPECT_EQ(m_show.audio->listenerUpdates, 0);
    EXPECT_TRUE(m_audioLog.empty());
}

// Worked cases: 3.75 of a 15 s period is a quarter, so sin(pi / 2) * 3 degrees = 0.0523599 rad. At
// 16 with start 0.5, 15.5 s have passed, so one period is dropped and the 0.5 s overshoot gives 3
// degrees * sin(2 pi * 0.5 / 15) = 0.0108862, while the start moves to 16.
TEST(MainOscillateTest, SineOfThePeriodRestartingAfterAWholePeriod)
{
    struct Case
    {
        float time, periodStart, period, degrees, radians, periodStartAfter;
    } cases[] = {
        {3.75f, 0.0f, 15.0f, 3.0f, 0.0523599f, 0.0f}, // a quarter period: the full amplitude
        {6.25f, 0.0f, 25.0f, 0.5f, 0.00872665f, 0.0f},
        {15.0f, 0.0f, 15.0f, 3.0f, 0.0f, 15.0f},       // exactly one period: restarts at sin(0)
        {16.0f, 0.5f, 15.0f, 3.0f, 0.0108862f, 16.0f}, // the overshoot counts once; the start moves to now
    };
    for (const Case& c : cases)
    {
        float start = c.periodStart;
        EXPECT_NEAR(Main::Oscillate(c.time, &start, c.period, c.degrees), c.radians, 1e-6f) << c.time;
        EXPECT_EQ(start, c.periodStartAfter) << c.time;
    }
}

// After staging alone, Resize returns 0 and leaves the indoor camera's far distance at 0, and a
// frame still runs.
TEST_F(ShowRunTest, ResizeBeforeSetUpHasFinishedIsIgnored)
{
    EXPECT_EQ(m_main->Resize(320, 180), 0);
    EXPECT_EQ(m_main->GetIndoorViewCamera().Far, 0.0f);
    EXPECT_TRUE(m_main->Frame(0.0f, 0.0f, true));
}

// The fine-step run: every threshold falls on a known frame because sums of 1/64 stay exact.
class ShowRunFineTest : public ShowRunTest
{
protected:
    // Every test of this fixture starts from a full 1/64 run; the cap of 20000 lies above the
    // 15363 frames the show takes.
    void SetUp() override
    {
        ShowRunTest::SetUp();
        Run(1.0f / 64.0f, 20000);
    }
};

TEST_F(ShowRunFineTest, PhasesSwitchAndEndAtTheComputedFrames)
{
    // Frames 0 to 15362: the indoor timeline empties at 15361 (clock 135.015625) and 15362 returns
    // false.
    ASSERT_EQ(m_frames.size(), 15363u);
    EXPECT_FALSE(m_frames.back().result);
    EXPECT_GT(m_frames[6719].outdoorEntries, 0u);
    EXPECT_EQ(m_frames[6720].outdoorEntries, 0u);
    EXPECT_EQ(m_frames[6720].outdoorClock, 105.0f);
    EXPECT_EQ(m_frames[6721].phase, Main::PhaseIndoor);
    EXPECT_EQ(m_frames[6721].indoorClock, 0.015625f);
    EXPECT_EQ(m_frames[6721].outdoorClock, 105.0f); // a timeline runs only in its phase
    EXPECT_GT(m_frames[15360].indoorEntries, 0u);
    EXPECT_EQ(m_frames[15361].indoorEntries, 0u);
    EXPECT_EQ(m_frames[15361].indoorClock, 135.015625f);
}

TEST_F(ShowRunFineTest, ExposureAfterEachFrame)
{
    struct Case
    {
        int phase;
        float t, exposure;
    } cases[] = {
        {0, 0.0f, 0.0f},          {0, 3.5f, 0.04f},         {0, 6.0f, 0.08f},          {0, 52.0625f, 62.53f},
        {0, 52.109375f, 95.315f}, {0, 52.203125f, 48.478f}, {0, 52.3125f, 0.08f},      {0, 52.5625f, 62.53f},
        {0, 77.5f, 0.13f},        {0, 84.5625f, 62.566f},   {0, 84.90625f, 0.179375f}, {0, 85.0625f, 62.5675f},
        {0, 85.3125f, 0.18f},     {0, 102.5f, 0.09f},       {1, 0.015625f, 0.0f},      {1, 3.5f, 0.4f},
        {1, 6.0f, 0.8f},          {1, 125.5f, 0.72f},       {1, 126.0f, 0.64f},        {1, 127.5f, 0.4f},
        {1, 130.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(At(c.phase, c.t).exposure, c.exposure, 1e-5f * c.exposure + 1e-7f) << c.phase << " " << c.t;
    EXPECT_FALSE(At(0, 104.0f).brightPass);
    // The bright pass is off late in the outdoor phase and on from the first indoor frame.
    EXPECT_TRUE(At(1, 0.015625f).brightPass);
}

TEST_F(ShowRunFineTest, OverlaysQueuedPerFrame)
{
    using List = std::vector<std::pair<std::string, float>>;
    struct Case
    {
        int phase;
        float t;
        List overlays;
    } cases[] = {
        {0, 0.0f, {{"loading.png", 1.0f}}},
        {0, 0.5f, {{"loading.png", 0.5f}}},
        {0, 11.5f, {{"programmer2.png", 0.5f}}},
        {0, 14.0f, {{"programmer2.png", 1.0f}}},
        {0, 17.0f, {{"programmer2.png", 0.0f}}},
        {0, 17.015625f, {}},
        {0, 52.5f, {{"vesk.png", 0.5f}}},
        {0, 60.609375f, {{"vesk.png", 1.0f}, {"adventure.png", 0.546875f}}},
        {0, 65.5f, {{"vesk.png", 0.5f}, {"adventure.png", 0.5f}}},
        {0, 65.75f, {{"vesk.png", 0.416667f}, {"adventure.png", 0.416667f}}},
        {0, 67.0f, {{"vesk.png", 0.0f}, {"adventure.png", 0.0f}}},
        {0, 67.015625f, {}},
        {1, 125.5f, {{"fin.png", 0.5f}}},
        {1, 126.0f, {{"fin.png", 1.0f}}},
        {1, 133.0f, {{"fin.png", 0.5f}}},
        {1, 135.0f, {{"fin.png", 0.0f}}},
        {1, 135.015625f, {}},
    };
    for (const Case& c : cases)
    {
        // At checks that the phase and clock match before the overlays are compared pair by pair.
        const List& got = At(c.phase, c.t).overlays;
        ASSERT_EQ(got.size(), c.overlays.size()) << c.phase << " " << c.t;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].first, c.overlays[i].first) << c.t;
            EXPECT_NEAR(got[i].second, c.overlays[i].second, 1e-5f) << c.t;
        }
    }
    EXPECT_DOUBLE_EQ(At(0, 60.609375f).exposure, At(0, 60.609375f).exposure); // the flash frame
    // At the flash frame both cards are queued and exposure exceeds 95.
    EXPECT_GT(At(0, 60.609375f).exposure, 95.0f);
    // Every image was given back once its entry finished.
    for (const auto& held : m_show.images.held)
        EXPECT_EQ(held.second, 0) << held.first;
}

// A turn below -10 in a case means the turn is not checked at that time.
TEST_F(ShowRunFineTest, SkullShowsFadesTurnsAndHides)
{
    struct Case
    {
        float t;
        bool visible;
        float alpha, turn; // turn < -10: not checked
    } cases[] = {{84.984375f, false, 0.0f, 0.0f}, {86.5f, true, 0.5f, 1.515625f}, {88.0f, true, 1.0f, 3.015625f},
                 {90.5f, true, 0.5f, -11.0f},     {92.0f, true, 0.0f, -11.0f},    {92.5f, false, 0.0f, -11.0f}};
    for (const Case& c : cases)
    {
        const FrameRecord& r = At(0, c.t);
        EXPECT_EQ(r.skullVisible, c.visible) << c.t;
        EXPECT_NEAR(r.skullAlpha, c.alpha, 1e-5f) << c.t;
        if (c.turn > -10.0f)
        {
            EXPECT_NEAR(r.skullTurn, c.turn, 2e-4f) << c.t;
        }
    }
    // The turn goes on unseen until 93.015625: 514 steps of 1/64 rad, 8.03125 rad in all.
    const float full = 8.03125f - 2.0f * 3.14159265f;
    // 8.03125 rad exceeds pi, so atan2 reports it less one full turn.
    EXPECT_NEAR(At(0, 93.015625f).skullTurn, full, 5e-4f);
    EXPECT_NEAR(At(0, 100.0f).skullTurn, full, 5e-4f);
    EXPECT_NEAR(At(0, 93.0f).skullTurn, full - 1.0f / 64.0f, 5e-4f);
    // The bob: 1032 + 50 sin(2 pi t / 5).
    EXPECT_NEAR(At(0, 1.25f).skullHeight, 1082.0f, 1e-3f);
    EXPECT_NEAR(At(0, 3.75f).skullHeight, 982.0f, 1e-3f);
}

TEST_F(ShowRunFineTest, ShipRollsAboutItsPlace)
{
    // Quarter periods: 3 degrees about X (period 15 s), 0.5 degrees about Z (period 25 s).
    const float rollX = 0.0523599f, rollZ = std::sin(2.0f * 3.14159265f * 3.75f / 25.0f) * 0.00872665f;
    // 3.75 s is a quarter of the 15 s X period, so the X roll is the full 3 degrees; the Z roll is
    // sin(2 pi * 3.75 / 25) * 0.5 degrees.
    const Matrix expected = Product({Translation(m_shipPosition), RotationX(rollX), RotationZ(rollZ),
                                     Translation(Vec3(-m_shipPosition.x, -m_shipPosition.y, -m_shipPosition.z))});
    const Matrix& got = At(0, 3.75f).shipLocal;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.Data()[i], expected.Data()[i], 1e-4f) << i;
    // Long after, the roll still equals its formula: nothing drifts.
    const Matrix& late = At(0, 100.0f).shipLocal;
    // 100 s is six 15 s periods plus 10 s, so the phase is 10 / 15; a match shows the period start
    // moves forward without piling up error.
    const float lateX = std::sin(2.0f * 3.14159265f * 10.0f / 15.0f) * 0.0523599f;
    EXPECT_NEAR(late(1, 2), std::sin(lateX), 1e-4f);
}

TEST_F(ShowRunFineTest, CamerasFollowTheirEntries)
{
    // The outdoor view camera stays at the first key until its path starts at 5 s; the fit
    // there is the keys' mean (eye x 500), and at the path's end time (local 90) the key's x.
    EXPECT_EQ(At(0, 4.984375f).outdoorEye.x, 0.0f);
    // At 5 s the outdoor eye's x is the keys' mean of 500; near the end it is the last key's 900.
    EXPECT_NEAR(At(0, 5.0f).outdoorEye.x, 500.0f, 1e-2f);
    EXPECT_NEAR(At(0, 95.0f).outdoorEye.x, 900.0f, 0.5f);
    EXPECT_EQ(At(0, 100.0f).outdoorEye.x, At(0, 95.0f).outdoorEye.x); // the path entry has finished
    // The indoor light camera's 0.02 s move takes three updates at this step.
    const Vec3 target(-3531.9165f, 804.65356f, -788.21869f);
    EXPECT_NE(At(1, 53.515625f).indoorLightEye.x, target.x);
    EXPECT_FLOAT_EQ(At(1, 53.53125f).indoorLightEye.x, target.x);
    EXPECT_FLOAT_EQ(At(1, 53.53125f).indoorLightEye.z, target.z);
}

TEST_F(ShowRunFineTest, AudioCallLog)
{
    const std::vector<std::string> expected = {
        "out 0: PlayPauseSong ocean",    "out 0: Play3DSound ghostShip",       "out 0: PlayPauseSong music1",
        "out 52.5: Play3DSound thunder", "out 60.203125: Play3DSound thunder", "out 84.703125: Play3DSound thunder",
        "out 85.5: Play3DSound laugh",   "out 105: StopSong music1",           "out 105: StopSong ocean",
        "out 105: StopSong ghostShip",   "in 0.015625: PlayPauseSong music2",  "in 0.015625: Play3DSound fire",
        "in 52: StopSong fire",          "in 59.5: Play3DSound water",         "in 93: StopSong water",
        "in 105: Play3DSound pixie",     "in 114: Play3DSound burning",        "in 119: Play3DSound explosion",
        "in 121.5: Play3DSound knock",   "in 125: PlayPauseSong laugh",        "in 128: StopSong music2",
        "in 135: StopSong laugh",
    };
    // Within a frame the lines keep the fake's call order, for example the three outdoor StopSong
    // calls at 105.
    EXPECT_EQ(m_audioLog, expected);
}

// The values of the sound calls, from the timelines' tables: the positional sounds' places,
// volumes and loop counts, the songs' start volumes, and the fades' volumes on the way.
TEST_F(ShowRunFineTest, AudioCallValues)
{
    // The search keeps the last matching call, and the clock is compared exactly, which works only
    // because fine-run clocks are exact sums of 1/64.
    const int out = Main::PhaseOutdoor, in = Main::PhaseIndoor;
    struct Case
    {
        int phase;
        float clock;
        const char* name;
        const char* sound;
        float volume;
        int loopCount; // Play3DSound only
        Vec3 position; // Play3DSound only
    };
    const Vec3 none, thunder(-100, 500, -100), spot(-1803.5598f, 53.500675f, 477.79224f);
    const Case cases[] = {
        {out, 0, "PlayPauseSong", "ocean", 0.0f, 0, none}, // fades in from 0
        {out, 0, "Play3DSound", "ghostShip", 1.0f, -1, Vec3(0, 0, 0)},
        {out, 0, "PlayPauseSong", "music1", 0.6f, 0, none},
        {out, 2.5f, "SetSongVolume", "ocean", 0.15f, 0, none},
        {out, 5.0f, "SetSongVolume", "ocean", 0.3f, 0, none},
        {out, 52.5f, "Play3DSound", "thunder", 8.0f, 0, thunder},
        {out, 60.203125f, "Play3DSound", "thunder", 8.0f, 0, thunder},
        {out, 84.703125f, "Play3DSound", "thunder", 8.0f, 0, thunder},
        {out, 85.5f, "Play3DSound", "laugh", 4.0f, 0, Vec3(541, 1032, 5.73f)},
        {out, 102.5f, "SetSongVolume", "music1", 0.3f, 0, none},
        {out, 102.5f, "SetSongVolume", "ocean", 0.15f, 0, none},
        {out, 105, "SetSongVolume", "music1", 0.0f, 0, none},
        {out, 105, "SetSongVolume", "ghostShip", 0.0f, 0, none},
        {in, 0.015625f, "PlayPauseSong", "music2", 0.6f, 0, none},
        {in, 0.015625f, "Play3DSound", "fire", 0.8f, -1, Vec3(-152.08719f, -114.02263f, -220.1217f)},
        {in, 52, "SetSongVolume", "fire", 0.0f, 0, none},
        {in, 59.5f, "Play3DSound", "water", 1.0f, -1, Vec3(-2458.3137f, 79.13378f, -828.2749f)},
        {in, 91.5f, "SetSongVolume", "water", 0.5f, 0, none},
        {in, 105, "Play3DSound", "pixie", 0.3f, 0, spot},
        {in, 114, "Play3DSound", "burning", 2.0f, 0, spot},
        {in, 119, "Play3DSound", "explosion", 8.0f, 0, spot},
        {in, 121.5f, "Play3DSound", "knock", 16.0f, 0, Vec3(-2136.4636f, 0, 485.94684f)},
        {in, 125, "PlayPauseSong", "laugh", 1.0f, 0, none},
        {in, 128, "SetSongVolume", "music2", 0.0f, 0, none},
        {in, 132.5f, "SetSongVolume", "laugh", 0.5f, 0, none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.phase == in ? "in " : "out ") << c.clock << " " << c.name << " "
                                        << c.sound);
        const RecordingAudio::Call* found = nullptr;
        for (const TimedCall& t : m_audioCalls)
            if (t.phase == c.phase && t.clock == c.clock && t.call.name == c.name && t.call.sound == c.sound)
                found = &t.call;
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->volume, c.volume, 1e-5f);
        // Every PlayPauseSong case expects the song to play, not pause.
        if (std::string(c.name) == "PlayPauseSong")
        {
            EXPECT_FALSE(found->pause);
        }
        // Loop count and position are checked only for Play3DSound.
        if (std::string(c.name) != "Play3DSound")
            continue;
        EXPECT_EQ(found->loopCount, c.loopCount);
        EXPECT_FLOAT_EQ(found->position.x, c.position.x);
        EXPECT_FLOAT_EQ(found->position.y, c.position.y);
        EXPECT_FLOAT_EQ(found->position.z, c.position.z);
    }
}

TEST_F(ShowRunFineTest, SwitchesAndCameras)
{
    using Lines = std::vector<std::string>;
    // The fire's animate line comes before its render line in the first indoor frame.
    EXPECT_EQ(At(1, 0.015625f).switches, (Lines{"fire animate 1", "fire render 1"}));
    EXPECT_EQ(At(1, 52.0f).switches, (Lines{"fire animate 0", "fire render 0"}));
    EXPECT_EQ(At(1, 56.0f).switches, (Lines{"water render 1"}));
    EXPECT_EQ(At(1, 60.0f).switches, (Lines{"water animate 1"}));
    // The hidden models were hidden at set-up and appear at 90, right after the water goes.
    EXPECT_EQ(At(1, 90.0f).switches,
              (Lines{"chest render 1", "coins render 1", "crown render 1", "water render 0", "water animate 0"}));
    for (const SwitchModel& m : m_treasure)
        EXPECT_TRUE(m.GetRender());
    // Light 1 turned to its target direction by 56 s (normalised once, when built).
    Vec3 target(-0.837158f, 0.546692f, -0.019775f);
    // The expected direction is normalised here once, matching a light direction that is
    // normalised once when built.
    Vec3Normalize(&target, &target);
    EXPECT_FLOAT_EQ(m_show.lightDirections[1].x, target.x);
    EXPECT_FLOAT_EQ(m_show.lightDirections[1].y, target.y);
    EXPECT_FLOAT_EQ(m_show.lightDirections[1].z, target.z);
}
} // namespace
