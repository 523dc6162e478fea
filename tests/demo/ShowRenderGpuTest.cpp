// The director in this process on the built show tree, drawing into a small window through
// llvmpipe at a quarter-second step: probes of the back buffer at chosen frames, Escape, and the
// debug spheres while L is held.
#include "core/Core.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "demo/Main.h"
#include "effects/flame/CandleFlameModel.h"
#include "effects/outdoor/OceanModel.h"
#include "effects/outdoor/SkyboxModel.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/volume/VolumeModel.h"
#include "fullscreen/HDRRenderer.h"
#include "lighting/ShadowMap.h"
#include "lighting/SphereRepresentation.h"
#include "platform/gpu/Device.h"
#include "scene/ActivatableModel.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"
#include "scene/StaticModel.h"
#include "tests/demo/ShowInWindow.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr float kStep = 0.25f;

// The frame at totalTime drawn again with dt 0 (the clocks, the simulations and the eye's
// adaptation stay where they are); the back buffer it leaves.
std::vector<uint8_t> Redraw(Main* main, float totalTime)
{
    EXPECT_TRUE(main->Frame(0.0f, totalTime, true));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return ReadBackBuffer();
}

class ShowRenderTest : public ShowInWindow
{
protected:
    // Frame `frame` of the run (frame 0 with dt 0); false when the show ends there.
    bool Frame(int frame, bool active = true)
    {
        return ShowInWindow::Frame(frame == 0 ? 0.0f : kStep, float(frame) * kStep, active);
    }

    // How many pixels of the frame the water tints: the pixel is bluer-green against red than
    // the same frame drawn again without the water.
    int WaterTinted(int frame, const std::vector<uint8_t>& withWater)
    {
        const std::vector<Model*>& inside = m_main->GetIndoorGraph()->GetModels();
        auto* water = dynamic_cast<ActivatableModel*>(inside[inside.size() - 2]);
        EXPECT_TRUE(water && water->GetRender());
        if (!water)
            return 0;
        const bool animate = water->GetAnimate();
        water->SetRender(false);
        water->SetAnimate(false);
        const std::vector<uint8_t> without = Redraw(m_main, float(frame) * kStep);
        water->SetRender(true);
        water->SetAnimate(animate);
        const auto tint = [](const uint8_t* p) {
            return (p[1] + p[2]) / 2 - p[0];
        };
        int tinted = 0;
        for (size_t i = 0; i + 3 < withWater.size() && i + 3 < without.size(); i += 4)
            tinted += tint(&withWater[i]) > tint(&without[i]) + 12;
        return tinted;
    }

    // How many pixels of the frame's centre the skull brightens: the frame against the same
    // frame drawn again without the skull, by more than 30 levels of the largest channel.
    int SkullBrightened(int frame, const std::vector<uint8_t>& withSkull)
    {
        auto* skull = dynamic_cast<VolumeModel*>(m_main->GetOutdoorGraph()->GetModels().back());
        EXPECT_NE(skull, nullptr);
        if (!skull)
            return 0;
        const bool visible = skull->Visible;
        skull->Visible = false;
        const std::vector<uint8_t> without = Redraw(m_main, float(frame) * kStep);
        skull->Visible = visible;
        const int width = int(Core::Instance->m_backBuffer->m_width);
        const int height = int(Core::Instance->m_backBuffer->m_height);
        const auto largest = [](const uint8_t* p) {
            return std::max(p[0], std::max(p[1], p[2]));
        };
        int brightened = 0;
        for (int y = height * 3 / 10; y < height * 7 / 10; ++y)
            for (int x = width * 3 / 10; x < width * 7 / 10; ++x)
            {
                const size_t i = (size_t(y) * width + x) * 4;
                if (i + 3 < withSkull.size() && i + 3 < without.size())
                    brightened += largest(&withSkull[i]) > largest(&without[i]) + 30;
            }
        return brightened;
    }
};

TEST_F(ShowRenderTest, WholeShowAtAQuarterSecondStep)
{
    // Frame indices at this step: outdoor time = frame / 4; the indoor phase starts at frame
    // 421 with its clock at 0.25, so indoor time t is frame 420 + 4 t.
    std::vector<Probe> centre, whole;
    int waterTinted = 0;
    std::map<int, int> skullBrightened;
    int frame = 0;
    for (; frame < 1200; ++frame)
    {
        const bool goOn = Frame(frame);
        centre.push_back(Centre());
        whole.push_back(Whole());
        if (frame == 700)
            waterTinted = WaterTinted(frame, ReadBackBuffer());
        if (frame == 336 || frame == 348 || frame == 368)
            skullBrightened[frame] = SkullBrightened(frame, ReadBackBuffer());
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
    // The pale skull turns in the middle of the frame while it is shown (87 s): it brightens a
    // good part of the centre over the night behind it. It is gone before (84 s) and after it
    // has faded (92 s).
    EXPECT_GT(skullBrightened[348], 30);
    EXPECT_EQ(skullBrightened[336], 0);
    EXPECT_EQ(skullBrightened[368], 0);
    // The fire burns in the cave (indoor 10 s) and is out after 52 s (53 s): tongues of flame
    // over the logs, about 3 % of the frame.
    EXPECT_GT(whole[460].fiery, 300);
    EXPECT_GT(whole[460].fiery, whole[632].fiery + 300);
    // The basin holds visible water while the spring runs (indoor 70 s): a good part of the
    // frame shows it.
    EXPECT_GT(waterTinted, 250);
    // The last card (indoor 127 s) holds its title in the middle.
    EXPECT_GT(centre[928].highest, 150);
    EXPECT_GT(centre[928].highest - centre[928].lowest, 100);
}

TEST_F(ShowRenderTest, EscapeEndsTheShowInTheFrameItIsPressedWhileActive)
{
    Main::Host host = m_main->GetHost();
    int pressedAt = 6;
    int current = 0;
    host.keyDown = [&](platform::Key key) {
        return key == platform::KeyEscape && current == pressedAt;
    };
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
    EXPECT_GT(
        std::count_if(all.begin(), all.end(), [](Model* m) { return dynamic_cast<CandleFlameModel*>(m) != nullptr; }),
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
    const auto aspect = [](const CoreCamera& c) {
        return c.NearHalfWidth / c.NearHalfHeight;
    };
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

// A resize can fail at any of its creations (the volume renderer's, the HDR chain's, the back
// buffer's, the scene graphs' targets): each is reported to the shell, the frame after it runs
// without a crash or a GL error, and a later resize builds everything again.
TEST_F(ShowRenderTest, AResizeFailingAtAnyCreationIsReportedAndTheNextFrameRuns)
{
    // Failing as the window shrinks, and as it grows: a failure there can leave the HDR targets
    // smaller than the back buffer, and the tone map then leaves the rest to the background,
    // not to an earlier frame.
    const std::pair<uint32_t, uint32_t> large{192, 108}, small{160, 90};
    int uncovered = 0;
    for (const auto& sizes : {std::make_pair(large, small), std::make_pair(small, large)})
    {
        const auto from = sizes.first, to = sizes.second;
        int creations = 0;
        gpu::Device::SetFailureHook([&](const char*) { return ++creations, false; });
        ASSERT_EQ(m_main->Resize(from.first, from.second), 0);
        gpu::Device::SetFailureHook(nullptr);
        ASSERT_GT(creations, 40);
        for (int failing = 1; failing <= creations; ++failing)
        {
            SCOPED_TRACE(testing::Message()
                         << "to " << to.first << ": creation " << failing << " of " << creations << " fails");
            int seen = 0;
            gpu::Device::SetFailureHook([&](const char*) { return ++seen == failing; });
            EXPECT_NE(m_main->Resize(to.first, to.second), 0);
            gpu::Device::SetFailureHook(nullptr);
            EXPECT_TRUE(Frame(failing));
            const CoreTexture2D* back = Core::Instance->m_backBuffer;
            const HDRRenderer* hdr = m_main->GetHdrRenderer();
            if (back && hdr && hdr->m_height < back->m_height)
            {
                ++uncovered;
                std::vector<uint8_t> bytes;
                ASSERT_EQ(Core::Instance->m_device->ReadSubresource(back->m_texture, 0, &bytes), gpu::kOk);
                const uint8_t* last = &bytes[(size_t(back->m_height) * back->m_width - 1) * 4];
                EXPECT_EQ(last[0], 0);
                EXPECT_NEAR(last[1], 99, 1);
                EXPECT_NEAR(last[2], 149, 1);
            }
            ASSERT_EQ(m_main->Resize(from.first, from.second), 0);
        }
        EXPECT_TRUE(Frame(creations + 1));
        EXPECT_EQ(Core::Instance->m_backBuffer->m_width, from.first);
    }
    EXPECT_GT(uncovered, 0) << "no failure left the HDR targets smaller than the back buffer";
}
} // namespace

namespace
{
// A sphere's outline on the back buffer: its centre's column and row, a radius in pixels its
// silhouette stays within (grown for the perspective and the bloom's glow) and one it surely
// covers.
struct Disc
{
    float x, y, outer, inner;
};

// The spheres of graph's top-level models where the debug drawing puts them, seen by camera on
// a width × height buffer; false when one reaches the camera's near plane.
bool SphereDiscs(const SceneGraph& graph, const CoreCamera& camera, int width, int height, std::vector<Disc>* discs)
{
    Matrix m;
    MatrixMultiply(&m, &camera.View, &camera.Projection);
    const float pixelsPerSlope = camera.Projection(1, 1) * 0.5f * float(height);
    for (Model* model : graph.GetModels())
    {
        const SphereRepresentation* set = model->GetSphereRepresentation();
        for (int i = 0; set && i < set->GetCount(); ++i)
        {
            Vec3 c;
            float r = 0.0f;
            set->GetWorldSphere(*model, i, &c, &r);
            const float x = c.x * m(0, 0) + c.y * m(1, 0) + c.z * m(2, 0) + m(3, 0);
            const float y = c.x * m(0, 1) + c.y * m(1, 1) + c.z * m(2, 1) + m(3, 1);
            const float w = c.x * m(0, 3) + c.y * m(1, 3) + c.z * m(2, 3) + m(3, 3);
            if (w - r <= camera.Near)
                return false;
            discs->push_back({(x / w + 1.0f) * 0.5f * float(width), (1.0f - y / w) * 0.5f * float(height),
                              1.5f * r * pixelsPerSlope / (w - r) + 2.0f, 0.5f * r * pixelsPerSlope / w});
        }
    }
    return true;
}

// The frame at totalTime drawn again with the L key held or not; the back buffer it leaves.
std::vector<uint8_t> Redraw(Main* main, float totalTime, bool lHeld)
{
    Main::Host host = main->GetHost();
    host.keyDown = [lHeld](platform::Key key) {
        return key == platform::KeyL && lHeld;
    };
    main->SetHost(host);
    return Redraw(main, totalTime);
}

// The largest change of a colour channel at pixel i between two back buffers.
int Change(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i)
{
    int change = 0;
    for (size_t c = 0; c < 3; ++c)
        change = std::max(change, std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])));
    return change;
}

// Whether the pixel at column x, row y lies well inside one of discs (inner) or anywhere near
// one (outer).
bool InDiscs(const std::vector<Disc>& discs, int x, int y, bool inner)
{
    for (const Disc& d : discs)
        if (std::hypot(x + 0.5f - d.x, y + 0.5f - d.y) < (inner ? d.inner : d.outer))
            return true;
    return false;
}

class ShowRenderDebugSpheresTest : public ShowRenderTest
{
protected:
    // The indoor scene's spheres as camera sees them on the back buffer.
    std::vector<Disc> Discs(const CoreCamera& camera)
    {
        std::vector<Disc> discs;
        EXPECT_TRUE(SphereDiscs(*m_main->GetIndoorGraph(), camera, Width(), Height(), &discs));
        return discs;
    }

    // The frame at totalTime without L, with it, and without it again: with the key the indoor
    // scene's spheres show where camera sees them and nothing else changes beyond the glow the
    // bloom spreads around them; letting go gives the frame back exactly.
    void ExpectSpheresWhileLIsHeld(float totalTime, const CoreCamera& camera)
    {
        const std::vector<uint8_t> before = Redraw(m_main, totalTime, false);
        const std::vector<uint8_t> held = Redraw(m_main, totalTime, true);
        EXPECT_TRUE(Redraw(m_main, totalTime, false) == before) << "letting go of L does not give the frame back";
        const std::vector<Disc> discs = Discs(camera);
        int inside = 0, changedInside = 0, worstElsewhere = 0;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
            {
                const int change = Change(before, held, size_t(y) * Width() + x);
                if (InDiscs(discs, x, y, true))
                {
                    ++inside;
                    changedInside += change > 30;
                }
                else if (!InDiscs(discs, x, y, false))
                    worstElsewhere = std::max(worstElsewhere, change);
            }
        EXPECT_GT(inside, 20) << "no sphere in view";
        EXPECT_GE(changedInside, inside * 9 / 10);
        EXPECT_LE(worstElsewhere, 24);
    }

    static int Width() { return int(Core::Instance->m_backBuffer->m_width); }
    static int Height() { return int(Core::Instance->m_backBuffer->m_height); }
};

TEST_F(ShowRenderDebugSpheresTest, HoldingLShowsTheIndoorSpheresInEitherPhase)
{
    // Long steps take the show to its stops in a few frames. Outdoors at 20 s the camera sees
    // the treasure room's spheres beyond the ship's stern, small and partly behind the sea.
    EXPECT_TRUE(m_main->Frame(0.0f, 0.0f, true));
    EXPECT_TRUE(m_main->Frame(20.0f, 20.0f, true));
    ASSERT_EQ(m_main->GetPhase(), Main::PhaseOutdoor);
    ExpectSpheresWhileLIsHeld(20.0f, m_main->GetOutdoorViewCamera());

    // At 88 s they lie behind the ship, and the skull, drawn last, leaves its volume cast's
    // states behind (no depth test): the ship still hides them as it does with the skull off.
    EXPECT_TRUE(m_main->Frame(68.0f, 88.0f, true));
    auto* skull = dynamic_cast<VolumeModel*>(m_main->GetOutdoorGraph()->GetModels().back());
    ASSERT_TRUE(skull && skull->Visible);
    const std::vector<uint8_t> withSkull = Redraw(m_main, 88.0f, true);
    skull->Visible = false;
    const std::vector<uint8_t> withoutSkull = Redraw(m_main, 88.0f, true);
    skull->Visible = true;
    const std::vector<Disc> discs = Discs(m_main->GetOutdoorViewCamera());
    int inside = 0, differ = 0;
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x)
            if (InDiscs(discs, x, y, true))
            {
                ++inside;
                differ += Change(withSkull, withoutSkull, size_t(y) * Width() + x) > 30;
            }
    EXPECT_GT(inside, 20) << "no sphere in view";
    EXPECT_LE(differ, inside / 10);

    // Indoors at 89.75 s the camera holds on the empty dais: the treasure, which owns most of
    // the spheres, is still hidden, and its spheres fill the frame.
    EXPECT_TRUE(m_main->Frame(18.0f, 106.0f, true)); // the outdoor timeline runs out
    EXPECT_TRUE(m_main->Frame(89.75f, 195.75f, true));
    ASSERT_EQ(m_main->GetPhase(), Main::PhaseIndoor);
    ASSERT_EQ(m_main->GetIndoorScript().GetClock(), 89.75f);
    ExpectSpheresWhileLIsHeld(195.75f, m_main->GetIndoorViewCamera());
}
} // namespace

namespace
{
// A projected corner of a box: column, row, and 1 for a corner of its top face (volume y = 1).
using Point = std::array<float, 3>;

// The outline of a volume's box on a width × height buffer seen by camera: the convex hull of
// its eight projected corners in order around it (x right, y down); empty when a corner lies
// behind the near plane.
std::vector<Point> BoxOutline(const TransferFunctionVolumeModel& volume, const CoreCamera& camera, int width,
                              int height)
{
    Matrix world, m;
    MatrixMultiply(&world, &volume.GetVolumeMatrix(), &volume.GetLocalMatrix());
    MatrixMultiply(&world, &world, &volume.GetParentMatrix());
    MatrixMultiply(&m, &world, &camera.View);
    MatrixMultiply(&m, &m, &camera.Projection);
    std::vector<Point> corners;
    for (int c = 0; c < 8; ++c)
    {
        const float p[3] = {float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1)};
        float clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
        if (clip[3] <= camera.Near)
            return {};
        corners.push_back({(clip[0] / clip[3] + 1.0f) * 0.5f * float(width),
                           (1.0f - clip[1] / clip[3]) * 0.5f * float(height), p[1]});
    }
    std::sort(corners.begin(), corners.end());
    const auto turn = [](const Point& o, const Point& a, const Point& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Point> hull;
    for (int pass = 0; pass < 2; ++pass)
    {
        const size_t start = hull.size();
        for (const Point& p : corners)
        {
            while (hull.size() >= start + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
        std::reverse(corners.begin(), corners.end());
    }
    return hull;
}

class ShowRenderFireTest : public ShowRenderTest
{
protected:
    // What the fire adds to the frame at and inside its box's outline.
    struct FireInTheFrame
    {
        double meanStep = 0; // brightness steps across the outline: their mean
        int largestStep = 0; // and the largest
        int inside = 0;      // pixels inside the outline
        int lit = 0;         // of those, the ones the fire brightens by more than kLit
    };
    // A pixel the fire brightens by this much (of 255, the channels' mean) shows flame.
    static constexpr int kLit = 16;

    // Brightness steps across the outline of the fire's box at the current frame: at points a
    // pixel apart along each edge, what the fire adds to the frame (the frame with it less the
    // frame without it, as the mean of the channels) just inside the outline against just
    // outside it. The mean and the largest step. Edges of the bottom face are left out: that
    // face rests on the logs, and seen from above the flames' feet stand a pixel or two inside
    // its outline (the cells along its edges belong to the sides, which the simulation test
    // holds empty). A fire that draws nothing has no steps either, so the pixels inside the
    // outline that the fire lights are counted too.
    FireInTheFrame FireInAndAroundTheBox(float totalTime)
    {
        auto* fire = dynamic_cast<FireSimulationModel*>(m_main->GetIndoorGraph()->GetModels().back());
        EXPECT_TRUE(fire && fire->GetRender());
        if (!fire)
            return {};
        const int width = int(Core::Instance->m_backBuffer->m_width);
        const int height = int(Core::Instance->m_backBuffer->m_height);
        fire->SetAnimate(false);
        const std::vector<uint8_t> with = Redraw(m_main, totalTime);
        fire->SetRender(false);
        const std::vector<uint8_t> without = Redraw(m_main, totalTime);
        fire->SetRender(true);
        fire->SetAnimate(true);
        const auto added = [&](float x, float y) {
            const size_t i = (size_t(y) * width + size_t(x)) * 4;
            return (int(with[i]) + with[i + 1] + with[i + 2] - without[i] - without[i + 1] - without[i + 2]) / 3;
        };
        const std::vector<Point> outline = BoxOutline(*fire, m_main->GetIndoorViewCamera(), width, height);
        EXPECT_GE(outline.size(), 4u) << "the box is not in front of the camera";
        float middle[2] = {0, 0};
        for (const Point& p : outline)
            for (int c = 0; c < 2; ++c)
                middle[c] += p[c] / float(outline.size());
        double sum = 0;
        int samples = 0, worst = 0;
        for (size_t e = 0; e < outline.size(); ++e)
        {
            const Point& a = outline[e];
            const Point& b = outline[(e + 1) % outline.size()];
            if (a[2] == 0.0f && b[2] == 0.0f)
                continue;
            const float length = std::hypot(b[0] - a[0], b[1] - a[1]);
            // The edge's normal that points away from the outline's middle.
            float nx = (b[1] - a[1]) / length, ny = -(b[0] - a[0]) / length;
            if (nx * (a[0] - middle[0]) + ny * (a[1] - middle[1]) < 0)
            {
                nx = -nx;
                ny = -ny;
            }
            for (float s = 2.0f; s < length - 2.0f; s += 1.0f)
            {
                const float x = a[0] + (b[0] - a[0]) * s / length, y = a[1] + (b[1] - a[1]) * s / length;
                const float xi = x - 1.2f * nx, yi = y - 1.2f * ny, xo = x + 1.2f * nx, yo = y + 1.2f * ny;
                if (std::min({xi, xo, yi, yo}) < 0 || std::max(xi, xo) >= width || std::max(yi, yo) >= height)
                    continue;
                const int step = std::abs(added(xi, yi) - added(xo, yo));
                sum += step;
                worst = std::max(worst, step);
                ++samples;
            }
        }
        EXPECT_GT(samples, 60) << "too little of the box's outline is on the screen";
        FireInTheFrame result;
        result.meanStep = samples ? sum / samples : 0.0;
        result.largestStep = worst;
        // Inside the outline: a pixel's centre on the inner side of every edge (the hull runs
        // one way round, so every turn has the same sign).
        for (int y = 0; y < height && outline.size() >= 3; ++y)
            for (int x = 0; x < width; ++x)
            {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                bool positive = false, negative = false;
                for (size_t e = 0; e < outline.size(); ++e)
                {
                    const Point& a = outline[e];
                    const Point& b = outline[(e + 1) % outline.size()];
                    const float turn = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
                    positive |= turn > 0;
                    negative |= turn < 0;
                }
                if (positive && negative)
                    continue;
                ++result.inside;
                result.lit += added(px, py) > kLit;
            }
        return result;
    }
};

TEST_F(ShowRenderFireTest, NoEdgeOfTheFiresBoxShows)
{
    // At 320 x 180 the indoor phase from its start, one fire step a frame for 14 s, then on to
    // two moments where the flight looks at the fire against the cave wall (30 s, and 45 s from
    // across the pool), each after a second of steps. Along the outline of the box the fire has
    // faded out: what it adds just inside the outline is what it adds just outside (its glow),
    // with no step where a face of the box would show; inside the outline its flames show.
    ASSERT_EQ(m_main->Resize(320, 180), 0);
    for (const auto& [dt, total] : {std::pair{0.0f, 0.0f}, {20.0f, 20.0f}, {68.0f, 88.0f}, {18.0f, 106.0f}})
        EXPECT_TRUE(ShowInWindow::Frame(dt, total)); // the outdoor timeline runs out; the next frame is indoors
    for (int step = 1; step <= 140; ++step)
        ASSERT_TRUE(ShowInWindow::Frame(0.1f, 106.0f + 0.1f * float(step)));
    ASSERT_EQ(m_main->GetPhase(), Main::PhaseIndoor);
    ASSERT_NEAR(m_main->GetIndoorScript().GetClock(), 14.0f, 1e-3f);
    float total = 120.0f;
    for (float moment : {30.0f, 45.0f})
    {
        ASSERT_TRUE(ShowInWindow::Frame(moment - 1.0f - (total - 106.0f), 105.0f + moment));
        for (int step = 1; step <= 10; ++step)
            ASSERT_TRUE(ShowInWindow::Frame(0.1f, 105.0f + moment + 0.1f * float(step)));
        total = 106.0f + moment;
        const FireInTheFrame fire = FireInAndAroundTheBox(total);
        EXPECT_LT(fire.meanStep, 1.0) << "mean step at indoor " << moment << " s";
        EXPECT_LE(fire.largestStep, 6) << "largest step at indoor " << moment << " s";
        // A fire that draws nothing shows no step either: inside the outline it must light
        // a good part of the frame.
        EXPECT_GT(fire.inside, 0) << "at indoor " << moment << " s";
        EXPECT_GT(fire.lit, fire.inside / 10) << "the fire adds no light inside its box at indoor " << moment << " s";
    }
}
} // namespace
