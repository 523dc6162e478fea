// The show's transfer functions as ".btf" files: colour keys and opacity keys over the 12-bit
// sample range, written little-endian as counts followed by (position, r, g, b) and
// (position, alpha) records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TransferTables
{
public:
    struct ColourKey
    {
        int32_t position;
        float r, g, b;
    };
    struct AlphaKey
    {
        int32_t position;
        float alpha;
    };

    static bool WriteBtf(const std::string& path, const std::vector<ColourKey>& colours,
                         const std::vector<AlphaKey>& alphas);

    // Fire: grey smoke at 0, through dark red and orange to yellow-white at the top.
    static bool WriteFire(const std::string& transferDir);
    // Skull: air and soft tissue clear, bone partly see-through, from dark in shadow to pale ivory.
    static bool WriteSkull(const std::string& transferDir);
};
