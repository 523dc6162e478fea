// A transfer function: colour and opacity keys over the sample range 0..4095, read from a ".btf"
// file and turned into a 4096-entry RGBA table. ".btf" is little-endian with no magic: u32 colour
// key count nc, u32 alpha key count na, nc keys (i32 position, f32 r, g, b), na keys (i32
// position, f32 alpha), and nothing else. Both maps always hold keys at 0 and 4095.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>

class TransferFunction
{
public:
    static constexpr int32_t TableSize = 4096;
    static constexpr int32_t LastPosition = TableSize - 1;
    static constexpr size_t TableBytes = size_t(TableSize) * 4;

    struct Color
    {
        float r = 0.0f, g = 0.0f, b = 0.0f;
    };

    // The four default keys: colour (0, 0, 0) at 0 and (1, 1, 1) at 4095, alpha 0 at both.
    TransferFunction();
    ~TransferFunction();

    // An empty path loads nothing and succeeds. A file that does not open, is not exactly as long
    // as its counts say, or holds a position outside 0..4095, a value that is not finite or
    // neighbouring keys too far apart to ramp between in float is refused (false, logged) with the
    // keys unchanged; end keys the file lacks are added. A file with values outside 0..1 (clamped
    // in the table) or two keys at one position (the later is used) is used, and said so. name
    // (the path) goes into the messages.
    bool Load(const std::string& path);
    bool Load(std::istream& in, const std::string& name = "");

    // Builds the table and writes it as TableBytes bytes r, g, b, a per entry. Values are clamped
    // to [0, 1] before the conversion to bytes.
    void ToRGBA8(uint8_t* out) const;
    // The table as floats (4 per entry), before the byte conversion.
    void ToFloats(float* out) const;
    // One channel value as a byte: v · 255 in single precision, truncated, after the clamp.
    static uint8_t ToByte(float v);

    const std::map<int32_t, Color>& ColorKeys() const { return m_colorKeys; }
    const std::map<int32_t, float>& AlphaKeys() const { return m_alphaKeys; }

private:
    void InterpolateColors(float* table) const;
    void InterpolateAlpha(float* table) const;
    void DestroyColorKeys();
    static void AddEndKeys(std::map<int32_t, Color>* colors, std::map<int32_t, float>* alphas);

    std::map<int32_t, Color> m_colorKeys;
    std::map<int32_t, float> m_alphaKeys;
};
