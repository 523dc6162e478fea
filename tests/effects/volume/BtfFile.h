// Writes ".btf" transfer-function files for the tests: counts, then colour and alpha keys.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct BtfColorKey
{
    int32_t position;
    float r, g, b;
};
struct BtfAlphaKey
{
    int32_t position;
    float alpha;
};

inline void AppendBytes(std::string* out, const void* data, size_t bytes)
{
    out->append(static_cast<const char*>(data), bytes);
}

// The file bytes; colourCount / alphaCount override the header's counts when not negative.
inline std::string BtfBytes(const std::vector<BtfColorKey>& colors, const std::vector<BtfAlphaKey>& alphas,
                            int64_t colorCount = -1, int64_t alphaCount = -1)
{
    std::string out;
    const uint32_t nc = colorCount < 0 ? uint32_t(colors.size()) : uint32_t(colorCount);
    const uint32_t na = alphaCount < 0 ? uint32_t(alphas.size()) : uint32_t(alphaCount);
    AppendBytes(&out, &nc, 4);
    AppendBytes(&out, &na, 4);
    for (const BtfColorKey& k : colors)
    {
        AppendBytes(&out, &k.position, 4);
        AppendBytes(&out, &k.r, 12);
    }
    for (const BtfAlphaKey& k : alphas)
    {
        AppendBytes(&out, &k.position, 4);
        AppendBytes(&out, &k.alpha, 4);
    }
    return out;
}
