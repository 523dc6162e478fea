/*
 * Drives MainLoop through a scripted Host and a recording Target, with no real window or clock.
 * FakePlatform hands out a set list of counter reads, two per pass, and the events queued for the
 * current pass. Recorder stores each frame's step and total time and each resize, and ends the
 * loop after a set number of frames. The tests check step timing, the three ways the loop ends,
 * which window events ResizeTracker turns into resizes, and that a burst of size events in one
 * pass becomes one resize while a zero-size client gets none.
 */
#include "app/MainLoop.h"
#include "app/ResizeTracker.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace
{
using platform::WindowEvent;
using Type = WindowEvent::Type;

WindowEvent Ev(Type type)
{
    WindowEvent e;
    e.type = type;
    return e;
}

// A scripted platform: per pass, the events it delivers and the counter reads it returns.
struct FakePlatform
{
    std::vector<std::vector<WindowEvent>> eventsPerPass;
    std::deque<uint64_t> counterReads;
    // Until the first start read, pass is -1; cast to size_t it exceeds any index, so pollEvent
    // delivers nothing.
    int pass = -1; // advanced at each start read
    bool eventsTaken = false;
    int clientWidth = 800, clientHeight = 600;
    int resizeFailures = 0;

    MainLoop::Host Host()
    {
        MainLoop::Host host;
        // Pops the current pass's events front first and returns false once that pass's list is
        // empty or absent.
        host.pollEvent = [this](WindowEvent* e) {
            size_t p = static_cast<size_t>(pass);
            if (p >= eventsPerPass.size() || eventsPerPass[p].empty())
                return false;
            *e = eventsPerPass[p].front();
            eventsPerPass[p].erase(eventsPerPass[p].begin());
            return true;
        };
        host.counter = [this] {
            // Even reads are the start of a pass.
            uint64_t v = counterReads.front();
            counterReads.pop_front();
            // With an even number of reads queued, popping reads 0, 2, 4 and so on leaves an odd
            // count, so each of those reads starts a pass: with six reads, pass becomes 0, 1 and 2
            // at the first, third and fifth.
            if (counterReads.size() % 2 == 1)
                ++pass;
            return v;
        };
        // At 1000 ticks a second, each counter unit is one millisecond.
        host.frequency = 1000;
        host.isActive = [] {
            return true;
        };
        host.clientSize = [this](int* w, int* h) {
            *w = clientWidth;
            *h = clientHeight;
        };
        host.reportResizeFailure = [this] {
            ++resizeFailures;
        };
        return host;
    }
};

struct Recorder
{
    std::vector<std::pair<float, float>> frames;
    std::vector<std::pair<int, int>> resizes;
    int framesUntilEnd = 1000;
    int resizeResult = 0;

    MainLoop::Target Target()
    {
        MainLoop::Target t;
        // Keeps going while fewer than framesUntilEnd frames have run, so the frame that reaches
        // the count is the last.
        t.frame = [this](float dt, float total, bool) {
            frames.emplace_back(dt, total);
            return static_cast<int>(frames.size()) < framesUntilEnd;
        };
        t.resize = [this](int w, int h) {
            resizes.emplace_back(w, h);
            // resizeResult is returned as is; the ResizeFails case uses 1 to make the resize fail.
            return resizeResult;
        };
        return t;
    }
};

TEST(MainLoop, StepIsTheMeasuredDurationOfThePreviousPass)
{
    FakePlatform fake;
    // Three passes of 10, 20 and 40 ms with gaps between them that are not counted.
    fake.counterReads = {0, 10, 15, 35, 100, 140};
    Recorder rec;
    rec.framesUntilEnd = 3;
    MainLoop loop(fake.Host(), rec.Target());
    loop.Run();
    // Frame 0 has no previous pass, so its step and total are 0. Frame 1 gets pass 0's 10 - 0 = 10
    // ms. Frame 2 gets pass 1's 35 - 15 = 20 ms, for a total of 30 ms. The gaps from 10 to 15 and
    // from 35 to 100, and pass 2's 40 ms, never appear.
    ASSERT_EQ(rec.frames.size(), 3u);
    EXPECT_FLOAT_EQ(rec.frames[0].first, 0.0f);
    EXPECT_FLOAT_EQ(rec.frames[0].second, 0.0f);
    EXPECT_FLOAT_EQ(rec.frames[1].first, 0.010f);
    EXPECT_FLOAT_EQ(rec.frames[1].second, 0.010f);
    EXPECT_FLOAT_EQ(rec.frames[2].first, 0.020f);
    EXPECT_FLOAT_EQ(rec.frames[2].second, 0.030f);
}

struct TerminationCase
{
    const char* name;
    std::vector<std::vector<WindowEvent>> events;
    int framesUntilEnd;
    int resizeResult;
    size_t expectedFrames;
    bool expectResizeFailure;
};

class MainLoopTermination : public ::testing::TestWithParam<TerminationCase>
{
};

TEST_P(MainLoopTermination, EndsAfterTheRightPass)
{
    const TerminationCase& c = GetParam();
    FakePlatform fake;
    fake.eventsPerPass = c.events;
    // Twenty reads allow ten passes, more than any case runs.
    for (int i = 0; i < 20; ++i)
        fake.counterReads.push_back(static_cast<uint64_t>(i));
    Recorder rec;
    rec.framesUntilEnd = c.framesUntilEnd;
    rec.resizeResult = c.resizeResult;
    MainLoop loop(fake.Host(), rec.Target());
    loop.Run();
    EXPECT_EQ(rec.frames.size(), c.expectedFrames);
    EXPECT_EQ(loop.ResizeFailed(), c.expectResizeFailure);
    EXPECT_EQ(fake.resizeFailures, c.expectResizeFailure ? 1 : 0);
}

// In ResizeFails, pass 1 maximises and the resize returns 1, so only pass 0's frame ran and the
// failure is reported once. FrameReturnsFalse needs no events, because its third frame returns
// false.
INSTANTIATE_TEST_SUITE_P(Table, MainLoopTermination,
                         ::testing::Values(
                             // The pass that takes the quit still runs its frame, then the loop ends.
                             TerminationCase{"QuitInSecondPass", {{}, {Ev(Type::Quit)}}, 100, 0, 2, false},
                             // A frame that reports the end stops the loop before the next pass.
                             TerminationCase{"FrameReturnsFalse", {}, 3, 0, 3, false},
                             // A failed resize skips that pass's frame and ends the loop.
                             TerminationCase{"ResizeFails", {{}, {Ev(Type::Maximized)}}, 100, 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResizeCase
{
    const char* name;
    std::vector<Type> events;
    int expectedResizes;
};

class ResizeMapping : public ::testing::TestWithParam<ResizeCase>
{
};

TEST_P(ResizeMapping, EventSequencesAskForTheRightNumberOfResizes)
{
    // The tracker is tested alone, with no loop: an event counts as a resize when TakePending
    // returns true after it.
    ResizeTracker tracker;
    int resizes = 0;
    // Each event is its own pass, so coalescing only merges events of one pass.
    for (Type t : GetParam().events)
    {
        tracker.OnEvent(Ev(t));
        if (tracker.TakePending())
            ++resizes;
    }
    EXPECT_EQ(resizes, GetParam().expectedResizes);
}

// Restoring after a maximise asks for a resize, but restoring after a minimise does not, and a
// second Restore in a row asks for none; moves and exposes never do.
INSTANTIATE_TEST_SUITE_P(
    Table, ResizeMapping,
    ::testing::Values(ResizeCase{"Maximise", {Type::Maximized}, 1},
                      ResizeCase{"MaximiseThenRestore", {Type::Maximized, Type::Restored}, 2},
                      ResizeCase{"MinimiseRestoreNotMaximised", {Type::Minimized, Type::Restored}, 0},
                      ResizeCase{"EndOfSizeChange", {Type::SizeChanged}, 1},
                      ResizeCase{"MoveOnly", {Type::Moved, Type::Exposed}, 0},
                      ResizeCase{"RestoreTwiceAfterMaximise", {Type::Maximized, Type::Restored, Type::Restored}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainLoop, ResizeBurstInOnePassIsCoalescedAndZeroSizeIgnored)
{
    FakePlatform fake;
    WindowEvent size = Ev(Type::SizeChanged);
    // Pass 0 carries a maximise and two size changes; pass 1 carries a single size change.
    fake.eventsPerPass = {{Ev(Type::Maximized), size, size}, {size}};
    for (int i = 0; i < 20; ++i)
        fake.counterReads.push_back(static_cast<uint64_t>(i));
    Recorder rec;
    rec.framesUntilEnd = 3;
    // First pass: one resize for three events. Second pass: the window collapsed to zero height.
    fake.clientWidth = 1024;
    fake.clientHeight = 768;
    auto host = fake.Host();
    auto poll = host.pollEvent;
    // Wraps the original poll, which still points into fake, to zero the height on every poll of
    // pass 1 before that pass's size event is handed out.
    host.pollEvent = [&fake, poll](WindowEvent* e) {
        if (fake.pass == 1)
            fake.clientHeight = 0;
        return poll(e);
    };
    MainLoop loop2(std::move(host), rec.Target());
    loop2.Run();
    // Pass 0's three events give one resize at 1024 x 768; pass 1's zero height asks for none, and
    // all three frames still run.
    ASSERT_EQ(rec.resizes.size(), 1u);
    EXPECT_EQ(rec.resizes[0], std::make_pair(1024, 768));
    EXPECT_EQ(rec.frames.size(), 3u);
}
} // namespace
