// The indoor flight through the built show, drawn into a small window: every pixel of the main
// pass is covered by some surface. A pixel left at the cleared depth shows as a hard-edged black
// void in the cave (an opening to nowhere, or a wall beyond the camera's far distance).
#include "core/Core.h"
#include "core/texture/CoreTexture2D.h"
#include "tests/demo/ShowInWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
class IndoorCoverageTest : public ShowInWindow
{
protected:
    // How many pixels of the depth buffer the last frame left at the cleared depth, and a few of
    // their positions (column, row from the top) for the message.
    int Uncovered(std::string* where)
    {
        std::vector<uint8_t> bytes;
        CoreTexture2D* depth = Core::Instance->m_depthTexture;
        EXPECT_EQ(Core::Instance->m_device->ReadSubresource(depth->m_texture, 0, &bytes), gpu::kOk);
        const int w = int(depth->m_width), h = int(depth->m_height);
        if (bytes.size() != size_t(w) * h * sizeof(float))
        {
            ADD_FAILURE() << "depth read back " << bytes.size() << " bytes";
            return 0;
        }
        int count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                float d = 0.0f;
                std::memcpy(&d, &bytes[(size_t(y) * w + x) * sizeof(float)], sizeof(float));
                if (d < 1.0f)
                    continue;
                if (++count <= 4)
                    *where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        return count;
    }
};

TEST_F(IndoorCoverageTest, EveryPixelOfTheIndoorFlightIsDrawnEveryTwoSeconds)
{
    // Long steps run the outdoor timeline out; the next frame plays indoors with its clock at 0.
    EXPECT_TRUE(Frame(0.0f, 0.0f));
    EXPECT_TRUE(Frame(20.0f, 20.0f));
    EXPECT_TRUE(Frame(68.0f, 88.0f));
    EXPECT_TRUE(Frame(18.0f, 106.0f));
    float total = 106.0f;
    for (int t = 0; t <= 124; t += 2)
    {
        const float dt = t == 0 ? 0.0f : 2.0f;
        total += dt;
        ASSERT_TRUE(Frame(dt, total)) << "indoor " << t << " s";
        ASSERT_EQ(m_main->GetPhase(), Main::PhaseIndoor);
        ASSERT_EQ(m_main->GetIndoorScript().GetClock(), float(t));
        std::string where;
        EXPECT_EQ(Uncovered(&where), 0) << "indoor " << t << " s, undrawn pixels at" << where;
    }
}
} // namespace
