// The two timelines as built: what the builders do to the view cameras, what they append, and
// what a missing camera key file leaves.
#include "core/CoreLog.h"
#include "demo/Script.h"
#include "demo/ScriptEntryActivatableModelRender.h"
#include "tests/demo/ShowFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
class ShowTimelinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.emplace_back(text, length); });
    }
    void TearDown() override { CoreLog::SetSink(nullptr); }

    // Runs the script at dt 1/64 until it is empty or the cap; the number of updates.
    static int RunOut(Script& script, int cap)
    {
        int updates = 0;
        for (; updates < cap && script.GetEntryCount() > 0; ++updates)
            script.Update(updates == 0 ? 0.0f : 1.0f / 64.0f);
        return updates;
    }

    FakeShow m_show;
    std::vector<std::string> m_log;
};

TEST_F(ShowTimelinesTest, BuildersPointTheViewCamerasAtTheFirstKeyAndAppendTheTables)
{
    std::vector<CameraKey> outdoorKeys = FlightKeys(0.0f, 100.0f, 10.0f);
    outdoorKeys[0].Eye = Vec3(7.0f, 8.0f, 9.0f);
    ShowCast cast = m_show.Cast(WriteCameraKeys("outdoor.txt", outdoorKeys),
                                WriteCameraKeys("indoor.txt", FlightKeys(-5.0f, 130.0f, 5.0f)));
    std::vector<unsigned> countAtHiding;
    cast.hideIndoorModels = [&](Script& indoor)
    {
        countAtHiding.push_back(indoor.GetEntryCount());
        indoor.AddEntry(new ScriptEntryActivatableModelRender(90.0f, &m_show.water, true));
    };
    Script outdoor, indoor;
    ShowTimelines::CreateOutdoor(outdoor, cast);
    ShowTimelines::CreateIndoor(indoor, cast);

    EXPECT_EQ(outdoor.GetEntryCount(), 38u);
    EXPECT_EQ(indoor.GetEntryCount(), 29u); // 28 and the one the hiding step added
    EXPECT_EQ(countAtHiding, std::vector<unsigned>{16u});
    EXPECT_EQ(m_show.outdoorView.Eye.x, 7.0f);
    EXPECT_EQ(m_show.outdoorView.Eye.z, 9.0f);
    EXPECT_EQ(m_show.indoorView.Eye.x, -50.0f);
    EXPECT_EQ(m_log.front().find("Loading camera positions from file: ") != std::string::npos, true);
    // Nothing runs before the first update.
    EXPECT_TRUE(m_show.audio->calls.empty());
    EXPECT_TRUE(m_show.overlays.empty());
    EXPECT_EQ(m_show.exposure, 0.8f);
}

TEST_F(ShowTimelinesTest, MissingKeyFilesLeaveTheCamerasAndTheTiming)
{
    ShowCast cast = m_show.Cast(::testing::TempDir() + "no_such_outdoor.txt",
                                ::testing::TempDir() + "no_such_indoor.txt");
    m_show.outdoorView.LookAt(Vec3(1, 2, 3), Vec3(1, 2, 4), Vec3(0, 1, 0));
    Script outdoor, indoor;
    ShowTimelines::CreateOutdoor(outdoor, cast);
    ShowTimelines::CreateIndoor(indoor, cast);
    ASSERT_GE(m_log.size(), 4u);
    EXPECT_NE(m_log[1].find("Error opening camera position file: "), std::string::npos);
    EXPECT_EQ(m_show.outdoorView.Eye.z, 3.0f);

    // The empty paths finish at once without touching the cameras; the timelines still end
    // at the frames their other entries give (105 s and 135.015625 s at dt 1/64).
    EXPECT_EQ(RunOut(outdoor, 20000), 6721);
    EXPECT_EQ(RunOut(indoor, 20000), 8642);
    EXPECT_EQ(m_show.outdoorView.Eye.z, 3.0f);
    for (const CoreCamera* c : {&m_show.outdoorView, &m_show.indoorView, &m_show.indoorLight})
        EXPECT_TRUE(std::isfinite(c->Eye.x) && std::isfinite(c->Forward.x) && std::isfinite(c->View(0, 0)));
}
} // namespace
