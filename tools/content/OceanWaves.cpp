/*
 * Builds the looping sea height-field frames. Spectrum draws one random wave for each integer wave
 * vector inside a disc. For each frame, RenderFrames puts every wave's complex amplitude in its
 * FFT bin, runs a 2-D inverse FFT as rows then columns, and keeps the real part. Heights from all
 * frames are scaled by one shared RMS, so brightness does not flicker from frame to frame, then
 * shaped and quantised to grey. WriteFrames renders at the class's Size and FrameCount and writes
 * one TGA per frame.
 */
#include "tools/content/OceanWaves.h"

#include "tools/content/ImageIO.h"
#include "tools/content/Rng.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{

using Complex = std::complex<double>;
constexpr double Pi = 3.14159265358979323846;

// In-place iterative radix-2 inverse FFT (without 1/n) of n = 2^k values spaced by stride.
void InverseFft(Complex* data, int n, int stride)
{
    // Bit-reversal reordering: j holds the bit-reversed index of i and is advanced by a reversed
    // increment (clear the leading ones, then set the next bit). Swapping only when i < j
    // exchanges each pair once.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i * stride], data[j * stride]);
    }
    // Butterflies over doubling block lengths. The twiddle step exp(+2πi/length) has a positive
    // sign, which is what makes this the inverse transform. n must be a power of two or the blocks
    // do not tile the line.
    for (int length = 2; length <= n; length <<= 1)
    {
        const Complex step = std::polar(1.0, 2.0 * Pi / length);
        for (int i = 0; i < n; i += length)
        {
            Complex w(1.0, 0.0);
            for (int k = 0; k < length / 2; ++k)
            {
                const Complex a = data[(i + k) * stride];
                const Complex b = data[(i + k + length / 2) * stride] * w;
                data[(i + k) * stride] = a + b;
                data[(i + k + length / 2) * stride] = a - b;
                w *= step;
            }
        }
    }
}

struct Wave
{
    int kx, ky; // cycles per tile
    double amplitude;
    double phase;
    int cycles; // whole turns per loop: deep-water dispersion, omega ~ sqrt(k)
};

std::vector<Wave> Spectrum(int size, int frameCount)
{
    std::vector<Wave> waves;
    Rng rng(0x0CEA4);
    const double windX = 0.92, windY = 0.39; // the swell's direction across the tile
    // With Size 256 this is min(64, 56) = 56. Keeping kMax at most size/4 means a positive kx and
    // a negative one never land in the same FFT bin.
    const int kMax = std::min(size / 4, 56);
    for (int ky = -kMax; ky <= kMax; ++ky)
    {
        for (int kx = -kMax; kx <= kMax; ++kx)
        {
            const double k = std::sqrt(double(kx * kx + ky * ky));
            // These are drawn before the disc test, so every lattice point uses the same three
            // values and a kept wave's randoms do not depend on which neighbours are skipped.
            const double g1 = rng.Normal(), g2 = rng.Normal(), p = rng.Uniform();
            if (k < 1.0 || k > kMax)
                continue;
            const double along = (kx * windX + ky * windY) / k;
            // Waves run mostly with the wind, a little across it, hardly against it.
            const double spread = along > 0 ? std::pow(along, 8.0) + 0.015 : 0.004 * along * along;
            const double peak = std::exp(-1.25 * std::pow(5.0 / k, 2.0)); // few waves longer than the peak
            const double amplitude = peak * std::pow(k, -2.2) * std::sqrt(spread) * std::hypot(g1, g2);
            // At most half a turn per frame, so frames in between blend without stepping back.
            const int cycles = std::clamp(int(std::lround(1.1 * std::sqrt(k))), 1, frameCount / 2 - 1);
            // Worked cycles: k = 25 gives lround(5.5) = 6 turns per loop, and k = 1 gives 1. With
            // 16 frames the clamp caps cycles at 7.
            waves.push_back({kx, ky, amplitude, 2.0 * Pi * p, cycles});
        }
    }
    return waves;
}

} // namespace

std::vector<Image> OceanWaves::RenderFrames(int size, int frameCount)
{
    const std::vector<Wave> waves = Spectrum(size, frameCount);
    std::vector<std::vector<double>> heights(static_cast<size_t>(frameCount));
    double sumSquares = 0.0;
    std::vector<Complex> grid(size_t(size) * size);
    for (int f = 0; f < frameCount; ++f)
    {
        std::fill(grid.begin(), grid.end(), Complex(0.0, 0.0));
        for (const Wave& w : waves)
        {
            // The phase falls by cycles whole turns over frameCount frames, so frame frameCount
            // would equal frame 0 and the sequence loops.
            const double angle = w.phase - 2.0 * Pi * w.cycles * f / frameCount;
            // Negative wave numbers wrap into the upper bins, e.g. kx = -3 with size 256 goes to
            // column 253.
            const int ix = (w.kx + size) % size, iy = (w.ky + size) % size;
            grid[size_t(iy) * size + ix] += std::polar(w.amplitude, angle);
        }
        // Row transforms followed by column transforms (stride size) form the 2-D inverse DFT. The
        // missing 1/n scale is absorbed by sigma below.
        for (int y = 0; y < size; ++y)
            InverseFft(&grid[size_t(y) * size], size, 1);
        for (int x = 0; x < size; ++x)
            InverseFft(&grid[size_t(x)], size, size);
        std::vector<double>& h = heights[size_t(f)];
        h.resize(grid.size());
        for (size_t i = 0; i < grid.size(); ++i)
        {
            // The spectrum is not Hermitian-symmetric, so the result is complex. Its real part is
            // the sum of cosines at each wave's amplitude and phase.
            h[i] = grid[i].real();
            sumSquares += h[i] * h[i];
        }
    }
    // Sharper crests and flatter troughs, then +-3.2 standard deviations over the grey range.
    const double sigma = std::sqrt(sumSquares / (double(frameCount) * grid.size()));
    std::vector<Image> frames;
    for (const std::vector<double>& h : heights)
    {
        Image image(size, size, 1);
        for (size_t i = 0; i < h.size(); ++i)
        {
            const double s = h[i] / sigma;
            // s is height in RMS units over every frame and pixel. Worked values: s = 2 shapes to
            // 2.36 and grey 218, s = -2 to -1.64 and grey 66, and s = 0 to -0.12 and grey 123.
            const double shaped = s + 0.12 * (s * s - 1.0);
            image.pixels[i] = uint8_t(std::clamp(std::lround(128.0 + shaped * 38.0), 0l, 255l));
        }
        frames.push_back(std::move(image));
    }
    return frames;
}

bool OceanWaves::WriteFrames(const std::string& textureDir)
{
    const std::vector<Image> frames = RenderFrames(Size, FrameCount);
    // ok is combined after each write, so one failed frame does not stop the later frames from
    // being written. Files are numbered from 1.
    bool ok = true;
    for (size_t f = 0; f < frames.size(); ++f)
        ok = ImageIO::WriteTga(textureDir + "/waveanim/hm_" + std::to_string(f + 1) + ".tga", frames[f]) && ok;
    return ok;
}
