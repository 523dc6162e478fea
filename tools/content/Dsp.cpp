/*
 * Implements the out-of-line parts of the synthesis toolkit: biquad coefficient design, a comb and
 * all-pass reverb, a pink-noise filter, and whole-buffer passes over interleaved float signals
 * (looping cross-fade, DC removal, peak normalisation, edge fades). The filters keep state between
 * Process calls, so each channel needs its own instance. The buffer passes work in place, except
 * MakeLoop, which returns a new vector.
 */
#include "tools/content/Dsp.h"

#include <algorithm>

namespace Dsp
{

void Biquad::Set(Kind kind, double frequency, double q, double gainDb)
{
    // Keeps the frequency between 10 Hz and 0.45 × Rate (19845 Hz), below Nyquist, so w stays
    // inside (0, π).
    frequency = std::min(std::max(frequency, 10.0), Rate * 0.45);
    const double w = 2.0 * Pi * frequency / Rate;
    const double cw = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    double a0 = 1.0;
    switch (kind)
    {
    case Kind::LowPass:
        b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case Kind::HighPass:
        b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case Kind::BandPass: // constant 0 dB peak gain
        b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case Kind::Peak:
    {
        // A is the square root of the linear gain: 6 dB gives A ≈ 1.41, which boosts the centre
        // frequency by about 2×.
        const double A = std::pow(10.0, gainDb / 40.0);
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
        break;
    }
    }
    // Dividing by a0 gives a leading denominator coefficient of one, which Process assumes.
    b0 /= a0, b1 /= a0, b2 /= a0, a1 /= a0, a2 /= a0;
}

// A roomSize of 0 gives comb feedback 0.7 and a roomSize of 1 gives 0.98. Each line is 23 samples
// longer per channel index, so channel 1's first comb holds 1139 samples instead of 1116.
Reverb::Reverb(double roomSize, double damping, int channel)
    : feedback(float(0.7 + 0.28 * roomSize)), damp(float(damping))
{
    static const int combLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int allpassLengths[] = {556, 441, 341, 225};
    const int spread = channel * 23;
    for (int length : combLengths)
        combs.push_back({std::vector<float>(size_t(length + spread), 0.0f)});
    for (int length : allpassLengths)
        allpasses.push_back({std::vector<float>(size_t(length + spread), 0.0f)});
}

float Reverb::Process(float x)
{
    // Scales the input down before eight combs with feedback up to 0.98 are summed into out.
    const float input = x * 0.015f;
    float out = 0.0f;
    for (Line& c : combs)
    {
        const float y = c.buffer[c.at];
        // A one-pole low-pass sits in the feedback path: a larger damp keeps more of the previous
        // store, so the tail loses its highs faster.
        c.store = y * (1.0f - damp) + c.store * damp;
        c.buffer[c.at] = input + c.store * feedback;
        c.at = (c.at + 1) % c.buffer.size();
        out += y;
    }
    for (Line& a : allpasses)
    {
        const float b = a.buffer[a.at];
        a.buffer[a.at] = out + b * 0.5f;
        a.at = (a.at + 1) % a.buffer.size();
        // All-pass step with gain 0.5: the line stores the input plus half its delayed value, and
        // the stage emits the delayed value minus the input.
        out = b - out;
    }
    return out;
}

float NoiseSource::Pink()
{
    const double w = White();
    p0 = 0.99886 * p0 + w * 0.0555179;
    p1 = 0.99332 * p1 + w * 0.0750759;
    p2 = 0.96900 * p2 + w * 0.1538520;
    p3 = 0.86650 * p3 + w * 0.3104856;
    p4 = 0.55000 * p4 + w * 0.5329522;
    p5 = -0.7616 * p5 - w * 0.0168980;
    // p6 is added before it is updated, so it contributes the previous sample's white value.
    const double pink = p0 + p1 + p2 + p3 + p4 + p5 + p6 + w * 0.5362;
    p6 = w * 0.115926;
    return float(pink * 0.2);
}

std::vector<float> MakeLoop(const std::vector<float>& signal, int channels, size_t loop, size_t fade)
{
    // Needs at least (loop + fade) × channels samples and fade ≤ loop, so that both the head and
    // tail indices stay in range.
    std::vector<float> out(signal.begin(), signal.begin() + std::ptrdiff_t(loop * size_t(channels)));
    for (size_t i = 0; i < fade; ++i)
    {
        // Samples at cell centres: with fade 4, i = 0 gives t = 0.125, fadeIn ≈ 0.195 and fadeOut
        // ≈ 0.981. Their squares sum to one, so power holds across the join.
        const double t = (i + 0.5) / double(fade);
        const double fadeIn = std::sin(0.5 * Pi * t), fadeOut = std::cos(0.5 * Pi * t);
        for (int c = 0; c < channels; ++c)
        {
            const size_t head = i * size_t(channels) + size_t(c);
            const size_t tail = (loop + i) * size_t(channels) + size_t(c);
            out[head] = float(signal[head] * fadeIn + signal[tail] * fadeOut);
        }
    }
    return out;
}

void RemoveDc(std::vector<float>& signal, int channels)
{
    for (int c = 0; c < channels; ++c)
    {
        // Each channel gets a fresh filter, so one channel's history never feeds another. The loop
        // strides over interleaved frames.
        Biquad block(Biquad::Kind::HighPass, 25.0, 0.7071);
        for (size_t i = size_t(c); i < signal.size(); i += size_t(channels))
            signal[i] = block.Process(signal[i]);
    }
}

void Normalize(std::vector<float>& signal, float peak)
{
    float largest = 0.0f;
    for (float s : signal)
        largest = std::max(largest, std::fabs(s));
    // A silent signal is left as it is instead of dividing by zero.
    if (largest <= 0.0f)
        return;
    const float gain = peak / largest;
    for (float& s : signal)
        s *= gain;
}

void FadeEdges(std::vector<float>& signal, int channels, double fadeIn, double fadeOut)
{
    const size_t frames = signal.size() / size_t(channels);
    // Converts the fade lengths to frames: a 0.5 s fade-in is 22050 frames, and frame 11025 gets
    // Smoothstep(0.5) = 0.5. Where both fades overlap, their gains multiply.
    const double inFrames = fadeIn * Rate, outFrames = fadeOut * Rate;
    for (size_t f = 0; f < frames; ++f)
    {
        double g = 1.0;
        if (f < inFrames)
            g *= Smoothstep(0.0, 1.0, f / inFrames);
        if (frames - f < outFrames)
            g *= Smoothstep(0.0, 1.0, (frames - f) / outFrames);
        for (int c = 0; c < channels; ++c)
            signal[f * size_t(channels) + size_t(c)] *= float(g);
    }
}

} // namespace Dsp
