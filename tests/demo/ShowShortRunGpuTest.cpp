// A short run of the director in a small window: set-up, a few frames at the start of each
// phase and around its effects, reached by single long frames, a resize, then the end and the
// teardown.
// Cheap enough to run again in the sanitizer build, where it shows that set-up, frames and
// teardown touch no freed or unowned memory and leak nothing.
#include "core/audio/CoreAudio.h"
#include "demo/Main.h"
#include "effects/volume/VolumeModel.h"
#include "scene/ActivatableModel.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"
#include "tests/demo/ShowInWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr float kStep = 0.25f;

class ShowShortRun : public ShowInWindow
{
protected:
    void SetUp() override
    {
        // This run exists to be run: a missing tree is a fault of the build, not a reason to skip.
        ASSERT_TRUE(ShowTree::HasData()) << "no show data tree in " << ShowTree::DataFolder()
                                         << " (build the content, or set VESK_SHOW_DATA_DIR)";
        ShowInWindow::SetUp();
    }

    // The program never closes its sound device; the run does, so that no mixing thread is
    // still running while the leak check looks at the threads.
    void TearDown() override
    {
        ShowInWindow::TearDown();
        delete CoreAudio::Instance;
        CoreAudio::Instance = nullptr;
    }

    // One frame that jumps the show's clock to `to`, then `frames` frames at the step; false
    // when the show ends on the way.
    bool Play(float to, int frames)
    {
        bool goOn = Frame(to - m_time, to);
        m_time = to;
        for (int i = 0; i < frames && goOn; ++i)
        {
            m_time += kStep;
            goOn = Frame(kStep, m_time);
        }
        return goOn;
    }

    // Of the trees of models, how many of the treasure's are drawn.
    static int TreasureShown(const std::vector<Model*>& models)
    {
        int shown = 0;
        for (Model* model : models)
        {
            ActivatableModel* part = Main::SHReceiverPart(model);
            shown += part && part->GetRender();
            shown += TreasureShown(model->GetChildren());
        }
        return shown;
    }

    // Whether the indoor scene's top-level model of that name is drawn.
    bool Rendering(const std::string& name) const
    {
        for (Model* model : m_main->GetIndoorGraph()->GetModels())
            if (model->GetName() == name)
            {
                auto* effect = dynamic_cast<ActivatableModel*>(model);
                return effect && effect->GetRender();
            }
        return false;
    }

    float m_time = 0.0f;
};

TEST_F(ShowShortRun, SetUpAFewFramesOfEachPhaseAndTeardown)
{
    // The loading card fading over the sea, then the skull cast in the sky (85 s).
    ASSERT_TRUE(Play(0.0f, 3));
    ASSERT_TRUE(Play(85.5f, 2));
    const auto* skull = dynamic_cast<const VolumeModel*>(m_main->GetOutdoorGraph()->GetModels().back());
    ASSERT_NE(skull, nullptr);
    EXPECT_TRUE(skull->Visible);
    EXPECT_EQ(m_main->GetPhase(), Main::PhaseOutdoor);

    // Past the outdoor timeline's end (105 s) the next frame plays indoors. On the indoor clock
    // the fire burns from the start to 52 s, the water shows from 56 s and runs from 60 s, and
    // from 90 s the water is gone and the treasure shows.
    const float indoor = 106.0f;
    ASSERT_TRUE(Play(indoor, 3));
    EXPECT_EQ(m_main->GetPhase(), Main::PhaseIndoor);
    EXPECT_TRUE(Rendering("Fire"));
    // A resize rebuilds the frame's targets while the show runs.
    EXPECT_EQ(m_main->Resize(192, 108), 0);
    ASSERT_TRUE(Play(indoor + 60.5f, 2));
    EXPECT_FALSE(Rendering("Fire"));
    EXPECT_TRUE(Rendering("Water"));
    ASSERT_TRUE(Play(indoor + 95.0f, 2));
    EXPECT_FALSE(Rendering("Water"));
    EXPECT_GT(TreasureShown(m_main->GetIndoorGraph()->GetModels()), 0);

    // The indoor timeline ends at 135 s: the show stops there by itself.
    EXPECT_FALSE(Play(indoor + 140.0f, 2));
}
} // namespace
