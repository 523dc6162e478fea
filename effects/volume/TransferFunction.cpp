/*
 * Reads a transfer function as sorted colour and alpha keys at integer table positions and expands
 * them into a 4-float-per-entry RGBA table by straight ramps between neighbouring keys. Load
 * checks the header, the exact byte count, every position and value, and the ramp differences. It
 * replaces the current keys only after all of these pass, so a refused file leaves the previous
 * function in place. Keys at 0 and LastPosition are added wherever a file lacks them, so each ramp
 * has keys at both ends of the table. ToRGBA8 clamps the float table into bytes.
 */
#include "effects/volume/TransferFunction.h"

#include "core/CoreLog.h"
#include "core/files/DataFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// Two little-endian u32 counts, colour keys first, then alpha keys.
constexpr uint64_t HeaderBytes = 8;
// An i32 position followed by three floats, r, g and b.
constexpr uint64_t ColorKeyBytes = 16;
// An i32 position followed by one float, alpha.
constexpr uint64_t AlphaKeyBytes = 8;

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled byte by byte, so the file is read as little-endian whatever the host's byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t ReadI32(const uint8_t* p)
{
    return static_cast<int32_t>(ReadU32(p));
}

float ReadF32(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float v;
    // Copies the bits rather than casting, so the float keeps its exact bit pattern.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool ValidPosition(int32_t position)
{
    return position >= 0 && position <= TransferFunction::LastPosition;
}

// The stream's length from the current position, restoring the position; -1 when unknown.
int64_t RemainingBytes(std::istream& in)
{
    const std::streampos start = in.tellg();
    // A stream that cannot report its position, such as a pipe, yields -1 and Load then refuses
    // it.
    if (start == std::streampos(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(start);
    if (end == std::streampos(-1) || !in)
        return -1;
    return static_cast<int64_t>(end - start);
}

// Entries p0..p1 of one channel from neighbouring keys, as the colour ramps build them: the
// product and the sum in double precision, stored as single.
void RampDouble(float* table, int channel, int32_t p0, float c0, int32_t p1, float c1)
{
    // Map keys are distinct and sorted, so p1 − p0 is at least 1 and the division is defined.
    const float step = (c1 - c0) / static_cast<float>(p1 - p0);
    // Both ends are written; with p0 0, c0 0, p1 4, c1 1 the entries are 0, 0.25, 0.5, 0.75, 1.
    // The next ramp starts at p1 and rewrites that entry with its own c0.
    for (int32_t k = 0; k <= p1 - p0; ++k)
        table[(p0 + k) * 4 + channel] = static_cast<float>(double(c0) + double(k) * double(step));
}
// What a file holds that is used all the same: values outside 0..1 (the table clamps them) and
// keys at a position an earlier key took (the later key is used). The first of each is named.
class KeyNotes
{
public:
    void Value(const char* kind, uint64_t index, int32_t position, float value)
    {
        // The counter grows with every outside value, one per channel, but only the first call,
        // which sees 0, records its text.
        if ((value >= 0.0f && value <= 1.0f) || m_outside++ > 0)
            return;
        char text[160];
        std::snprintf(text, sizeof text, "%s key %llu (position %d) holds %g", kind,
                      static_cast<unsigned long long>(index), static_cast<int>(position), double(value));
        m_firstOutside = text;
    }
    void Position(const char* kind, uint64_t index, int32_t position, bool taken)
    {
        // Same pattern for repeated positions: all are counted and only the first is described.
        if (!taken || m_repeated++ > 0)
            return;
        m_firstRepeated = std::string(kind) + " key " + std::to_string(index) + " is at position " +
                          std::to_string(position) + " like an earlier one";
    }
    void Log(const std::string& file) const
    {
        if (m_outside > 0)
            CoreLog::Info("%s: %s%s, outside 0..1: the table clamps such values to 0..1", file.c_str(),
                          m_firstOutside.c_str(), More(m_outside).c_str());
        if (m_repeated > 0)
            CoreLog::Info("%s: %s%s: the later key at a position is used", file.c_str(), m_firstRepeated.c_str(),
                          More(m_repeated).c_str());
    }

private:
    // A count of 3 yields " (and 2 more)"; a count of 1 adds nothing.
    static std::string More(int count) { return count > 1 ? " (and " + std::to_string(count - 1) + " more)" : ""; }
    int m_outside = 0;
    int m_repeated = 0;
    std::string m_firstOutside;
    std::string m_firstRepeated;
};

// Why two neighbouring keys cannot be ramped between, or "".
template <typename Value>
std::string FirstOverflow(const char* kind, const std::map<int32_t, Value>& keys, int channels,
                          float (*channel)(const Value&, int))
{
    // Walks adjacent pairs in position order; previous trails next by one.
    for (auto next = std::next(keys.begin()), previous = keys.begin(); next != keys.end(); previous = next++)
        for (int c = 0; c < channels; ++c)
        {
            const float from = channel(previous->second, c), to = channel(next->second, c);
            // Each key is finite, but the difference can still overflow: 3e38 and −3e38 give an
            // infinite step.
            if (!std::isfinite(to - from))
            {
                char text[200];
                std::snprintf(text, sizeof text, "%s keys at positions %d and %d (%g and %g) are too far apart to ramp",
                              kind, static_cast<int>(previous->first), static_cast<int>(next->first), double(from),
                              double(to));
                return text;
            }
        }
    return "";
}

std::string RampOverflow(const std::map<int32_t, TransferFunction::Color>& colors,
                         const std::map<int32_t, float>& alphas)
{
    const std::string colour =
        FirstOverflow<TransferFunction::Color>("colour", colors, 3, [](const TransferFunction::Color& c, int i) {
            return i == 0 ? c.r : i == 1 ? c.g : c.b;
        });
    if (!colour.empty())
        return colour;
    // Colour is checked first, so only the colour message is returned when both would overflow.
    return FirstOverflow<float>("alpha", alphas, 1, [](const float& a, int) { return a; });
}
} // namespace

TransferFunction::TransferFunction()
{
    // A new function ramps black to white in colour and holds alpha at 0.
    AddEndKeys(&m_colorKeys, &m_alphaKeys);
}

TransferFunction::~TransferFunction()
{
    m_alphaKeys.clear();
    DestroyColorKeys();
}

void TransferFunction::DestroyColorKeys()
{
    m_colorKeys.clear();
}

void TransferFunction::AddEndKeys(std::map<int32_t, Color>* colors, std::map<int32_t, float>* alphas)
{
    // emplace leaves an existing entry alone, so a file's own key at 0 or LastPosition wins over
    // these defaults.
    alphas->emplace(0, 0.0f);
    alphas->emplace(LastPosition, 0.0f);
    colors->emplace(0, Color{0.0f, 0.0f, 0.0f});
    colors->emplace(LastPosition, Color{1.0f, 1.0f, 1.0f});
}

bool TransferFunction::Load(const std::string& path)
{
    // An empty path is accepted and keeps the current keys.
    if (path.empty())
        return true;
    std::ifstream in;
    std::string reason;
    if (!DataFile::Open(in, path, std::ios::binary, &reason))
    {
        CoreLog::Info("Transfer function file %s cannot be opened: %s", path.c_str(), reason.c_str());
        return false;
    }
    if (!Load(in, path))
    {
        CoreLog::Info("Transfer function file %s refused", path.c_str());
        return false;
    }
    return true;
}

bool TransferFunction::Load(std::istream& in, const std::string& name)
{
    const std::string file = name.empty() ? "Transfer function file" : "Transfer function file " + name;
    uint8_t header[HeaderBytes];
    if (!in.read(reinterpret_cast<char*>(header), HeaderBytes))
    {
        CoreLog::Info("%s is shorter than its header", file.c_str());
        return false;
    }
    const uint64_t colorCount = ReadU32(header);
    const uint64_t alphaCount = ReadU32(header + 4);
    // Counts are at most 2³², so the products cannot overflow 64 bits. Two colour keys and three
    // alpha keys need 2 × 16 + 3 × 8 = 56 bytes after the header.
    const uint64_t keyBytes = colorCount * ColorKeyBytes + alphaCount * AlphaKeyBytes;
    const int64_t remaining = RemainingBytes(in);
    // The size must match exactly, so trailing bytes are refused as well as short files.
    if (remaining < 0 || uint64_t(remaining) != keyBytes)
    {
        CoreLog::Info("%s holds %lld bytes of keys where its counts (%llu colour, %llu alpha) need %llu", file.c_str(),
                      static_cast<long long>(remaining), static_cast<unsigned long long>(colorCount),
                      static_cast<unsigned long long>(alphaCount), static_cast<unsigned long long>(keyBytes));
        return false;
    }
    std::vector<uint8_t> keys(keyBytes);
    // Zero counts skip the read, because reading into an empty vector is not needed.
    if (keyBytes && !in.read(reinterpret_cast<char*>(keys.data()), std::streamsize(keyBytes)))
    {
        CoreLog::Info("%s could not be read to its end", file.c_str());
        return false;
    }

    std::map<int32_t, Color> colors;
    std::map<int32_t, float> alphas;
    KeyNotes notes;
    const uint8_t* p = keys.data();
    for (uint64_t i = 0; i < colorCount; ++i, p += ColorKeyBytes)
    {
        const int32_t position = ReadI32(p);
        const Color c{ReadF32(p + 4), ReadF32(p + 8), ReadF32(p + 12)};
        if (!ValidPosition(position) || !std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b))
        {
            CoreLog::Info("%s: colour key %llu (position %d) is outside 0..4095 or not finite", file.c_str(),
                          static_cast<unsigned long long>(i), position);
            return false;
        }
        notes.Value("colour", i, position, c.r);
        notes.Value("colour", i, position, c.g);
        notes.Value("colour", i, position, c.b);
        notes.Position("colour", i, position, colors.count(position) != 0);
        // Assignment replaces an earlier key at the same position, which is the "later key is
        // used" rule that KeyNotes reports.
        colors[position] = c;
    }
    for (uint64_t i = 0; i < alphaCount; ++i, p += AlphaKeyBytes)
    {
        const int32_t position = ReadI32(p);
        const float a = ReadF32(p + 4);
        if (!ValidPosition(position) || !std::isfinite(a))
        {
            CoreLog::Info("%s: alpha key %llu (position %d) is outside 0..4095 or not finite", file.c_str(),
                          static_cast<unsigned long long>(i), position);
            return false;
        }
        notes.Value("alpha", i, position, a);
        notes.Position("alpha", i, position, alphas.count(position) != 0);
        alphas[position] = a;
    }
    // End keys are added after parsing, so they never count as repeated positions.
    AddEndKeys(&colors, &alphas);
    // The ramps take the difference of neighbouring keys: one that leaves float range would fill
    // the table with infinities and NaNs.
    const std::string overflow = RampOverflow(colors, alphas);
    if (!overflow.empty())
    {
        CoreLog::Info("%s: %s", file.c_str(), overflow.c_str());
        return false;
    }
    notes.Log(file);
    // The members change only here, after every check has passed.
    m_colorKeys = std::move(colors);
    m_alphaKeys = std::move(alphas);
    return true;
}

void TransferFunction::InterpolateColors(float* table) const
{
    auto previous = m_colorKeys.begin();
    // Each ramp runs from one key to the next, so keys at 0 and LastPosition cover the whole
    // range.
    for (auto next = std::next(previous); next != m_colorKeys.end(); previous = next++)
    {
        const Color& c0 = previous->second;
        const Color& c1 = next->second;
        RampDouble(table, 0, previous->first, c0.r, next->first, c1.r);
        RampDouble(table, 1, previous->first, c0.g, next->first, c1.g);
        RampDouble(table, 2, previous->first, c0.b, next->first, c1.b);
    }
}

void TransferFunction::InterpolateAlpha(float* table) const
{
    auto previous = m_alphaKeys.begin();
    for (auto next = std::next(previous); next != m_alphaKeys.end(); previous = next++)
    {
        const int32_t p0 = previous->first;
        const float a0 = previous->second;
        const float step = (next->second - a0) / static_cast<float>(next->first - p0);
        for (int32_t k = 0; k <= next->first - p0; ++k)
            table[(p0 + k) * 4 + 3] = a0 + static_cast<float>(double(k) * double(step));
    }
}

void TransferFunction::ToFloats(float* out) const
{
    // Colour writes channels 0–2 and alpha writes channel 3 of each entry, so the two passes never
    // overwrite each other.
    InterpolateColors(out);
    InterpolateAlpha(out);
}

uint8_t TransferFunction::ToByte(float v)
{
    // NaN fails both comparisons and lands on 0.
    const float clamped = v >= 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
    // Truncates rather than rounds: 0.5 gives 127.5, stored as 127; 1.0 gives 255.
    return static_cast<uint8_t>(static_cast<int>(clamped * 255.0f));
}

void TransferFunction::ToRGBA8(uint8_t* out) const
{
    // out must hold TableSize × 4 bytes, one per channel, in the same order as the float table.
    std::vector<float> table(size_t(TableSize) * 4, 0.0f);
    ToFloats(table.data());
    for (size_t i = 0; i < table.size(); ++i)
        out[i] = ToByte(table[i]);
}
