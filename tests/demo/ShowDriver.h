// The whole program in this process on its own copy of the built data tree, in a window of a
// chosen size, run from the tree's bin folder: start-up, frames of a given step, and a way to
// reach a moment of either phase's timeline. Benchmarks and the frame renderer drive it.
#pragma once

#include "demo/Main.h"
#include "platform/window/Window.h"
#include "tests/demo/ShowTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ShowDriver
{
public:
    // emptySphereCache: start from an empty sphere-set cache (the sets are fitted at start-up).
    ShowDriver(int width, int height, bool emptySphereCache = false);
    ~ShowDriver();
    ShowDriver(const ShowDriver&) = delete;
    ShowDriver& operator=(const ShowDriver&) = delete;

    // Set-up and the first frame; false (with the reason in `error`) when either fails.
    bool Start(std::string* error = nullptr);
    // One frame of dt seconds, finished on the GPU; false when the show ends there.
    bool Frame(float dt);
    // Frames of at most coarseStep seconds until the phase's timeline is within `fineSpan`
    // seconds of `time`, then frames of fineStep up to `time` (the last one shorter if needed).
    // The simulations clamp their step, so the fine span is their warm-up before the moment.
    // False when the show ends first.
    bool AdvanceTo(int phase, float time, float coarseStep, float fineSpan, float fineStep);
    // The phase's timeline clock.
    float Clock(int phase) const;

    // The back buffer as it is presented: RGBA bytes, top row first.
    std::vector<uint8_t> BackBuffer(int* width, int* height) const;

    Main* GetMain() const { return m_main; }
    float Total() const { return m_total; }

private:
    ShowTree m_tree;
    std::string m_previousFolder;
    std::unique_ptr<platform::Window> m_window;
    std::string m_windowError;
    Main* m_main = nullptr;
    float m_total = 0.0f;
};
