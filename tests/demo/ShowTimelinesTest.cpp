// The two timelines as built: what the builders do to the view cameras, what they append, and
// what a missing camera key file leaves.
#include "core/CoreLog.h"
#include "demo/Main.h"
#include "demo/Script.h"
#include "demo/ScriptEntryActivatableModelRender.h"
#include "tests/demo/ShowFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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
    cast.hideIndoorModels = [&](Script& indoor) {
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
    ShowCast cast =
        m_show.Cast(::testing::TempDir() + "no_such_outdoor.txt", ::testing::TempDir() + "no_such_indoor.txt");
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

TEST(HideModelsUntilTest, HidesChosenModelsChildrenFirstAndShowsThemAtTheTime)
{
    // A tree: cave { chest { lid }, rock }, coins; chest, lid and coins are the treasure.
    std::vector<std::string> switches;
    struct Node : PlainModel, SwitchModel
    {
        Node(const std::string& name, bool treasure, std::vector<std::string>* log)
            : PlainModel(name), SwitchModel(name, log), treasure(treasure)
        {
        }
        bool treasure;
    };
    auto* cave = new Node("cave", false, &switches);
    auto* chest = new Node("chest", true, &switches);
    auto* lid = new Node("lid", true, &switches);
    auto* rock = new Node("rock", false, &switches);
    std::unique_ptr<Node> coins(new Node("coins", true, &switches));
    chest->AddChild(lid);
    cave->AddChild(chest);
    cave->AddChild(rock);
    std::unique_ptr<Node> caveOwner(cave);

    Script script;
    Main::HideModelsUntil({cave, coins.get()}, 90.0f, script, [](Model* m) -> ActivatableModel* {
        Node* node = dynamic_cast<Node*>(m);
        return node && node->treasure ? static_cast<SwitchModel*>(node) : nullptr;
    });
    EXPECT_EQ(switches, (std::vector<std::string>{"lid render 0", "chest render 0", "coins render 0"}));
    switches.clear();
    script.Update(89.9f);
    EXPECT_TRUE(switches.empty());
    script.Update(0.1f);
    EXPECT_EQ(switches, (std::vector<std::string>{"lid render 1", "chest render 1", "coins render 1"}));
    EXPECT_EQ(script.GetEntryCount(), 0u);
}
} // namespace
