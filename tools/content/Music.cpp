/*
 * Synthesises two stereo music tracks entirely in code. Each track function lays out notes on a
 * beat grid and hands each note to an instrument function. The instrument renders a mono buffer
 * and adds it into a shared Mix at the note's start frame, with a pan and a reverb-send amount.
 * After all notes are placed, Mix::Finish turns the send bus into reverb, saturates, fades and
 * normalises, then moves the result into a Sound. Every instrument call takes the next value of a
 * running seed, so the order of calls decides the random detail of every voice.
 */
#include "tools/content/Music.h"

#include "tools/content/Dsp.h"

#include <algorithm>
#include <cmath>

using namespace Dsp;

namespace
{

struct Note
{
    double start;    // seconds
    double length;   // seconds
    double pitch;    // MIDI note number
    double velocity; // 0..1
};

// Equal-tempered conversion with note 69 at 440 Hz. Every 12 steps doubles the frequency, so 57
// gives 220 Hz and 81 gives 880 Hz.
double Frequency(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// A stereo mix bus with a reverb send.
class Mix
{
public:
    // Both buses are interleaved stereo, two floats per frame, and start silent. The frame count
    // is truncated to whole frames.
    explicit Mix(double seconds) : frames(size_t(seconds * Rate)), dry(frames * 2, 0.0f), send(frames * 2, 0.0f) {}

    // Adds a mono voice buffer starting at frame `at` with pan -1..1 and a reverb send amount.
    void Add(const std::vector<float>& voice, size_t at, double pan, double reverb)
    {
        // Constant-power pan: the angle runs from 0 to π/2, so left² + right² stays 1. Pan -1
        // gives left 1 and right 0; pan 0 gives about 0.707 on each side.
        const float left = float(std::cos((pan + 1.0) * Pi / 4.0)), right = float(std::sin((pan + 1.0) * Pi / 4.0));
        // Samples that would land past the end of the mix are dropped, so a late or long voice is
        // cut off instead of overrunning the buffer.
        for (size_t i = 0; i < voice.size() && at + i < frames; ++i)
        {
            const size_t f = (at + i) * 2;
            dry[f] += voice[i] * left;
            dry[f + 1] += voice[i] * right;
            send[f] += voice[i] * left * float(reverb);
            send[f + 1] += voice[i] * right * float(reverb);
        }
    }

    // The dry vector is moved into the returned Sound, so no Add or Finish may follow on the same
    // Mix. Reverb is summed in before the tanh saturation, fades and normalisation, so those steps
    // shape the tail as well.
    Sound Finish(double room, double damping, float wet, double fadeOut)
    {
        for (int c = 0; c < 2; ++c)
        {
            // One reverb per channel, built with the channel index. It reads only that channel's
            // interleaved send samples, stepping by 2 from offset c.
            Reverb reverb(room, damping, c);
            for (size_t i = size_t(c); i < dry.size(); i += 2)
                dry[i] += wet * reverb.Process(send[i]);
        }
        RemoveDc(dry, 2);
        for (float& s : dry)
            s = std::tanh(s); // gentle bus saturation keeps peaks round
        FadeEdges(dry, 2, 0.05, fadeOut);
        Normalize(dry, 0.89f);
        Sound sound;
        sound.channels = 2;
        sound.samples = std::move(dry);
        return sound;
    }

    size_t frames;

private:
    std::vector<float> dry;
    std::vector<float> send;
};

size_t At(double seconds)
{
    // Negative times clamp to frame 0 instead of wrapping round as a huge unsigned value.
    return size_t(std::max(0.0, seconds) * Rate);
}

// Band-limited sawtooth (polyBLEP).
class Saw
{
public:
    // Phase lives in [0, 1). Instruments seed it from a random value so that stacked saws don't
    // start in step.
    explicit Saw(double startPhase = 0.0) : phase(startPhase) {}
    float Next(double frequency)
    {
        const double dt = frequency / Rate;
        phase += dt;
        if (phase >= 1.0)
            phase -= 1.0;
        // This is the naive ramp from -1 to 1. The branches below subtract a polynomial residual
        // only within dt of the wrap, softening the jump to reduce aliasing.
        double value = 2.0 * phase - 1.0;
        if (phase < dt)
        {
            // Just after the wrap, t runs from 0 to 1. Subtracting 2t - t² - 1 lifts the value by
            // 1 at t = 0 and by nothing at t = 1.
            const double t = phase / dt;
            value -= t + t - t * t - 1.0;
        }
        else if (phase > 1.0 - dt)
        {
            // Just before the wrap, t runs from -1 to 0. Subtracting (t + 1)² lowers the value by
            // 1 at t = 0 and by nothing at t = -1.
            const double t = (phase - 1.0) / dt;
            value -= t * t + t + t + 1.0;
        }
        return float(value);
    }

private:
    double phase;
};

// Gain at time t into a note: a smoothstep rise over `attack`, full level until `length`, then a
// linear fall over `release`. With attack 2, t = 1 gives 0.5. With length 3 and release 2, t = 4
// gives 0.5.
double Envelope(double t, double length, double attack, double release)
{
    if (t < 0.0)
        return 0.0;
    const double rise = std::min(1.0, t / attack);
    const double fall = t < length ? 1.0 : std::max(0.0, 1.0 - (t - length) / release);
    return rise * rise * (3.0 - 2.0 * rise) * fall;
}

// Warm pad: three detuned saws through a low-pass, slow attack and release.
void Pad(Mix& mix, const Note& n, double pan, double cutoff, double attack, double release, uint64_t seed)
{
    Rng rng(seed);
    const double f = Frequency(n.pitch);
    Saw a(rng.Uniform()), b(rng.Uniform()), c(rng.Uniform());
    Biquad low(Biquad::Kind::LowPass, cutoff, 0.9), low2(Biquad::Kind::LowPass, cutoff * 1.4, 0.6);
    // The buffer runs past the note by the release time so the envelope's fall is not cut off.
    std::vector<float> voice(size_t((n.length + release) * Rate));
    double wobble = 1.0;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = double(i) / Rate;
        // The pitch wobble is recomputed only every 64 samples. The seed shifts its phase so that
        // pads started together wobble out of step.
        if (i % 64 == 0)
            wobble = 1.0 + 0.0015 * std::sin(2.0 * Pi * 0.3 * t + double(seed));
        // The first saw follows the wobble and the third its inverse, so they drift in opposite
        // directions around the fixed middle saw and the detuning beats slowly.
        const float s = a.Next(f * wobble) + b.Next(f * 1.006) + c.Next(f * 0.995 / wobble);
        voice[i] = float(0.12 * n.velocity * Envelope(t, n.length, attack, release)) * low2.Process(low.Process(s));
    }
    mix.Add(voice, At(n.start), pan, 0.6);
}

// Music box or celesta: inharmonic partials with their own decays.
void Bell(Mix& mix, const Note& n, double pan, double reverb)
{
    const double f = Frequency(n.pitch);
    // Each row holds a frequency ratio to the fundamental, a starting amplitude and a decay time
    // in seconds.
    const double partials[][3] = {
        {1.0, 1.0, 2.2}, {2.0, 0.35, 1.4}, {2.76, 0.3, 0.9}, {5.4, 0.12, 0.45}, {8.93, 0.05, 0.25}};
    // Each partial is a decaying phasor, turned by one complex multiplication per sample.
    struct Phasor
    {
        double re, im, cosW, sinW, decay;
    };
    std::vector<Phasor> phasors;
    for (const auto& p : partials)
        if (f * p[0] < Rate * 0.45)
        {
            // This is the angle turned per sample. The test above skips partials at or above 0.45
            // of the sample rate, keeping them below half the rate, where they would alias.
            const double w = 2.0 * Pi * f * p[0] / Rate;
            // The per-sample decay is exp(-1/(T·Rate)), so after T seconds a partial has fallen to
            // 1/e. Each phasor starts at (amplitude, 0), so its imaginary part, the output, starts
            // at zero.
            phasors.push_back({p[1], 0.0, std::cos(w), std::sin(w), std::exp(-1.0 / (p[2] * Rate))});
        }
    std::vector<float> voice(size_t(3.5 * Rate));
    for (size_t i = 0; i < voice.size(); ++i)
    {
        double s = 0.0;
        for (Phasor& q : phasors)
        {
            // Multiplying by (cosW + i·sinW) rotates the phasor, and both parts are then scaled by
            // decay. The new re is held in a temporary because the im update still needs the old
            // re.
            const double re = q.re * q.cosW - q.im * q.sinW;
            q.im = (q.re * q.sinW + q.im * q.cosW) * q.decay;
            q.re = re * q.decay;
            s += q.im;
        }
        // A 2 ms linear ramp on top of the zero start softens the attack.
        voice[i] = float(0.16 * n.velocity * s * std::min(1.0, double(i) / (0.002 * Rate)));
    }
    mix.Add(voice, At(n.start), pan, reverb);
}

// Plucked string (Karplus-Strong): a noise burst circulating in a damped delay line.
void Pluck(Mix& mix, const Note& n, double pan, double damping, uint64_t seed)
{
    NoiseSource noise(seed);
    const double f = Frequency(n.pitch);
    // The delay length in samples sets the pitch. It is truncated to whole samples and kept at 2
    // or more for very high notes.
    const size_t period = std::max<size_t>(2, size_t(Rate / f));
    std::vector<float> line(period);
    // Louder notes get a brighter burst: velocity 0.5 gives a 3500 Hz cutoff and velocity 1 gives
    // 4500 Hz.
    Biquad tone(Biquad::Kind::LowPass, 2500.0 + 2000.0 * n.velocity, 0.7);
    for (float& s : line)
        s = tone.Process(noise.White());
    std::vector<float> voice(size_t(std::min(2.5, n.length + 0.8) * Rate));
    size_t at = 0;
    float previous = 0.0f;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const float current = line[at];
        // Each pass averages a sample with the one read before it and scales by damping below 1.
        // This low-passes the loop, so high harmonics die first and the string fades.
        const float next = float(damping * 0.5 * (current + previous));
        previous = current;
        line[at] = next;
        at = (at + 1) % period;
        const double t = double(i) / Rate;
        // After the note's length, a 0.3 s linear fade mutes the string. The buffer is capped at
        // 2.5 s.
        const double release = t < n.length ? 1.0 : std::max(0.0, 1.0 - (t - n.length) / 0.3);
        voice[i] = float(0.35 * n.velocity * release) * current;
    }
    mix.Add(voice, At(n.start), pan, 0.35);
}

// Soft bass: a sine with a little filtered saw on top.
void Bass(Mix& mix, const Note& n, double brightness)
{
    const double f = Frequency(n.pitch);
    Saw saw;
    // brightness sets both the saw's cutoff and its level. For example, 0.5 gives a 550 Hz cutoff
    // and a saw at a quarter of the sine's level.
    Biquad low(Biquad::Kind::LowPass, 300.0 + 500.0 * brightness, 0.8);
    std::vector<float> voice(size_t((n.length + 0.4) * Rate));
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = double(i) / Rate;
        // The sine is computed from absolute time because its frequency never changes.
        const double s = std::sin(2.0 * Pi * f * t) + 0.5 * brightness * low.Process(saw.Next(f));
        voice[i] = float(0.3 * n.velocity * Envelope(t, n.length, 0.02, 0.35) * s);
    }
    mix.Add(voice, At(n.start), 0.0, 0.1);
}

// Breathy flute: sine with a touch of second harmonic, breath noise and delayed vibrato.
void Flute(Mix& mix, const Note& n, double pan, uint64_t seed)
{
    NoiseSource noise(seed);
    const double f = Frequency(n.pitch);
    Biquad breath(Biquad::Kind::BandPass, f * 2.0, 3.0);
    std::vector<float> voice(size_t((n.length + 0.3) * Rate));
    double phase = 0.0;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = double(i) / Rate;
        const double vibrato = 1.0 + 0.006 * Smoothstep(0.25, 0.6, t) * std::sin(2.0 * Pi * 5.2 * t);
        // Phase is accumulated from the varying frequency rather than computed from t. This way
        // the vibrato bends the pitch without jumps in the waveform.
        phase += 2.0 * Pi * f * vibrato / Rate;
        const double env = Envelope(t, n.length, 0.07, 0.2);
        const double s = std::sin(phase) + 0.18 * std::sin(2.0 * phase) + 0.06 * std::sin(3.0 * phase);
        voice[i] = float(0.17 * n.velocity * env * (s + 0.6 * breath.Process(noise.White())));
    }
    mix.Add(voice, At(n.start), pan, 0.5);
}

// Ghostly choir "oo": a saw through vowel formants, slow swell, slow vibrato.
void Choir(Mix& mix, const Note& n, double pan, uint64_t seed)
{
    Rng rng(seed);
    const double f = Frequency(n.pitch);
    Saw a(rng.Uniform()), b(rng.Uniform());
    // Three fixed band-passes at 320, 800 and 2400 Hz give the vowel colour. They are mixed at
    // levels 1, 0.5 and 0.15.
    Biquad f1(Biquad::Kind::BandPass, 320.0, 5.0), f2(Biquad::Kind::BandPass, 800.0, 7.0),
        f3(Biquad::Kind::BandPass, 2400.0, 9.0);
    std::vector<float> voice(size_t((n.length + 2.0) * Rate));
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = double(i) / Rate;
        // The seed offsets the vibrato phase so that choir notes don't pulse together. The second
        // saw takes the inverse vibrato.
        const double vibrato = 1.0 + 0.004 * std::sin(2.0 * Pi * 4.6 * t + seed);
        const float s = a.Next(f * vibrato) + b.Next(f * 1.004 / vibrato);
        const float v = f1.Process(s) + 0.5f * f2.Process(s) + 0.15f * f3.Process(s);
        voice[i] = float(0.22 * n.velocity * Envelope(t, n.length, 1.2, 2.0)) * v;
    }
    mix.Add(voice, At(n.start), pan, 0.9);
}

// Deep drum: a pitch-dropping sine with a soft noise slap.
void Drum(Mix& mix, double start, double velocity, double pitch, double decay, double pan, uint64_t seed)
{
    NoiseSource noise(seed);
    Biquad slap(Biquad::Kind::BandPass, 260.0, 1.2);
    // The buffer lasts six decay times; by then the body has fallen to exp(-6), about 0.25% of its
    // start.
    std::vector<float> voice(size_t(decay * 6.0 * Rate));
    double phase = 0.0;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = double(i) / Rate;
        // The frequency starts at 1.7 times `pitch` and settles back with a 30 ms time constant,
        // giving the drop at the hit.
        phase += 2.0 * Pi * pitch * (1.0 + 0.7 * std::exp(-t / 0.03)) / Rate;
        const double body = std::exp(-t / decay) * std::sin(phase);
        const double hit = std::exp(-t / 0.02) * slap.Process(noise.White());
        // A 1 ms ramp keeps the first samples from clicking.
        voice[i] = float(velocity * (0.6 * body + 0.5 * hit) * std::min(1.0, t / 0.001));
    }
    mix.Add(voice, At(start), pan, 0.3);
}

// Shaker: a short high noise burst.
void Shaker(Mix& mix, double start, double velocity, double pan, uint64_t seed)
{
    NoiseSource noise(seed);
    Biquad high(Biquad::Kind::HighPass, 5000.0, 0.7);
    std::vector<float> voice(size_t(0.09 * Rate));
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = double(i) / Rate;
        voice[i] = float(velocity * 0.08 * AttackDecay(t, 0.006, 0.018) * high.Process(noise.White()));
    }
    mix.Add(voice, At(start), pan, 0.15);
}

// Adds beat-timed notes (start beat, length in beats, pitch) of a phrase.
struct BeatNote
{
    // Positions and lengths are in beats. The track's beat length converts them to seconds when
    // they are played.
    double beat, beats, pitch;
};

} // namespace

Sound Music::SeaTrack()
{
    // At 64 beats per minute a beat is 0.9375 s and a bar 3.75 s. So 29 bars last 108.75 s, and
    // the mix keeps 3 s more for tails.
    const double beat = 60.0 / 64.0, bar = 4.0 * beat;
    const int bars = 29;
    Mix mix(bars * bar + 3.0);
    // D minor: Dm, Bb, Gm, A, Dm, F, Gm, A; two bars each. Chord tones as MIDI notes.
    const int chords[8][3] = {{50, 53, 57}, {46, 50, 53}, {43, 46, 50}, {45, 49, 52},
                              {50, 53, 57}, {41, 45, 48}, {43, 46, 50}, {45, 49, 52}};
    uint64_t seed = 1;
    // Drone on D and A under everything, swelling.
    Pad(mix, {0.0, bars * bar - 2.0, 26, 0.9}, -0.2, 260.0, 6.0, 5.0, seed++);
    Pad(mix, {2.0, bars * bar - 4.0, 33, 0.6}, 0.2, 240.0, 6.0, 5.0, seed++);
    // There is one pass per chord, every two bars: b runs 0, 2, … 28, giving 15 chords. (b / 2) %
    // 8 wraps back to the first chord at b = 16.
    for (int b = 0; b < bars; b += 2)
    {
        const int* chord = chords[(b / 2) % 8];
        const double start = b * bar;
        // Pad cutoff is 500 Hz for the first two chords, 900 Hz from bar 4 through bar 20, and 650
        // Hz after that.
        const double cutoff = b < 4 ? 500.0 : b < 22 ? 900.0 : 650.0;
        for (int k = 0; k < 3; ++k)
            Pad(mix, {start, 2.0 * bar + 0.3, double(chord[k] + 12), b < 2 ? 0.6 : 0.85}, -0.5 + 0.5 * k, cutoff, 2.0,
                2.5, seed++);
        // Deep drum at each chord change once the sea has risen.
        if (b >= 8 && b < 26)
        {
            Drum(mix, start, 0.9, 42.0, 0.9, 0.0, seed++);
            Drum(mix, start + 2.5 * beat, 0.35, 42.0, 0.6, 0.1, seed++);
        }
        // Ghostly choir on the top of the chord in the middle section.
        if (b >= 8 && b < 24)
            Choir(mix, {start + 0.2, 2.0 * bar - 0.4, double(chord[2] + 12), 0.8}, 0.35, seed++);
        // Harp arpeggios rising in triplets.
        if (b >= 12 && b < 26)
        {
            for (int k = 0; k < 12; ++k)
            {
                // k / 3 % 2 is (k / 3) % 2, so successive groups of three chord tones alternate.
                // Notes k 0–2 sit at +12, 3–5 at +24, 6–8 at +12 and 9–11 at +24. Twelve notes 2/3
                // beat apart fill exactly the chord's two bars.
                const int note = chord[k % 3] + 12 * (1 + k / 3 % 2);
                Pluck(mix, {start + k * beat * 2.0 / 3.0, 0.9, double(note), 0.5 + 0.15 * (k % 3 == 0)},
                      -0.4 + 0.07 * k, 0.996, seed++);
            }
        }
    }
    // The music-box melody: two phrases, each over four chords.
    const BeatNote phraseA[] = {{0, 1, 69},  {1, 1, 74},  {2, 1.5, 77},  {3.5, 0.5, 76},  {4, 2, 74},  {6, 2, 69},
                                {8, 1, 70},  {9, 1, 74},  {10, 1.5, 79}, {11.5, 0.5, 77}, {12, 3, 76}, {16, 1, 74},
                                {17, 1, 77}, {18, 2, 81}, {20, 1, 79},   {21, 1, 77},     {22, 2, 76}, {24, 1, 74},
                                {25, 1, 70}, {26, 2, 74}, {28, 3, 73}};
    const BeatNote phraseB[] = {{0, 1, 77},  {1, 1, 76},  {2, 1, 74},  {3, 1, 73},  {4, 3, 74},
                                {8, 1, 79},  {9, 1, 77},  {10, 1, 76}, {11, 1, 74}, {12, 3, 73},
                                {16, 1, 81}, {17, 1, 79}, {18, 1, 77}, {19, 1, 76}, {20, 3, 77},
                                {24, 1, 74}, {25, 1, 73}, {26, 2, 69}, {28, 4, 74}};
    // Converts each note's beats to seconds from a start time and raises every note an octave.
    auto play = [&](const BeatNote* notes, size_t count, double from, double velocity) {
        for (size_t i = 0; i < count; ++i)
            Bell(mix, {from + notes[i].beat * beat, notes[i].beats * beat, notes[i].pitch + 12, velocity}, 0.25, 0.7);
    };
    // Each phrase spans eight bars. A plays from bar 4, B from bar 12, and A again, softer, from
    // bar 20.
    play(phraseA, std::size(phraseA), 4 * bar, 0.8);
    play(phraseB, std::size(phraseB), 12 * bar, 0.85);
    play(phraseA, std::size(phraseA), 20 * bar, 0.7);
    // A lone low bell at the very end.
    Bell(mix, {27 * bar, 4 * beat, 62, 0.7}, 0.0, 0.9);
    return mix.Finish(0.92, 0.35, 1.1f, 5.0);
}

Sound Music::AdventureTrack()
{
    // At 100 beats per minute a beat is 0.6 s and a bar 2.4 s. So 55 bars last 132 s, plus 2.5 s
    // for tails.
    const double beat = 60.0 / 100.0, bar = 4.0 * beat;
    const int bars = 55;
    Mix mix(bars * bar + 2.5);
    // E Phrygian dominant: E, F, E, Dm, Am, F, E, E (one bar each). Root, third, fifth.
    const int chords[8][3] = {{40, 44, 47}, {41, 45, 48}, {40, 44, 47}, {38, 41, 45},
                              {45, 48, 52}, {41, 45, 48}, {40, 44, 47}, {40, 44, 47}};
    // Each pair is a chord-tone index and an extra octave for one eighth note of the bar.
    const int ostinato[8][2] = {{0, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {2, 0}}; // chord tone, octave
    uint64_t seed = 100;
    auto inBreak = [](int b) {
        return b >= 32 && b < 40;
    };
    for (int b = 0; b < bars; ++b)
    {
        const int* chord = chords[b % 8];
        const double start = b * bar;
        // The last three bars, 52 to 54, keep only the closing chord and drum.
        const bool ending = b >= bars - 3;
        // Plucked ostinato in eighths, the heart of the piece.
        if (!inBreak(b) && !ending)
        {
            for (int k = 0; k < 8; ++k)
            {
                // The note is the chord tone raised one octave plus the pattern's octave. Eighths
                // 0 and 4 are accented, and the pan alternates sides.
                const int note = chord[ostinato[k][0]] + 12 + 12 * ostinato[k][1];
                Pluck(mix, {start + k * beat / 2.0, beat * 0.45, double(note), k % 4 == 0 ? 0.9 : 0.6},
                      k % 2 ? 0.3 : -0.3, 0.994, seed++);
            }
        }
        // Bass from bar 4: root on one and on the "and" of three.
        if (b >= 4 && !inBreak(b) && !ending)
        {
            Bass(mix, {start, beat * 1.5, double(chord[0] - 12), 0.9}, 0.5);
            Bass(mix, {start + 2.5 * beat, beat * 1.2, double(chord[0] - 12), 0.7}, 0.5);
        }
        // Pads from bar 8 and through the break.
        if (b >= 8 && b % 2 == 0 && !ending)
            for (int k = 0; k < 3; ++k)
                Pad(mix, {start, 2.0 * bar, double(chord[k] + 12), inBreak(b) ? 0.9 : 0.55}, -0.6 + 0.6 * k, 1100.0,
                    0.8, 1.5, seed++);
        // Frame drums and shaker from bar 8.
        if (b >= 8 && !inBreak(b) && !ending)
        {
            Drum(mix, start, 0.9, 62.0, 0.28, -0.1, seed++);
            Drum(mix, start + 1.5 * beat, 0.5, 75.0, 0.2, 0.2, seed++);
            Drum(mix, start + 2.0 * beat, 0.75, 62.0, 0.28, -0.1, seed++);
            // An extra high drum sounds on the last half-beat of every fourth bar, for example b =
            // 11 and 15.
            if (b % 4 == 3)
                Drum(mix, start + 3.5 * beat, 0.55, 88.0, 0.15, 0.3, seed++);
            for (int k = 0; k < 8; ++k)
                Shaker(mix, start + k * beat / 2.0, k % 2 ? 0.5 : 1.0, 0.45, seed++);
        }
        // Bells in the mysterious break.
        if (inBreak(b))
            for (int k = 0; k < 3; ++k)
                Bell(mix, {start + (k * 1.33 + 0.2) * beat, beat, double(chord[(k + b) % 3] + 36), 0.5}, -0.4 + 0.4 * k,
                     0.9);
    }
    // Flute melody over two 8-bar turns in each of the two full sections.
    const BeatNote theme[] = {{0, 1.5, 71},  {1.5, 0.5, 72},  {2, 1, 71},  {3, 1, 69},  {4, 2, 68},  {6, 2, 69},
                              {8, 1.5, 72},  {9.5, 0.5, 74},  {10, 1, 72}, {11, 1, 71}, {12, 4, 69}, {16, 1, 68},
                              {17, 1, 69},   {18, 1, 71},     {19, 1, 72}, {20, 2, 74}, {22, 1, 72}, {23, 1, 71},
                              {24, 1.5, 72}, {25.5, 0.5, 71}, {26, 1, 69}, {27, 1, 68}, {28, 4, 64}};
    // Each note is held for 95% of its written length so that repeated notes separate. The theme
    // spans 32 beats, eight bars.
    auto play = [&](double from, double transpose) {
        for (const BeatNote& n : theme)
            Flute(mix, {from + n.beat * beat, n.beats * beat * 0.95, n.pitch + transpose, 0.85}, 0.15, seed++);
    };
    // The theme plays at bars 16 and 24, then at 40 and 46 after the break, the second of each
    // pair an octave up.
    play(16 * bar, 0);
    play(24 * bar, 12);
    play(40 * bar, 0);
    play(46 * bar, 12);
    // The final chord rings out.
    for (int k = 0; k < 3; ++k)
        Pad(mix, {(bars - 3) * bar, 2.0 * bar, double(chords[0][k] + 12), 0.8}, -0.5 + 0.5 * k, 900.0, 0.3, 2.0,
            seed++);
    Drum(mix, (bars - 3) * bar, 1.0, 50.0, 1.0, 0.0, seed++);
    return mix.Finish(0.85, 0.4, 0.9f, 3.0);
}
