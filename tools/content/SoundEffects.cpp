/*
 * Synthesises sound effects sample by sample into float buffers at Rate, from filtered noise,
 * damped sinusoids and band-limited pulse trains, and returns each as a Sound. The file-local
 * helpers add into an existing buffer, so an effect is built by layering calls. Looping effects
 * render loop plus fade seconds and hand the extra tail to MakeLoop; one-shots render a fixed
 * length and fade their edges. Each effect uses its own fixed-seed NoiseSource, and the helpers
 * draw from its rng in call order, so reordering or inserting a call changes every later random
 * choice. Every effect removes DC and normalises last.
 */
#include "tools/content/SoundEffects.h"

#include "tools/content/Dsp.h"

#include <algorithm>
#include <cmath>

using namespace Dsp;

namespace
{

Sound Mono(std::vector<float> samples)
{
    Sound s;
    s.channels = 1;
    s.samples = std::move(samples);
    return s;
}

size_t Frames(double seconds)
{
    // Truncates toward zero, so a start time maps to the frame at or before it.
    return size_t(seconds * Rate);
}

// Mixes a reverberated copy into the signal.
void AddReverb(std::vector<float>& signal, double room, double damping, float wet, int channels = 1)
{
    // Each channel gets its own Reverb, constructed with the channel index, and walks only its
    // interleaved samples. The reverb hears each sample before its wet output is added back.
    for (int c = 0; c < channels; ++c)
    {
        Reverb reverb(room, damping, c);
        for (size_t i = size_t(c); i < signal.size(); i += size_t(channels))
            signal[i] += wet * reverb.Process(signal[i]);
    }
}

// A damped sinusoid (one mode of a struck body) added at time t0.
void AddMode(std::vector<float>& out, double t0, double frequency, double amplitude, double decay, double phase = 0.0)
{
    // Seven time constants: the tail is cut at exp(-7), about 0.1% of the start amplitude. For
    // example, decay 0.05 s gives 0.35 s of samples. Writes past the buffer end are dropped.
    const size_t start = Frames(t0), length = Frames(decay * 7.0);
    for (size_t i = 0; i < length && start + i < out.size(); ++i)
    {
        const double t = double(i) / Rate;
        out[start + i] += float(amplitude * std::exp(-t / decay) * std::sin(2.0 * Pi * frequency * t + phase));
    }
}

// A short filtered noise burst (a crackle, a click, a grain of debris).
void AddBurst(std::vector<float>& out, NoiseSource& noise, double t0, double length, double centre, double q,
              double amplitude)
{
    // A fresh filter is built for each burst, so each burst starts from its own filter state.
    Biquad band(Biquad::Kind::BandPass, centre, q);
    // Runs for four times the burst length plus one frame, also clipped at the buffer end.
    const size_t start = Frames(t0), n = Frames(length * 4.0) + 1;
    for (size_t i = 0; i < n && start + i < out.size(); ++i)
    {
        const double t = double(i) / Rate;
        out[start + i] += float(amplitude * band.Process(noise.White()) * AttackDecay(t, 0.0004, length));
    }
}

// Crackling: bursts at random times, most faint, a few loud pops.
void AddCrackles(std::vector<float>& out, NoiseSource& noise, double from, double to, double perSecond, double loudness,
                 double (*density)(double) = nullptr)
{
    double t = from;
    while (true)
    {
        // Exponential gaps give Poisson timing at perSecond bursts per second. Uniform is below 1,
        // so the log argument stays in (0, 1].
        t += -std::log(1.0 - noise.rng.Uniform()) / perSecond;
        if (t >= to)
            break;
        // Optional thinning keeps a burst with probability density(t), so the effective rate is
        // perSecond times density.
        if (density && noise.rng.Uniform() > density(t))
            continue;
        // Cubing a uniform skews sizes toward zero (half of them fall below 0.125), so most
        // crackles sit near the 0.15 floor of the loudness factor.
        const double size = std::pow(noise.rng.Uniform(), 3.0);
        // About 12% are pops: lower centre, 4 to 12 ms long, lower Q, and a gain of 2.2 rather
        // than 1.4.
        const bool pop = noise.rng.Uniform() < 0.12;
        const double centre = pop ? noise.rng.Uniform(500, 1600) : noise.rng.Uniform(1500, 7000);
        const double length = pop ? noise.rng.Uniform(0.004, 0.012) : noise.rng.Uniform(0.0006, 0.003);
        AddBurst(out, noise, t, length, centre, pop ? 2.0 : 3.0, loudness * (0.15 + 0.85 * size) * (pop ? 2.2 : 1.4));
    }
}

// Glottal source for voices: a band-limited pulse train (sum of harmonics with a falling tilt).
class Voice
{
public:
    float Next(double pitch, double brightness)
    {
        // The phase is kept in cycles and wrapped to [0, 1) each sample, so precision does not
        // drift over long sounds.
        phase += pitch / Rate;
        phase -= std::floor(phase);
        // The harmonic weights h^-brightness are recomputed only when brightness changes. tilt
        // starts at -1, so the first call always fills them.
        if (brightness != tilt)
        {
            tilt = brightness;
            for (int h = 1; h <= MaxHarmonics; ++h)
                weights[h - 1] = std::pow(double(h), -brightness);
        }
        double sum = 0.0;
        // Keeps the highest harmonic below 0.45 of Rate to avoid aliasing. The 20 Hz floor applies
        // only to this count, so very low pitches still use at most 40 harmonics.
        const int harmonics = std::min(MaxHarmonics, int(Rate * 0.45 / std::max(pitch, 20.0)));
        for (int h = 1; h <= harmonics; ++h)
            sum += std::sin(2.0 * Pi * h * phase) * weights[h - 1];
        return float(sum);
    }

private:
    static constexpr int MaxHarmonics = 40;
    double phase = 0.0;
    double tilt = -1.0;
    double weights[MaxHarmonics] = {};
};

// Three formant resonators in parallel: the vowel of a voice.
class Formants
{
public:
    Formants(double f1, double f2, double f3, double q)
        : a(Biquad::Kind::BandPass, f1, q),
          b(Biquad::Kind::BandPass, f2, q * 1.3),
          c(Biquad::Kind::BandPass, f3, q * 1.6)
    {
    }
    // Parallel sum of the three bands, with the higher formants weighted 0.55 and 0.25 and given
    // higher Q.
    float Process(float x) { return a.Process(x) * 1.0f + b.Process(x) * 0.55f + c.Process(x) * 0.25f; }

private:
    Biquad a, b, c;
};

} // namespace

Sound SoundEffects::Thunder()
{
    const double length = 6.5;
    std::vector<float> out(Frames(length), 0.0f);
    NoiseSource noise(0x7C0DE1);
    // The crack: a sharp bright burst, then branches of smaller cracks.
    Biquad crackHigh(Biquad::Kind::HighPass, 700.0, 0.7);
    // The first 0.6 s: high-passed white noise under a fast envelope.
    for (size_t i = 0; i < Frames(0.6); ++i)
    {
        const double t = double(i) / Rate;
        out[i] += float(1.2 * crackHigh.Process(noise.White()) * AttackDecay(t, 0.002, 0.05));
    }
    for (int k = 0; k < 14; ++k)
    {
        // Fourteen branch cracks in the first 0.45 s, each scaled by 1 - t0 so later ones are
        // quieter: a crack at 0.4 s keeps 60% of its drawn level.
        const double t0 = noise.rng.Uniform(0.01, 0.45);
        AddBurst(out, noise, t0, noise.rng.Uniform(0.004, 0.02), noise.rng.Uniform(800, 3500), 0.8,
                 noise.rng.Uniform(0.4, 1.1) * (1.0 - t0));
    }
    // The rumble: deep brown noise swelling in rolls as the sound arrives from further along the bolt.
    Biquad rumbleLow(Biquad::Kind::LowPass, 160.0, 0.7), rumbleLow2(Biquad::Kind::LowPass, 220.0, 0.6);
    Biquad body(Biquad::Kind::BandPass, 320.0, 0.8);
    // Seven rolls, each with a start time in 0.2 to 3.8 s and a weight in 0.4 to 1.0. Below they
    // are summed as Gaussian bumps of width 0.45 s.
    double rolls[7][2];
    for (auto& r : rolls)
    {
        r[0] = noise.rng.Uniform(0.2, 3.8);
        r[1] = noise.rng.Uniform(0.4, 1.0);
    }
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / Rate;
        double swell = 0.0;
        for (const auto& r : rolls)
            swell += r[1] * std::exp(-std::pow((t - r[0]) / 0.45, 2.0));
        // Fades in over 0.25 s and decays with a 2.2 s time constant. The 0.45 floor keeps a
        // rumble between rolls.
        const double envelope = Smoothstep(0.0, 0.25, t) * std::exp(-t / 2.2) * (0.45 + swell);
        const float deep = rumbleLow2.Process(rumbleLow.Process(noise.Brown()));
        out[i] += float(envelope * (5.0 * deep + 0.25 * body.Process(noise.White())));
    }
    // Reverb, DC removal and edge fades all come before Normalize, so the final peak is set after
    // everything that changes level.
    AddReverb(out, 0.9, 0.4, 0.6f);
    RemoveDc(out, 1);
    FadeEdges(out, 1, 0.0, 0.8);
    Normalize(out, 0.95f);
    return Mono(std::move(out));
}

Sound SoundEffects::Ocean()
{
    const double loopSeconds = 32.0, fadeSeconds = 3.0;
    const size_t loop = Frames(loopSeconds), fade = Frames(fadeSeconds);
    Sound sound;
    sound.channels = 2;
    // Interleaved stereo: frame i of channel c is at index 2i + c. The buffer runs fade seconds
    // past the loop for MakeLoop.
    std::vector<float> raw((loop + fade) * 2, 0.0f);
    // Breaking waves at fixed times in the loop; the envelope is periodic, so the loop point only
    // needs the noise cross-faded.
    const double waves[][3] = {{1.0, 1.0, 0.00},  {7.4, 0.8, 0.35},   {12.9, 1.1, -0.3},
                               {19.5, 0.75, 0.2}, {24.6, 0.95, -0.1}, {29.0, 0.6, 0.45}};
    // Each waves row is a time in the loop, a strength and a pan. The lambda sums every wave at
    // three shifted times, so a wash that runs past the loop end also sounds at its start. For
    // example, the wave at 29.0 s also appears at -3.0 s, which makes the envelope periodic in
    // loopSeconds.
    auto surf = [&](double t, int channel) {
        double sum = 0.0;
        for (const auto& w : waves)
        {
            // A pan of p lowers one channel and raises the other: p = 0.35 gives 0.79 on channel 0
            // and 1.21 on channel 1.
            const double pan = channel == 0 ? 1.0 - w[2] * 0.6 : 1.0 + w[2] * 0.6;
            for (double shift : {-loopSeconds, 0.0, loopSeconds})
            {
                const double d = t - (w[0] + shift);
                // Rising swell for 2.5 s, a crash, then a long hissing wash up the beach.
                const double rise = std::exp(-std::pow(d / (d < 0.0 ? 1.6 : 0.5), 2.0));
                // Before the crash d is negative and the swell is a Gaussian of width 1.6 s; after
                // it the width is 0.5 s. The wash ramps up over about 0.22 s and fades with 0.9 s
                // and 2.6 s time constants.
                const double wash =
                    d >= 0.0 ? (1.0 - std::exp(-d / 0.22)) * (0.6 * std::exp(-d / 0.9) + std::exp(-d / 2.6)) : 0.0;
                sum += w[1] * pan * (0.45 * rise + wash);
            }
        }
        return sum;
    };
    for (int c = 0; c < 2; ++c)
    {
        // A different seed per channel decorrelates the two sides, and the filters are also
        // rebuilt for each channel.
        NoiseSource noise(0x0CEA5 + uint64_t(c) * 977);
        OnePole tone, tone2;
        Biquad rumble(Biquad::Kind::LowPass, 90.0, 0.7);
        for (size_t i = 0; i < loop + fade; ++i)
        {
            const double t = double(i) / Rate;
            const double level = surf(t, c);
            // Brighter surf opens the two one-pole filters: the cutoff is 250 Hz at rest and rises
            // to 3450 Hz once level reaches 1.
            const double bright = 250.0 + 3200.0 * std::min(1.0, level);
            const float pink = noise.Pink();
            const float wash = tone2.Process(tone.Process(pink, bright), bright * 1.5);
            const float sea = rumble.Process(noise.Brown()) * 3.0f;
            raw[i * 2 + size_t(c)] = float((0.08 + 0.85 * level) * wash + 0.35 * sea);
        }
    }
    RemoveDc(raw, 2);
    // Normalize runs on the looped result, so the peak is measured on what is returned.
    sound.samples = MakeLoop(raw, 2, loop, fade);
    Normalize(sound.samples, 0.8f);
    return sound;
}

Sound SoundEffects::GhostShip()
{
    const double loopSeconds = 24.0, fadeSeconds = 2.0;
    const size_t loop = Frames(loopSeconds), fade = Frames(fadeSeconds);
    std::vector<float> raw(loop + fade, 0.0f);
    NoiseSource noise(0x6057);
    // Wind: two resonant bands of noise whose pitch wanders slowly, a low moan and a thin whistle.
    Biquad moan, whistle;
    Wander moanPitch(11, 0.25), whistlePitch(12, 0.4), gust(13, 0.18);
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const double g = 0.55 + 0.45 * gust.Value();
        // The band-pass coefficients are refreshed every 64 samples rather than every sample. The
        // gust value feeds both the centre frequencies and the level.
        if (i % 64 == 0)
        {
            moan.Set(Biquad::Kind::BandPass, 190.0 + 60.0 * moanPitch.Value() + 50.0 * g, 9.0);
            whistle.Set(Biquad::Kind::BandPass, 900.0 + 260.0 * whistlePitch.Value() + 200.0 * g, 14.0);
        }
        const float w = noise.White();
        raw[i] = float(g * (1.6 * moan.Process(w) + 0.35 * g * whistle.Process(w)) + 0.05 * noise.Brown());
    }
    // Creaks: the stick-slip of timber, a train of pulses slowing down through wood resonances.
    Biquad woodA(Biquad::Kind::BandPass, 620.0, 9.0), woodB(Biquad::Kind::BandPass, 1150.0, 10.0),
        woodC(Biquad::Kind::BandPass, 2100.0, 8.0), woodLow(Biquad::Kind::BandPass, 310.0, 6.0);
    std::vector<float> pulses(raw.size(), 0.0f);
    // Each creak row holds a start, a duration, a pulse rate in Hz and a loudness.
    const double creaks[][4] = {{1.2, 1.1, 70, 1.0},  {4.6, 0.8, 95, 0.7},  {7.9, 1.4, 55, 1.0}, {11.5, 0.6, 120, 0.6},
                                {14.2, 1.2, 65, 0.9}, {17.8, 0.9, 85, 0.8}, {20.4, 1.3, 60, 1.0}};
    for (const auto& c : creaks)
    {
        double t = c[0];
        const double end = c[0] + c[1];
        while (t < end)
        {
            const double progress = (t - c[0]) / c[1];
            // The pulse rate falls from 1.3 to 0.7 times the base as the creak progresses, with a
            // small random wobble (standard deviation 4.5%). For example, base 70 goes from 91 to
            // 49 pulses per second.
            const double rate = c[2] * (1.3 - 0.6 * progress) * (1.0 + 0.15 * noise.rng.Normal() * 0.3);
            // sin(π·progress) is zero at both ends, so each creak swells and then fades.
            const double envelope = std::sin(Pi * progress) * c[3];
            // Pulse times are rounded down to whole frames, and pulses past the buffer are
            // dropped.
            const size_t at = Frames(t);
            if (at < pulses.size())
                pulses[at] += float(envelope * (0.7 + 0.3 * noise.rng.Uniform()));
            t += 1.0 / rate;
        }
    }
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const float p = pulses[i];
        // The pulse train rings four wood resonances in parallel.
        raw[i] +=
            4.5f * (woodA.Process(p) + 0.7f * woodB.Process(p) + 0.35f * woodC.Process(p) + 0.8f * woodLow.Process(p));
    }
    // Rigging: soft knocks of blocks against the mast.
    for (double t : {3.1, 3.35, 9.7, 15.9, 16.2, 22.1})
    {
        // Two modes per knock, the upper one quieter and shorter, each detuned at random.
        AddMode(raw, t, 180.0 + 40.0 * noise.rng.Uniform(), 0.25, 0.05);
        AddMode(raw, t, 470.0 + 60.0 * noise.rng.Uniform(), 0.1, 0.02);
    }
    // Water lapping at the hull.
    Biquad lap(Biquad::Kind::LowPass, 500.0, 0.7);
    Wander lapLevel(14, 1.2);
    // Clamping the wander at zero mutes the lapping whenever its value goes negative, so the
    // lapping comes and goes.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] += float(0.12 * std::max(0.0f, lapLevel.Value()) * lap.Process(noise.Pink()));
    AddReverb(raw, 0.75, 0.5, 0.5f);
    RemoveDc(raw, 1);
    std::vector<float> out = MakeLoop(raw, 1, loop, fade);
    Normalize(out, 0.8f);
    return Mono(std::move(out));
}

Sound SoundEffects::Fire()
{
    const double loopSeconds = 12.0, fadeSeconds = 1.0;
    const size_t loop = Frames(loopSeconds), fade = Frames(fadeSeconds);
    std::vector<float> raw(loop + fade, 0.0f);
    NoiseSource noise(0xF14E);
    // Roar and hiss, flickering.
    Biquad roar(Biquad::Kind::LowPass, 380.0, 0.8), hiss(Biquad::Kind::HighPass, 3500.0, 0.7);
    Wander flicker(21, 6.0), breath(22, 0.7);
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const double f = 0.6 + 0.4 * flicker.Value();
        const double b = 0.7 + 0.3 * breath.Value();
        raw[i] = float(b * (2.2 * f * roar.Process(noise.Brown()) + 0.05 * f * hiss.Process(noise.White())));
    }
    // The crackles span loop plus fade, so the tail that MakeLoop cross-fades also crackles.
    AddCrackles(raw, noise, 0.0, loopSeconds + fadeSeconds, 16.0, 0.9);
    RemoveDc(raw, 1);
    std::vector<float> out = MakeLoop(raw, 1, loop, fade);
    Normalize(out, 0.85f);
    return Mono(std::move(out));
}

Sound SoundEffects::Water()
{
    const double loopSeconds = 8.0, fadeSeconds = 1.0;
    const size_t loop = Frames(loopSeconds), fade = Frames(fadeSeconds);
    std::vector<float> raw(loop + fade, 0.0f);
    NoiseSource noise(0xA7E4);
    // The falling stream: bright noise with a fast, uneven splashing level.
    Biquad stream(Biquad::Kind::BandPass, 1800.0, 0.6), streamLow(Biquad::Kind::BandPass, 500.0, 0.9);
    Wander splash(31, 18.0), surge(32, 0.8);
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const double s = 0.5 + 0.5 * splash.Value();
        const double g = 0.75 + 0.25 * surge.Value();
        raw[i] = float(g * (0.5 * s * stream.Process(noise.White()) + 0.4 * streamLow.Process(noise.Pink())));
    }
    // Bubbles: small rising chirps, the sound of water hitting water.
    double t = 0.0;
    while (true)
    {
        // Bubbles arrive at Poisson times, 55 per second on average.
        t += -std::log(1.0 - noise.rng.Uniform()) / 55.0;
        if (t >= loopSeconds + fadeSeconds)
            break;
        // Frequencies spread over 2.6 octaves, from 350 Hz to about 2130 Hz, uniform in pitch.
        const double f0 = 350.0 * std::pow(2.0, noise.rng.Uniform() * 2.6);
        // Lower bubbles ring longer: 1000 Hz decays with a 0.012 s time constant, and 350 Hz with
        // about 0.028 s.
        const double decay = 0.012 * std::pow(1000.0 / f0, 0.8);
        // Squaring the uniform makes most bubbles quiet. Lower bubbles get more level: 350 Hz is
        // about 1.3 times as loud as 600 Hz.
        const double amplitude = 0.25 * std::pow(noise.rng.Uniform(), 2.0) * std::pow(600.0 / f0, 0.5);
        const size_t start = Frames(t), n = Frames(decay * 6.0);
        double phase = 0.0;
        for (size_t i = 0; i < n && start + i < raw.size(); ++i)
        {
            const double u = double(i) / Rate;
            // The frequency rises linearly by 25% of f0 per decay time, reaching 2.5 times f0 at
            // the cut six decays in. Accumulating it into phase keeps the chirp continuous.
            phase += 2.0 * Pi * f0 * (1.0 + 2.5 * u / decay * 0.1) / Rate;
            raw[start + i] += float(amplitude * std::exp(-u / decay) * std::sin(phase));
        }
    }
    AddReverb(raw, 0.6, 0.3, 0.35f);
    RemoveDc(raw, 1);
    std::vector<float> out = MakeLoop(raw, 1, loop, fade);
    Normalize(out, 0.8f);
    return Mono(std::move(out));
}

Sound SoundEffects::EvilLaugh()
{
    const double length = 13.0;
    std::vector<float> dry(Frames(length), 0.0f);
    NoiseSource noise(0xE7111);
    // Syllables: start, voiced length, pitch at start and end (Hz), loudness.
    struct Syllable
    {
        double start, length, pitchFrom, pitchTo, loud;
    };
    // Timeline: the opening runs from 0.10 to 1.00 s. Nine "ha"s start at 1.35 s, with gaps
    // growing from 0.27 s, and leave t at about 4.21 s. The long fall starts at 4.36 s. The second
    // burst starts at 6.61 s and its last syllable at 8.29 s, leaving over four of the 13 seconds
    // for the reverb tail.
    std::vector<Syllable> syllables = {{0.10, 0.90, 70, 84, 0.7}}; // a low "mwa" to open
    double t = 1.35;
    for (int i = 0; i < 9; ++i)
    { // the rolling "ha ha ha"
        const double pitch = 98.0 - 3.0 * i;
        syllables.push_back({t, 0.17 + 0.01 * i, pitch, pitch * 0.9, 0.75 + 0.03 * i});
        t += 0.27 + 0.012 * i;
    }
    syllables.push_back({t + 0.15, 1.7, 96.0, 52.0, 1.0}); // the long falling "haaaa"
    t += 2.4;
    for (int i = 0; i < 5; ++i)
    { // a second, slower burst
        syllables.push_back({t, 0.2, 88.0 - 4.0 * i, 78.0 - 4.0 * i, 0.8});
        t += 0.36 + 0.04 * i;
    }
    Voice voice, sub;
    Formants vowel(560.0, 920.0, 2300.0, 5.0); // an open "ah" from a large throat
    Biquad breath(Biquad::Kind::BandPass, 1100.0, 1.2);
    Wander jitter(41, 14.0);
    for (size_t i = 0; i < dry.size(); ++i)
    {
        const double time = double(i) / Rate;
        double level = 0.0, pitch = 70.0, aspiration = 0.0;
        for (const Syllable& s : syllables)
        {
            const double u = time - s.start;
            // Skips syllables outside the span where any of their envelopes is non-zero: from 80
            // ms before the start to 0.25 s past the voiced length.
            if (u < -0.08 || u > s.length + 0.25)
                continue;
            // An "h" of breath leads into each syllable, then the voice.
            aspiration += s.loud * Smoothstep(-0.08, -0.02, u) * (1.0 - Smoothstep(0.0, 0.05, u));
            const double v = s.loud * Smoothstep(0.0, 0.04, u) * (1.0 - Smoothstep(s.length * 0.6, s.length + 0.2, u));
            // The loudest syllable at this instant sets both level and pitch, so overlapping tails
            // do not blend pitches. Aspiration, by contrast, sums across syllables.
            if (v > level)
            {
                level = v;
                // A linear glide from pitchFrom to pitchTo over the voiced length, held at pitchTo
                // after it.
                pitch = s.pitchFrom + (s.pitchTo - s.pitchFrom) * std::min(1.0, std::max(0.0, u / s.length));
            }
        }
        // Adds a slow random jitter of 2% plus a 5.5 Hz vibrato of 1.5%. When no syllable sounds,
        // the pitch stays at 70 Hz with level 0.
        pitch *= 1.0 + 0.02 * jitter.Value() + 0.015 * std::sin(2.0 * Pi * 5.5 * time);
        const float source = voice.Next(pitch, 1.1) * float(level);
        const float deep = sub.Next(pitch * 0.5, 2.0) * float(level); // an undertone an octave down
        const float voiced = vowel.Process(source + 0.6f * deep) + 0.35f * deep;
        // tanh soft-clips the voiced part before the breath noise is added.
        dry[i] = std::tanh(1.6f * voiced) + float(0.35 * aspiration * breath.Process(noise.White()));
    }
    // Normalising the dry voice first fixes the level that feeds the reverb, whatever the syllable
    // sum reached. The final Normalize then sets the output peak.
    Normalize(dry, 0.7f);
    // A vast stone hall.
    std::vector<float> out = dry;
    AddReverb(out, 0.98, 0.35, 1.6f);
    RemoveDc(out, 1);
    FadeEdges(out, 1, 0.0, 2.0);
    Normalize(out, 0.95f);
    return Mono(std::move(out));
}

Sound SoundEffects::Explosion()
{
    const double length = 6.0;
    std::vector<float> out(Frames(length), 0.0f);
    NoiseSource noise(0xB00A);
    // The thump: a sine sweeping down, felt more than heard.
    double phase = 0.0;
    for (size_t i = 0; i < Frames(1.5); ++i)
    {
        const double t = double(i) / Rate;
        // The instantaneous frequency falls from 98 Hz at t = 0 toward 28 Hz with a 0.18 s time
        // constant, and is accumulated into phase.
        phase += 2.0 * Pi * (28.0 + 70.0 * std::exp(-t / 0.18)) / Rate;
        out[i] += float(1.4 * AttackDecay(t, 0.004, 0.35) * std::sin(phase));
    }
    // The blast: broadband noise whose brightness falls quickly, then a long low rumble.
    OnePole blastTone, blastTone2;
    Biquad rumble(Biquad::Kind::LowPass, 140.0, 0.7);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / Rate;
        // The blast's two one-pole filters close from 9600 Hz toward 600 Hz with a 0.12 s time
        // constant.
        const double cutoff = 600.0 + 9000.0 * std::exp(-t / 0.12);
        const float blast = blastTone2.Process(blastTone.Process(noise.White(), cutoff), cutoff);
        out[i] += float(1.3 * AttackDecay(t, 0.003, 0.3) * blast +
                        4.0 * AttackDecay(t, 0.05, 1.6) * rumble.Process(noise.Brown()));
    }
    // Debris: stones and splinters falling, thinning out.
    AddCrackles(out, noise, 0.25, 4.5, 45.0, 0.35, [](double t) { return std::exp(-(t - 0.25) / 1.2); });
    // The debris crackles above use a density of exp(-(t - 0.25)/1.2), which keeps every burst at
    // 0.25 s and about 37% at 1.45 s. Ten low clunks land between 0.4 and 3.4 s, skewed early by
    // the 1.5 power and quieter the later they fall.
    for (int k = 0; k < 10; ++k)
    {
        const double t0 = 0.4 + 3.0 * std::pow(noise.rng.Uniform(), 1.5);
        AddMode(out, t0, noise.rng.Uniform(180, 520), 0.12 * std::exp(-t0 / 1.5), noise.rng.Uniform(0.02, 0.06));
    }
    // tanh compresses the peaks of the summed layers before the reverb.
    for (float& s : out)
        s = std::tanh(s * 1.3f);
    AddReverb(out, 0.85, 0.45, 0.7f);
    RemoveDc(out, 1);
    FadeEdges(out, 1, 0.0, 1.0);
    Normalize(out, 0.97f);
    return Mono(std::move(out));
}

Sound SoundEffects::Knock()
{
    const double length = 2.6;
    std::vector<float> out(Frames(length), 0.0f);
    NoiseSource noise(0x0C0C);
    // A thick oak door struck with a fist: low plate modes and a short dull click of contact.
    const double modes[][3] = {{92, 1.0, 0.20},    {151, 0.8, 0.15},   {228, 0.55, 0.10},  {336, 0.35, 0.07},
                               {505, 0.22, 0.045}, {790, 0.12, 0.025}, {1240, 0.06, 0.012}};
    const double knocks[] = {0.12, 0.58, 1.02};
    // Three knocks at 0.12, 0.58 and 1.02 s, with strengths 0.9, 0.95 and 1.1, so the last is the
    // hardest.
    for (size_t k = 0; k < 3; ++k)
    {
        const double strength = k == 2 ? 1.1 : 0.9 + 0.05 * double(k);
        // Each mode row is a frequency, an amplitude and a decay time. Each knock detunes every
        // mode by about 1% at random and starts it at a random phase of up to 0.3 rad, so the
        // repeats do not sound identical.
        for (const auto& m : modes)
            AddMode(out, knocks[k], m[0] * (1.0 + 0.01 * noise.rng.Normal()), m[1] * strength, m[2],
                    noise.rng.Uniform(0.0, 0.3));
        // A short band-passed noise click at each strike, using the knock's strength.
        AddBurst(out, noise, knocks[k], 0.004, 900.0, 0.8, 0.9 * strength);
    }
    AddReverb(out, 0.7, 0.55, 0.45f);
    RemoveDc(out, 1);
    FadeEdges(out, 1, 0.0, 0.4);
    Normalize(out, 0.95f);
    return Mono(std::move(out));
}

Sound SoundEffects::Burning()
{
    const double length = 3.6;
    std::vector<float> out(Frames(length), 0.0f);
    NoiseSource noise(0xB0B0);
    // The whoosh: noise through a band sweeping up as the flame catches, then settling.
    Biquad sweep, roar(Biquad::Kind::LowPass, 260.0, 0.8);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / Rate;
        // The sweep's coefficients are refreshed every 32 samples. The centre rises from 180 Hz to
        // 2780 Hz by 0.55 s, then falls by 60% of the rise, to 1220 Hz, between 0.6 and 2.2 s.
        if (i % 32 == 0)
        {
            const double centre = 180.0 + 2600.0 * Smoothstep(0.0, 0.55, t) * (1.0 - 0.6 * Smoothstep(0.6, 2.2, t));
            sweep.Set(Biquad::Kind::BandPass, centre, 1.1);
        }
        // The swell fades in over 0.5 s, then after 0.55 s decays from 1 toward a 0.35 floor with
        // a 0.7 s time constant.
        const double swell = Smoothstep(0.0, 0.5, t) * (0.35 + 0.65 * std::exp(-std::max(0.0, t - 0.55) / 0.7));
        out[i] = float(swell * (1.2 * sweep.Process(noise.Pink()) + 2.5 * roar.Process(noise.Brown())));
    }
    // The density is zero until 0.35 s and ramps up as the flame catches. Crackles stop 0.2 s
    // before the end.
    AddCrackles(out, noise, 0.35, length - 0.2, 30.0, 0.5,
                [](double t) { return Smoothstep(0.35, 1.0, t) * std::exp(-(t - 1.0) / 2.5); });
    AddReverb(out, 0.6, 0.5, 0.3f);
    RemoveDc(out, 1);
    FadeEdges(out, 1, 0.01, 0.6);
    Normalize(out, 0.9f);
    return Mono(std::move(out));
}

Sound SoundEffects::PixieLaugh()
{
    const double length = 2.0;
    std::vector<float> out(Frames(length), 0.0f);
    NoiseSource noise(0x919);
    // "Hee-hee-hee": short high syllables, rising then tumbling down, quickening.
    Voice voice;
    Formants vowel(420.0, 2900.0, 3900.0, 4.0); // a small bright "ee"
    const double starts[] = {0.05, 0.19, 0.32, 0.44, 0.55, 0.66, 0.78};
    const double pitches[] = {1050, 1250, 1380, 1300, 1150, 1000, 880};
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double(i) / Rate;
        double level = 0.0, pitch = 1000.0;
        for (size_t s = 0; s < 7; ++s)
        {
            const double u = t - starts[s];
            // Each syllable rises over 15 ms and dies out between 50 and 100 ms.
            const double v = Smoothstep(0.0, 0.015, u) * (1.0 - Smoothstep(0.05, 0.1, u));
            if (v > level)
            {
                level = v;
                // Each syllable starts 12% sharp and glides down to its nominal pitch by 50 ms:
                // 1050 Hz begins at 1176 Hz.
                pitch = pitches[s] * (1.0 + 0.12 * std::max(0.0, 0.05 - u) * 20.0);
            }
        }
        // A 28 Hz pitch flutter of 3%.
        pitch *= 1.0 + 0.03 * std::sin(2.0 * Pi * 28.0 * t);
        out[i] = float(level) * vowel.Process(voice.Next(pitch, 1.6)) * 2.0f;
    }
    // Fairy dust: tiny bells sparkling around the giggle.
    for (int k = 0; k < 22; ++k)
    {
        const double t0 = noise.rng.Uniform(0.0, 1.2);
        const double f = 2600.0 * std::pow(2.0, noise.rng.Uniform() * 1.4);
        const double a = noise.rng.Uniform(0.03, 0.09);
        AddMode(out, t0, f, a, 0.18);
        // A second partial at 2.76 times the frequency, quieter and shorter, gives each dust note
        // its bell colour. The notes fall between 2600 Hz and about 6860 Hz.
        AddMode(out, t0, f * 2.76, a * 0.4, 0.08);
    }
    AddReverb(out, 0.55, 0.3, 0.4f);
    RemoveDc(out, 1);
    FadeEdges(out, 1, 0.0, 0.3);
    Normalize(out, 0.85f);
    return Mono(std::move(out));
}
