// The director in this process on the built show tree, drawing into a small window through
// llvmpipe at a quarter-second step: probes of the back buffer at chosen frames, and Escape.
#include "core/Core.h"
#include "core/CoreTexture2D.h"
#include "demo/Main.h"
#include "effects/flame/CandleFlameModel.h"
#include "effects/outdoor/OceanModel.h"
#include "effects/outdoor/SkyboxModel.h"
#include "effects/volume/VolumeModel.h"
#include "lighting/ShadowMap.h"
#include "scene/ActivatableModel.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"
#include "scene/StaticModel.h"
#include "tests/demo/ShowInWindow.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr float kStep = 0.25f;

class ShowRenderTest : public ShowInWindow
{
protected:
    // Frame `frame` of the run (frame 0 with dt 0); false when the show ends there.
    bool Frame(int frame, bool active = true)
    {
        return ShowInWindow::Frame(frame == 0 ? 0.0f : kStep, float(frame) * kStep, active);
    }
};

TEST_F(ShowRenderTest, WholeShowAtAQuarterSecondStep)
{
    // Frame indices at this step: outdoor time = frame / 4; the indoor phase starts at frame
    // 421 with its clock at 0.25, so indoor time t is frame 420 + 4 t.
    std::vector<Probe> centre, whole;
    int frame = 0;
    for (; frame < 1200; ++frame)
    {
        const bool goOn = Frame(frame);
        centre.push_back(Centre());
        whole.push_back(Whole());
        if (!goOn)
            break;
    }
    EXPECT_EQ(frame, 962); // the show ends by itself where its timelines do

    // Frame 0 is the loading card: its title stands bright on a dark ground.
    EXPECT_GT(centre[0].highest, 150);
    EXPECT_LT(whole[0].mean, 60.0f);
    // With no card queued (17.25 s) the outdoor scene fills the frame: ship, sea and sky
    // differ where a bare background would be even.
    EXPECT_GT(whole[69].highest - whole[69].lowest, 40);
    // The cave is drawn indoors (20 s), between the brightening and the fade-out.
    EXPECT_GT(whole[500].highest - whole[500].lowest, 40);
    // A lightning frame (52.25 s) is much brighter than the frame before it.
    EXPECT_GT(whole[209].mean, whole[208].mean + 40.0f);
    // The pale skull turns in the middle of the frame while it is shown (87 s), and is gone
    // before (84 s) and after it has faded (92 s).
    EXPECT_GT(centre[348].high, centre[336].high + 60);
    EXPECT_GT(centre[348].high, centre[368].high + 60);
    // The fire burns in the cave (indoor 10 s) and is out after 52 s (53 s).
    EXPECT_GT(whole[460].fiery, 500);
    EXPECT_GT(whole[460].fiery, whole[632].fiery + 500);
    // The last card (indoor 127 s) holds its title in the middle.
    EXPECT_GT(centre[928].highest, 150);
    EXPECT_GT(centre[928].highest - centre[928].lowest, 100);
}

TEST_F(ShowRenderTest, EscapeEndsTheShowInTheFrameItIsPressedWhileActive)
{
    Main::Host host = m_main->GetHost();
    int pressedAt = 6;
    int current = 0;
    host.keyDown = [&](platform::Key key) { return key == platform::KeyEscape && current == pressedAt; };
    m_main->SetHost(host);
    for (current = 0; current < 10; ++current)
        EXPECT_TRUE(Frame(current, current == pressedAt ? false : true)) << current; // inactive: ignored
    pressedAt = 12;
    for (; current < 12; ++current)
        EXPECT_TRUE(Frame(current));
    EXPECT_FALSE(Frame(current));
}
} // namespace

namespace
{
// Every model of a tree, parents before their children.
void Collect(const std::vector<Model*>& models, std::vector<Model*>* out)
{
    for (Model* model : models)
    {
        out->push_back(model);
        Collect(model->GetChildren(), out);
    }
}

TEST_F(ShowRenderTest, SetUpStagesBothScenes)
{
    SceneGraph* indoor = m_main->GetIndoorGraph();
    SceneGraph* outdoor = m_main->GetOutdoorGraph();
    ASSERT_TRUE(indoor && outdoor);
    EXPECT_NE(outdoor->GetModel("schiff"), nullptr);
    EXPECT_EQ(outdoor->GetLightCount(), 1u);
    EXPECT_EQ(indoor->GetLightCount(), 2u);
    EXPECT_TRUE(indoor->IsIndoor());
    EXPECT_FALSE(outdoor->IsIndoor());
    ASSERT_NE(indoor->GetShadowMap(), nullptr);
    EXPECT_EQ(indoor->GetShadowMap()->GetSplitCount(), 1);
    EXPECT_EQ(outdoor->GetShadowMap()->GetSplitCount(), 2);

    // The island's first model is the water's basin, scaled and placed at the water's centre.
    const Matrix& basin = indoor->GetModels().front()->GetParentMatrix();
    EXPECT_EQ(basin(0, 0), 15.0f);
    EXPECT_EQ(basin(2, 2), 15.0f);
    EXPECT_FLOAT_EQ(basin(3, 0), -2478.666f);
    EXPECT_FLOAT_EQ(basin(3, 2), -808.186f);

    // The indoor scene ends with the water and the fire, both off until their time; the
    // outdoor one with the skull, invisible and transparent.
    const std::vector<Model*>& inside = indoor->GetModels();
    ASSERT_GE(inside.size(), 3u);
    EXPECT_EQ(inside[inside.size() - 2]->GetName(), "Water");
    EXPECT_EQ(inside.back()->GetName(), "Fire");
    for (Model* effect : {inside[inside.size() - 2], inside.back()})
        EXPECT_FALSE(dynamic_cast<ActivatableModel*>(effect)->GetRender()) << effect->GetName();
    // The sky comes first (drawn first and apart), the ocean just before the skull; the candle
    // flames of both scene files are in the indoor scene.
    const std::vector<Model*>& outside = outdoor->GetModels();
    ASSERT_GE(outside.size(), 4u);
    EXPECT_NE(dynamic_cast<SkyboxModel*>(outside.front()), nullptr);
    EXPECT_NE(dynamic_cast<OceanModel*>(outside[outside.size() - 2]), nullptr);
    std::vector<Model*> all;
    Collect(inside, &all);
    EXPECT_GT(std::count_if(all.begin(), all.end(),
                            [](Model* m) { return dynamic_cast<CandleFlameModel*>(m) != nullptr; }),
              10);
    auto* skull = dynamic_cast<VolumeModel*>(outside.back());
    ASSERT_NE(skull, nullptr);
    EXPECT_FALSE(skull->Visible);
    EXPECT_EQ(skull->Alpha, 0.0f);
    EXPECT_FLOAT_EQ(skull->GetParentMatrix()(3, 1), 1032.0f);

    // Of the scene files' models the treasure (the plain static receivers) waits hidden for
    // 90 s; everything else shows.
    std::vector<Model*> models;
    Collect(inside, &models);
    int hidden = 0;
    for (Model* model : models)
    {
        auto* part = dynamic_cast<StaticModel*>(model);
        if (!part)
            continue;
        const bool treasure = Main::SHReceiverPart(model) != nullptr;
        hidden += treasure;
        EXPECT_EQ(part->GetRender(), !treasure) << model->GetName();
    }
    EXPECT_GT(hidden, 0);
}

TEST_F(ShowRenderTest, ResizeKeepsEachCamerasFarDistanceAndIgnoresEmptySizes)
{
    const auto aspect = [](const CoreCamera& c) { return c.NearHalfWidth / c.NearHalfHeight; };
    EXPECT_EQ(m_main->Resize(320, 240), 0);
    EXPECT_EQ(m_main->GetIndoorViewCamera().Far, 2200.0f);
    EXPECT_EQ(m_main->GetOutdoorViewCamera().Far, 60000.0f);
    EXPECT_FLOAT_EQ(aspect(m_main->GetIndoorViewCamera()), 320.0f / 240.0f);
    EXPECT_FLOAT_EQ(aspect(m_main->GetOutdoorViewCamera()), 320.0f / 240.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    for (const auto& size : {std::pair<int, int>{0, 90}, {160, 0}})
    {
        EXPECT_EQ(m_main->Resize(size.first, size.second), 0);
        EXPECT_FLOAT_EQ(aspect(m_main->GetIndoorViewCamera()), 320.0f / 240.0f);
    }
    EXPECT_EQ(Core::Instance->m_backBuffer->m_width, 320u);
    EXPECT_TRUE(Frame(0));
}
} // namespace
