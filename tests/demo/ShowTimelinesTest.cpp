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

// A phase lasts until its camera path ends: a path that runs far past the timeline's last entry
// (105 s outdoors, 130 s indoors) is named with its file and the key it ends at.
TEST_F(ShowTimelinesTest, KeyFilesThatRunFarPastTheirTimelineAreNamed)
{
    // A decimal point lost in the second-to-last time (the last key follows it, so the file reads).
    auto slipped = [](std::vector<CameraKey> keys, float time) {
        keys[keys.size() - 2].Time = time;
        keys.back().Time = time + 500.0f;
        return keys;
    };
    const std::vector<CameraKey> outdoor = FlightKeys(0.0f, 100.0f, 10.0f), indoor = FlightKeys(-5.0f, 130.0f, 5.0f);
    struct Case
    {
        const char* what;
        std::vector<CameraKey> outdoor, indoor;
        const char* line; // after the key file's path; none when empty
        bool outdoorNamed;
    } const cases[] = {
        {"the show's own timing", outdoor, indoor, "", false},
        // The outdoor path starts at 5 s: its second-to-last key at 160 s ends it at 165 s.
        {"a minute past the last entry", FlightKeys(0.0f, 170.0f, 10.0f), indoor, "", false},
        {"outdoor slip", slipped(outdoor, 95000.0f), indoor,
         ": key 10 at 95000 s ends its path at 95005 s on the timeline, 94900 s after the timeline's last entry "
         "(105 s); the phase lasts until then",
         true},
        {"indoor slip", outdoor, slipped(indoor, 13000.0f),
         ": key 27 at 13000 s ends its path at 13000 s on the timeline, 12870 s after the timeline's last entry "
         "(130 s); the phase lasts until then",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ShowCast cast =
            m_show.Cast(WriteCameraKeys("outdoor.txt", c.outdoor), WriteCameraKeys("indoor.txt", c.indoor));
        m_log.clear();
        Script outdoorScript, indoorScript;
        ShowTimelines::CreateOutdoor(outdoorScript, cast);
        ShowTimelines::CreateIndoor(indoorScript, cast);
        std::vector<std::string> named;
        for (const std::string& entry : m_log)
            if (entry.find("ends its path") != std::string::npos)
                named.push_back(entry);
        if (*c.line == '\0')
        {
            EXPECT_TRUE(named.empty()) << named.front();
            continue;
        }
        ASSERT_EQ(named.size(), 1u);
        EXPECT_EQ(named[0], "Core Information: Camera position file " +
                                (c.outdoorNamed ? cast.outdoorKeyFile : cast.indoorKeyFile) + c.line + "\n");
    }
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
