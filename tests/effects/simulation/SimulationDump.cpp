// Writes the raw bytes of every volume of the fire (over the show's base image) and of the
// water (with a solid block in the pour) after given numbers of steps, one file per simulation
// and step count: "<out>/fire-<steps>.bin", "<out>/water-<steps>.bin", the volumes in
// order. Two builds' files compared byte for byte tell whether a change to the passes kept
// the simulations' state exactly.
//   simulation_dump OUT_DIR [STEPS...]   (default steps: 1 5 100 400)
#include "core/Core.h"
#include "core/effect/Effect.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/Texture.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
bool Dump(Core* core, SimulationGrid& grid, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    for (int n = 0; n < grid.Count(); ++n)
    {
        std::vector<uint8_t> bytes;
        if (core->m_device->ReadSubresource(grid.Volume(n)->m_texture, 0, &bytes) != gpu::kOk)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return static_cast<bool>(out);
}

// A solid block under the source, in the path of the pour, as the voxeliser would write it.
void WriteBlock(Core* core, CoreTexture3D* obstacles)
{
    const int n = SimulationGrid::Size;
    std::vector<uint16_t> halves(size_t(n) * n * n, 0);
    for (int z = 20; z < 36; ++z)
        for (int y = 12; y < 20; ++y)
            for (int x = 28; x < 44; ++x)
                halves[(size_t(z) * n + y) * n + x] = 0x3C00; // 1.0
    core->m_device->UpdateSubresource(obstacles->m_texture, 0, nullptr, halves.data(), n * 2, n * n * 2);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUT_DIR [STEPS...]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<int> dumpAt;
    for (int i = 2; i < argc; ++i)
        dumpAt.push_back(std::atoi(argv[i]));
    if (dumpAt.empty())
        dumpAt = {1, 5, 100, 400};

    std::string error;
    auto window = platform::Window::Create("Vesk", 1280, 720, false, &error);
    Core* core = nullptr;
    if (!window || Core::Create(window.get(), true, &core) != 0)
    {
        std::fprintf(stderr, "no window or Core: %s\n", error.c_str());
        return 1;
    }
    Core::Instance = core;
    Effect::EngineCore = core;
    Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
    Texture::TextureFolder = VESK_SHOW_DIR "/textures/";

    bool ok = true;
    {
        const float box[6] = {0, 0, 0, 200, 200, 400};
        FireSimulationModel fire("fire", core, nullptr, 64, 64, 64, box, nullptr);
        fire.SetAnimate(true);
        int done = 0;
        for (int steps : dumpAt)
        {
            for (; done < steps; ++done)
                fire.Update(0.1f, done * 0.1f);
            ok = Dump(core, fire.Grid(), folder + "/fire-" + std::to_string(steps) + ".bin") && ok;
        }
    }
    {
        const float box[6] = {0, 0, 0, 10, 10, 10};
        FluidSimulationModel water("water", core, nullptr, 64, 64, 64, box, nullptr);
        WriteBlock(core, water.GetObstacleTexture());
        water.Reset();
        water.SetAnimate(true);
        int done = 0;
        for (int steps : dumpAt)
        {
            for (; done < steps; ++done)
                water.Update(0.02f, 0);
            ok = Dump(core, water.Grid(), folder + "/water-" + std::to_string(steps) + ".bin") && ok;
        }
    }
    if (!ok)
        std::fprintf(stderr, "a volume could not be read or written\n");
    return ok ? 0 : 1;
}
