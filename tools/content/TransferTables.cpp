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
    // The head's bone samples carry how much light reaches them (from 2200 in shadow to 3400
    // in the open, the teeth above): one opacity over that range, so the shading shows as
    // colour, from dark brown-grey to pale ivory, and a wall lets a little of what lies behind
    // it through. Air and soft tissue stay clear.
    return WriteBtf(transferDir + "/zuv_cthead_skull.btf",
                    {{0, 0.0f, 0.0f, 0.0f},
                     {1800, 0.18f, 0.17f, 0.15f},
                     {2300, 0.03f, 0.028f, 0.025f},
                     {2800, 0.12f, 0.11f, 0.09f},
                     {3100, 0.40f, 0.37f, 0.31f},
                     {3400, 1.0f, 0.95f, 0.82f},
                     {3500, 0.85f, 0.83f, 0.74f},
                     {4095, 1.0f, 1.0f, 0.92f}},
                    {{0, 0.0f}, {1400, 0.0f}, {2300, 0.4f}, {3400, 0.4f}, {3500, 0.6f}, {4095, 0.6f}});
}
