#include "tools/content/TransferTables.h"

#include <cstring>
#include <fstream>

namespace
{

void Put(std::vector<uint8_t>& out, const void* value)
{
    // The generator runs on little-endian hosts only (x86-64 and arm64), like the engine.
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

bool TransferTables::WriteBtf(const std::string& path, const std::vector<ColourKey>& colours,
                              const std::vector<AlphaKey>& alphas)
{
    std::vector<uint8_t> out;
    const uint32_t nc = uint32_t(colours.size()), na = uint32_t(alphas.size());
    Put(out, &nc);
    Put(out, &na);
    for (const ColourKey& k : colours)
    {
        Put(out, &k.position);
        Put(out, &k.r);
        Put(out, &k.g);
        Put(out, &k.b);
    }
    for (const AlphaKey& k : alphas)
    {
        Put(out, &k.position);
        Put(out, &k.alpha);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(file);
}

bool TransferTables::WriteFire(const std::string& transferDir)
{
    // The fire's cast takes its opacity from the simulated density, not from this table, so
    // every temperature must have a colour that reads right wherever there is density: cooled
    // gas is grey smoke (a dim grey once the director scales the colours tenfold), hot gas goes
    // through dark red and orange to yellow-white.
    return WriteBtf(transferDir + "/fire.btf",
                    {{0, 0.010f, 0.010f, 0.010f},
                     {300, 0.014f, 0.012f, 0.011f},
                     {800, 0.10f, 0.012f, 0.002f},
                     {1400, 0.28f, 0.04f, 0.0f},
                     {2100, 0.65f, 0.20f, 0.015f},
                     {2800, 1.0f, 0.55f, 0.10f},
                     {3500, 1.0f, 0.80f, 0.35f},
                     {4095, 1.0f, 0.96f, 0.82f}},
                    {{0, 0.0f}, {150, 0.0f}, {800, 0.04f}, {1800, 0.16f}, {3000, 0.38f}, {4095, 0.6f}});
}

bool TransferTables::WriteSkull(const std::string& transferDir)
{
    return WriteBtf(transferDir + "/zuv_cthead_skull.btf",
                    {{0, 0.0f, 0.0f, 0.0f},
                     {900, 0.45f, 0.22f, 0.18f},
                     {1300, 0.60f, 0.36f, 0.30f},
                     {1800, 0.80f, 0.70f, 0.56f},
                     {2400, 0.93f, 0.88f, 0.74f},
                     {3200, 0.98f, 0.95f, 0.86f},
                     {4095, 1.0f, 1.0f, 0.96f}},
                    {{0, 0.0f},
                     {850, 0.0f},
                     {1000, 0.006f},
                     {1250, 0.006f},
                     {1500, 0.0f},
                     {1650, 0.0f},
                     {2200, 0.5f},
                     {2700, 0.9f},
                     {4095, 1.0f}});
}
