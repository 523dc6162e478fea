/*
 * Runs the show's director in this process on a built data tree. SetUp skips the test when there
 * is no data, moves into the tree's bin folder, opens a 160 x 90 window and starts Main there, and
 * TearDown undoes these steps in reverse. Frame wraps one director frame with a GL error check,
 * and Look reads the back buffer back to measure brightness.
 */
#include "tests/demo/ShowInWindow.h"

#include "core/Core.h"
#include "core/texture/CoreTexture2D.h"

#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

void ShowInWindow::SetUp()
{
    if (!ShowTree::HasData())
        GTEST_SKIP() << "the show's data tree is not built";
    m_tree = std::make_unique<ShowTree>("");
    char cwd[4096];
    // The show opens its data by paths relative to the bin folder (such as ../textures/...), so
    // the old folder is kept for TearDown to return to.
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

void ShowInWindow::TearDown()
{
    if (m_main)
        m_main->Release();
    Main::Instance = m_main = nullptr;
    m_window.reset();
    platform::Window::Shutdown();
    // A skipped or failed SetUp may never record the folder: then there is nothing to restore.
    if (!m_previousFolder.empty())
    {
        EXPECT_EQ(::chdir(m_previousFolder.c_str()), 0);
    }
    m_tree.reset();
}

bool ShowInWindow::Frame(float dt, float totalTime, bool active)
{
    const bool goOn = m_main->Frame(dt, totalTime, active);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "frame at " << totalTime << " s";
    return goOn;
}

std::vector<uint8_t> ReadBackBuffer()
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Core::Instance->m_device->ReadSubresource(Core::Instance->m_backBuffer->m_texture, 0, &bytes), gpu::kOk);
    return bytes;
}

ShowInWindow::Probe ShowInWindow::Look(float x0, float y0, float x1, float y1) const
{
    CoreTexture2D* buffer = Core::Instance->m_backBuffer;
    const std::vector<uint8_t> bytes = ReadBackBuffer();
    const int w = int(buffer->m_width), h = int(buffer->m_height);
    Probe p;
    double sum = 0.0;
    std::vector<int> values;
    for (int y = int(y0 * h); y < int(y1 * h); ++y)
        for (int x = int(x0 * w); x < int(x1 * w); ++x)
        {
            const uint8_t* texel = &bytes[(size_t(y) * w + x) * 4];
            // Brightness is the largest of red, green and blue; alpha is not read.
            const int v = std::max({texel[0], texel[1], texel[2]});
            p.lowest = std::min(p.lowest, v);
            p.highest = std::max(p.highest, v);
            // For example, (200, 50, 100) counts, since 200 > 150 and 200 > 100 + 80.
            p.fiery += texel[0] > 150 && texel[0] > texel[2] + 80;
            sum += v;
            values.push_back(v);
        }
    // An empty box keeps the defaults, with lowest 255 above highest 0.
    if (values.empty())
        return p;
    p.mean = float(sum / values.size());
    // With 100 values, index 95 holds the 96th smallest.
    std::nth_element(values.begin(), values.begin() + values.size() * 95 / 100, values.end());
    p.high = values[values.size() * 95 / 100];
    return p;
}
