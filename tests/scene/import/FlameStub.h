// Stands in for the candle flames in the scene import tests and benchmark: the flames live
// above the scene module, so the loader's flame factory makes these models instead. They keep
// the flame node's name and box and draw nothing.
#pragma once

#include "scene/Model.h"
#include "scene/import/SceneGraphLoader.h"

#include <string>

namespace importtest
{
class FlameStub : public Model
{
public:
    FlameStub(const std::string& name, Core* core, const float box[6]) : Model(core, name, box, false, nullptr) {}
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override {}
};

// A flame factory for SceneGraphLoader::SetFlameFactory.
inline Model* MakeFlameStub(const std::string& name, Core* core, const float box[6])
{
    return new FlameStub(name, core, box);
}
} // namespace importtest
