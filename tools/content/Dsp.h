// Building blocks of the sound synthesis: filters, a reverb, noise colours, envelopes and the
// cross-fade that turns a rendered stretch into a seamless loop.
#pragma once

#include "tools/content/Rng.h"

#include <cmath>
#include <vector>

namespace Dsp
{

constexpr double Pi = 3.14159265358979323846;
constexpr int Rate = 44100;

// Second-order filter (RBJ cookbook forms), direct form I in double precision.
class Biquad
{
public:
    enum class Kind
    {
        LowPass,
        HighPass,
        BandPass,
        Peak
    };

    Biquad() = default;
    Biquad(Kind kind, double frequency, double q, double gainDb = 0.0) { Set(kind, frequency, q, gainDb); }

    void Set(Kind kind, double frequency, double q, double gainDb = 0.0);
    float Process(float x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return float(y);
    }

private:
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// One-pole low-pass with a cutoff that may change every sample.
class OnePole
{
public:
    float Process(float x, double cutoff)
    {
        const double a = 1.0 - std::exp(-2.0 * Pi * cutoff / Rate);
        state += a * (x - state);
        return float(state);
    }

private:
    double state = 0.0;
};

// Schroeder-Moorer reverb: parallel damped combs into series all-passes. The two channels
// use slightly different delay lengths for width.
class Reverb
{
public:
    Reverb(double roomSize, double damping, int channel);
    float Process(float x);

private:
    struct Line
    {
        std::vector<float> buffer;
        size_t at = 0;
        float store = 0.0f;
    };
    std::vector<Line> combs;
    std::vector<Line> allpasses;
    float feedback;
    float damp;
};

// Noise colours, one value per call.
class NoiseSource
{
public:
    explicit NoiseSource(uint64_t seed) : rng(seed) {}
    float White() { return float(rng.Uniform() * 2.0 - 1.0); }
    // Pink (Paul Kellet's filter), roughly unit range.
    float Pink();
    // Brown: leaky integrated white, roughly unit range.
    float Brown()
    {
        brown = brown * 0.998 + White() * 0.06;
        return float(brown);
    }
    Rng rng;

private:
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0;
    double brown = 0.0;
};

inline double Smoothstep(double e0, double e1, double x)
{
    const double t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0), 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Attack-decay envelope: linear rise over attack seconds, then exponential fall with time constant decay.
inline double AttackDecay(double t, double attack, double decay)
{
    if (t < 0.0)
        return 0.0;
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// Smooth random control signal: value noise with one knot every 1/rate seconds, in [-1, 1].
class Wander
{
public:
    Wander(uint64_t seed, double rate) : rng(seed), step(rate / Rate)
    {
        a = Next();
        b = Next();
        c = Next();
        d = Next();
    }
    float Value()
    {
        phase += step;
        while (phase >= 1.0)
        {
            phase -= 1.0;
            a = b;
            b = c;
            c = d;
            d = Next();
        }
        // Catmull-Rom through the knots.
        const double t = phase;
        return float(0.5 * ((2 * b) + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t +
                            (-a + 3 * b - 3 * c + d) * t * t * t));
    }

private:
    double Next() { return rng.Uniform() * 2.0 - 1.0; }
    Rng rng;
    double step;
    double phase = 0.0;
    double a, b, c, d;
};

// Turns frames [0, loop + fade) of an interleaved signal into a loop of `loop` frames: the
// last `fade` frames are cross-faded (equal power) into the start, so the end meets the start.
std::vector<float> MakeLoop(const std::vector<float>& signal, int channels, size_t loop, size_t fade);

// Removes DC and sub-audible drift (second-order high-pass at 25 Hz on every channel).
void RemoveDc(std::vector<float>& signal, int channels);

// Scales the signal so its largest magnitude equals peak.
void Normalize(std::vector<float>& signal, float peak);

// Fades in over the first and out over the last given seconds.
void FadeEdges(std::vector<float>& signal, int channels, double fadeIn, double fadeOut);

} // namespace Dsp
