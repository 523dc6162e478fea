/*
 * Writes and reads sound files through libsndfile. Write turns the requested type into a
 * libsndfile format, opens the file, and for MP3 sets a constant bit rate and a compression level.
 * It turns on clipping, writes every frame as floats and closes the file. Read takes the rate and
 * channel count from the header and reads the samples only when those values fall within its
 * limits.
 */
#include "tools/content/AudioFile.h"

#include <sndfile.h>

#include <cstdio>

bool AudioFile::Write(const std::string& path, const Sound& sound, Type type)
{
    // Returns before sf_open, so no file is created for a sound with no channels or no samples.
    if (sound.channels < 1 || sound.samples.empty())
        return false;
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    switch (type)
    {
    case Type::Wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case Type::Aiff: info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16; break;
    case Type::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        fprintf(stderr, "vesk_content: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    if (type == Type::Mp3)
    {
        // Constant bit rate: every frame the same size, which streams and loops cleanly.
        int mode = SF_BITRATE_MODE_CONSTANT;
        double level = 0.45; // about 160 kbit/s for stereo at 44.1 kHz
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    }
    // Clip here so the integer conversion never wraps.
    int clip = SF_TRUE;
    sf_command(file, SFC_SET_CLIPPING, &clip, sizeof(clip));
    const sf_count_t frames = sf_count_t(sound.Frames());
    // Frames() is samples.size() / channels, so a trailing partial frame is not written.
    const bool ok = sf_writef_float(file, sound.samples.data(), frames) == frames;
    // The file is closed even after a short write, and the result is true only if both the write
    // and the close succeed.
    return sf_close(file) == 0 && ok;
}

bool AudioFile::Read(const std::string& path, Sound& sound)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    // Caps the allocation: for example, 8 channels of 2^28 − 1 frames is just under 2^31 floats.
    const bool sane =
        info.channels > 0 && info.channels <= 8 && info.frames >= 0 && info.frames < (sf_count_t(1) << 28);
    if (sane)
    {
        sound.samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
        // Shrinks the buffer to the frames actually read. For example, if 990 of 1000 stereo
        // frames are read, 1980 floats are left.
        sound.samples.resize(size_t(sf_readf_float(file, sound.samples.data(), info.frames)) * size_t(info.channels));
    }
    sf_close(file);
    // When the header fails the check, rate and channels are still overwritten but samples is left
    // as it was.
    return sane;
}
