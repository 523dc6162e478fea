// The water as the cast tests and benchmarks see it: reset, its source poured for 15 steps, then
// shown in a 150-unit box, so the level set holds both the pool and a falling stream.
#pragma once

#include "effects/simulation/FluidSimulationModel.h"

#include <memory>

namespace simtest
{
inline std::unique_ptr<FluidSimulationModel> PouredWater(Core* core, VolumeRenderer* renderer)
{
    const float box[6] = {0, 0, 0, 10, 10, 10};
    auto water = std::make_unique<FluidSimulationModel>("water", core, renderer, 64, 64, 64, box, nullptr);
    water->Reset();
    water->SetAnimate(true);
    water->SetRender(true);
    for (int step = 0; step < 15; ++step)
        water->Update(0.02f, 0);
    const float shown[6] = {0, 0, 0, 150, 150, 150};
    water->SetBoundingBox(shown);
    return water;
}
} // namespace simtest
