// Writes synthesised sounds as the file types the sound bank opens: 16-bit PCM WAV and AIFF,
// and MP3 (through libsndfile's LAME encoder). Samples are floats in [-1, 1], interleaved.
#pragma once

#include <string>
#include <vector>

struct Sound
{
    int rate = 44100;
    int channels = 1;
    std::vector<float> samples; // interleaved frames

    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    double Seconds() const { return double(Frames()) / rate; }
};

class AudioFile
{
public:
    enum class Type
    {
        Wav,
        Aiff,
        Mp3
    };

    static bool Write(const std::string& path, const Sound& sound, Type type);
    // Reads any file libsndfile opens (for checks); false when it cannot.
    static bool Read(const std::string& path, Sound& sound);
};
