// The pass timer with a counting stand-in for the GPU's finish: scopes do nothing while no timer
// runs, nest into parent links and paths, and sum repeated paths with each scope's own share.
#include "platform/gpu/PassTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
using gpu::PassTimer;

class PassTimerTest : public ::testing::Test
{
protected:
    static void Work(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

    void TearDown() override { m_timer.Stop(); }

    int m_finishes = 0;
    PassTimer m_timer{[this] {
        ++m_finishes;
    }};
};

TEST_F(PassTimerTest, ScopesDoNothingUnlessATimerRuns)
{
    {
        const PassTimer::Scope outer("before start");
    }
    m_timer.Start();
    {
        const PassTimer::Scope outer("running");
    }
    m_timer.Stop();
    {
        const PassTimer::Scope outer("after stop");
    }
    EXPECT_EQ(PassTimer::Active(), nullptr);
    EXPECT_EQ(m_finishes, 2); // the running scope's open and close only
    ASSERT_EQ(m_timer.GetRecords().size(), 1u);
    EXPECT_STREQ(m_timer.GetRecords()[0].name, "running");

    // A timer that dies while active leaves no dangling active timer behind.
    {
        PassTimer other([] {});
        other.Start();
        EXPECT_EQ(PassTimer::Active(), &other);
    }
    EXPECT_EQ(PassTimer::Active(), nullptr);
}

TEST_F(PassTimerTest, NestedScopesKeepTheirParentsAndTimes)
{
    m_timer.Start();
    {
        const PassTimer::Scope render("render");
        Work(2);
        for (int split = 0; split < 2; ++split)
        {
            const PassTimer::Scope timing("split", split);
            Work(3);
        }
    }
    {
        const PassTimer::Scope overlays("overlays");
    }
    m_timer.Stop();
    EXPECT_EQ(m_finishes, 8);

    const auto& records = m_timer.GetRecords();
    ASSERT_EQ(records.size(), 4u);
    const struct
    {
        const char* name;
        int index;
        int parent;
    } expected[] = {{"render", -1, -1}, {"split", 0, 0}, {"split", 1, 0}, {"overlays", -1, -1}};
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(records[i].name, expected[i].name);
        EXPECT_EQ(records[i].index, expected[i].index);
        EXPECT_EQ(records[i].parent, expected[i].parent);
    }
    // Each split holds its own work; the render holds both splits and its own 2 ms.
    EXPECT_GE(records[1].milliseconds, 3.0);
    EXPECT_GE(records[2].milliseconds, 3.0);
    EXPECT_GE(records[0].milliseconds, records[1].milliseconds + records[2].milliseconds + 2.0);

    const std::vector<PassTimer::Total> totals = m_timer.Totals();
    ASSERT_EQ(totals.size(), 4u);
    EXPECT_EQ(totals[0].path, "render");
    EXPECT_EQ(totals[1].path, "render/split 0");
    EXPECT_EQ(totals[2].path, "render/split 1");
    EXPECT_EQ(totals[3].path, "overlays");
    EXPECT_DOUBLE_EQ(totals[0].self, records[0].milliseconds - records[1].milliseconds - records[2].milliseconds);
    EXPECT_DOUBLE_EQ(totals[1].self, totals[1].milliseconds);
}

TEST_F(PassTimerTest, RepeatedPathsSumAndStartClears)
{
    m_timer.Start();
    {
        const PassTimer::Scope discarded("from the last frame");
    }
    m_timer.Start();
    for (int face = 0; face < 3; ++face)
    {
        const PassTimer::Scope map("environment map");
        const PassTimer::Scope pass("main pass");
        const PassTimer::Scope flame("candle flame");
        Work(1);
    }
    m_timer.Stop();

    const std::vector<PassTimer::Total> totals = m_timer.Totals();
    ASSERT_EQ(totals.size(), 3u);
    const std::string paths[] = {"environment map", "environment map/main pass",
                                 "environment map/main pass/candle flame"};
    double recorded[3] = {};
    const auto& records = m_timer.GetRecords();
    ASSERT_EQ(records.size(), 9u);
    for (size_t i = 0; i < records.size(); ++i)
        recorded[i % 3] += records[i].milliseconds; // map, pass, flame per face
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(totals[i].path, paths[i]);
        EXPECT_EQ(totals[i].count, 3);
        EXPECT_DOUBLE_EQ(totals[i].milliseconds, recorded[i]);
    }
    EXPECT_GE(totals[2].milliseconds, 3.0);
    EXPECT_NEAR(totals[0].self, totals[0].milliseconds - totals[1].milliseconds, 1e-9);
    EXPECT_NEAR(totals[1].self, totals[1].milliseconds - totals[2].milliseconds, 1e-9);
}

// A scope still open when the timer starts again belongs to no frame: its close neither records
// nor touches the record that took its place.
TEST_F(PassTimerTest, ScopeOpenAcrossStartIsDropped)
{
    m_timer.Start();
    {
        const PassTimer::Scope stale("stale");
        m_timer.Start();
        {
            const PassTimer::Scope fresh("fresh");
        }
        Work(5);
    }
    m_timer.Stop();
    ASSERT_EQ(m_timer.GetRecords().size(), 1u);
    EXPECT_STREQ(m_timer.GetRecords()[0].name, "fresh");
    EXPECT_LT(m_timer.GetRecords()[0].milliseconds, 5.0);
}
} // namespace
