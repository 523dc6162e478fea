// A test fixture that runs the director in this process on the built show tree, drawing into a
// small window through llvmpipe: set-up and teardown as the program does them, frames that fail
// on any GL error, and brightness probes of the back buffer.
#pragma once

#include "demo/Main.h"
#include "platform/window/Window.h"
#include "tests/demo/ShowTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The back buffer's texels, four bytes each, row by row.
std::vector<uint8_t> ReadBackBuffer();

class ShowInWindow : public ::testing::Test
{
protected:
    // Mean, spread and 95th percentile of the brightness (the largest channel) in a box of the
    // back buffer given in fractions of its size, and how many of its pixels glow like fire
    // (bright, red well above blue).
    struct Probe
    {
        float mean = 0.0f;
        int lowest = 255, highest = 0, high = 0;
        int fiery = 0;
    };

    void SetUp() override;
    void TearDown() override;

    // One frame of dt seconds ending at totalTime; false when the show ends there.
    bool Frame(float dt, float totalTime, bool active = true);

    Probe Look(float x0, float y0, float x1, float y1) const;
    Probe Centre() const { return Look(0.3f, 0.3f, 0.7f, 0.7f); }
    Probe Whole() const { return Look(0.0f, 0.0f, 1.0f, 1.0f); }

    std::unique_ptr<ShowTree> m_tree;
    std::string m_previousFolder;
    std::unique_ptr<platform::Window> m_window;
    Main* m_main = nullptr;
};
