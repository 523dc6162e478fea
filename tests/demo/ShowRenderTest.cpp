// The director in this process on the built show tree, drawing into a small window through
// llvmpipe at a quarter-second step: probes of the back buffer at chosen frames, and Escape.
#include "core/Core.h"
#include "core/CoreTexture2D.h"
#include "demo/Main.h"
#include "platform/window/Window.h"
#include "tests/demo/ShowTree.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float kStep = 0.25f;

// Mean and spread of the brightness (the largest channel) in a box of the back buffer given
// in fractions of its size.
struct Probe
{
    float mean = 0.0f;
    int lowest = 255, highest = 0;
};

class ShowRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ShowTree::Available())
            GTEST_SKIP() << "the show's data tree is not built";
        m_tree = std::make_unique<ShowTree>("");
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(::chdir(m_tree->Bin().c_str()), 0);
        std::string error;
        m_window = platform::Window::Create("Vesk", 160, 90, false, &error);
        ASSERT_NE(m_window, nullptr) << error;
        Main::Instance = m_main = new Main();
        ASSERT_EQ(m_main->Init(m_window.get(), false), 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    void TearDown() override
    {
        if (m_main)
            m_main->Release();
        Main::Instance = nullptr;
        m_window.reset();
        if (!m_previousFolder.empty())
            EXPECT_EQ(::chdir(m_previousFolder.c_str()), 0);
        m_tree.reset();
    }

    // Frame `frame` of the run (frame 0 with dt 0); false when the show ends there.
    bool Frame(int frame, bool active = true)
    {
        const bool goOn = m_main->Frame(frame == 0 ? 0.0f : kStep, float(frame) * kStep, active);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "frame " << frame;
        return goOn;
    }

    Probe Look(float x0, float y0, float x1, float y1) const
    {
        CoreTexture2D* buffer = Core::Instance->m_backBuffer;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Core::Instance->m_device->ReadSubresource(buffer->m_texture, 0, &bytes), gpu::kOk);
        const int w = int(buffer->m_width), h = int(buffer->m_height);
        Probe p;
        double sum = 0.0;
        int count = 0;
        for (int y = int(y0 * h); y < int(y1 * h); ++y)
            for (int x = int(x0 * w); x < int(x1 * w); ++x)
            {
                const uint8_t* texel = &bytes[(size_t(y) * w + x) * 4];
                const int v = std::max({texel[0], texel[1], texel[2]});
                p.lowest = std::min(p.lowest, v);
                p.highest = std::max(p.highest, v);
                sum += v;
                ++count;
            }
        p.mean = count ? float(sum / count) : 0.0f;
        return p;
    }
    Probe Centre() const { return Look(0.3f, 0.3f, 0.7f, 0.7f); }
    Probe Whole() const { return Look(0.0f, 0.0f, 1.0f, 1.0f); }

    std::unique_ptr<ShowTree> m_tree;
    std::string m_previousFolder;
    std::unique_ptr<platform::Window> m_window;
    Main* m_main = nullptr;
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
    // With no card queued (17.25 s) the frame is the bare, even background.
    EXPECT_LT(centre[69].highest - centre[69].lowest, 12);
    // A lightning frame (52.25 s) is much brighter than the frame before it.
    EXPECT_GT(whole[209].mean, whole[208].mean + 40.0f);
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
