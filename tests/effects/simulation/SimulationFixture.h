// Shared set-up of the simulation tests: the volume tests' Core with the real shader folder,
// frame target and GL error check, a private texture folder, and helpers that move whole 64^3
// half-float volumes between the GPU and float arrays (cell (x, y, z) at
// ((z · 64 + y) · 64 + x) · channels; a packed volume reads as one channel).
#pragma once

#include "core/texture/CoreTexture3D.h"
#include "core/texture/Texture.h"
#include "effects/simulation/SimulationGrid.h"
#include "platform/gpu/FormatInfo.h"
#include "tests/effects/volume/VolumeFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace simtest
{
constexpr int N = SimulationGrid::Size;

inline size_t Index(int x, int y, int z, int channels = 1)
{
    return ((size_t(z) * N + y) * N + x) * channels;
}

inline float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent == 0)
    {
        const float f = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -f : f;
    }
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Round to nearest; values beyond the half range become infinities.
inline uint16_t FloatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const float a = std::fabs(f);
    if (std::isnan(f))
        return sign | 0x7E00;
    if (a >= 65520.0f)
        return sign | 0x7C00;
    if (a < std::ldexp(1.0f, -14))
        return sign | static_cast<uint16_t>(std::lround(a * std::ldexp(1.0f, 24)));
    int exponent;
    const float m = std::frexp(a, &exponent); // a = m · 2^exponent, m in [0.5, 1)
    long mantissa = std::lround((m * 2 - 1) * 1024);
    if (mantissa == 1024)
    {
        mantissa = 0;
        ++exponent;
    }
    return sign | static_cast<uint16_t>(((exponent + 14) << 10) | mantissa);
}

// What a render target of a half format stores for f on llvmpipe: f rounded toward zero to a
// half (values in the half range only).
inline float StoredAsHalf(float f)
{
    const float a = std::fabs(f);
    float kept;
    if (a < std::ldexp(1.0f, -14))
        kept = std::ldexp(std::trunc(a * std::ldexp(1.0f, 24)), -24);
    else
    {
        uint32_t bits;
        std::memcpy(&bits, &a, 4);
        bits &= ~uint32_t(0x1FFF); // the 13 mantissa bits a half lacks
        std::memcpy(&kept, &bits, 4);
    }
    return std::signbit(f) ? -kept : kept;
}

// A volume of `channels` floats per cell from f(x, y, z, channel).
template <typename F>
std::vector<float> Field(int channels, F f)
{
    std::vector<float> v(size_t(N) * N * N * channels);
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                for (int c = 0; c < channels; ++c)
                    v[Index(x, y, z, channels) + c] = f(x, y, z, c);
    return v;
}

// Cells whose values differ in any bit (a signed zero included) between two volumes.
inline size_t DifferingBits(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    return differing;
}

// Each cell's value from pick(x, y, z), then rounded to the half a volume will hold.
template <typename F>
std::vector<float> HalfField(F pick)
{
    return Field(1, [&](int x, int y, int z, int) { return HalfToFloat(FloatToHalf(pick(x, y, z))); });
}

class SimulationFixture : public VolumeFixture
{
protected:
    static void SetUpTestSuite()
    {
        VolumeFixture::SetUpTestSuite();
        s_folder = std::filesystem::temp_directory_path() / ("vesk-simulation-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        Texture::TextureFolder = s_folder.string() + "/";
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(s_folder);
        VolumeFixture::TearDownTestSuite();
    }

    // Values per cell: a packed volume's texel holds one value of each of several cells.
    static int Channels(const CoreTexture3D* volume)
    {
        return static_cast<int>(gpu::BytesPerTexel(volume->m_format) / 2 * volume->m_width / N);
    }

    static std::vector<float> ReadVolume(const CoreTexture3D* volume)
    {
        const std::vector<uint16_t> halves = Read<uint16_t>(volume->m_texture, 0);
        std::vector<float> out(halves.size());
        for (size_t i = 0; i < halves.size(); ++i)
            out[i] = HalfToFloat(halves[i]);
        return out;
    }

    static void WriteVolume(CoreTexture3D* volume, const std::vector<float>& values)
    {
        const int channels = Channels(volume);
        ASSERT_EQ(values.size(), size_t(N) * N * N * channels);
        std::vector<uint16_t> halves(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            halves[i] = FloatToHalf(values[i]);
        Device()->UpdateSubresource(volume->m_texture, 0, nullptr, halves.data(), N * channels * 2,
                                    N * N * channels * 2);
    }

    static inline std::filesystem::path s_folder;
};
} // namespace simtest
