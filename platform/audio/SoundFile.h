// One sound file (WAV, AIFF, MP3, or anything else libsndfile reads) decoded to 16-bit
// samples, either in chunks (streams) or as a whole (sounds), optionally mixed down to mono.
#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace platform::audio
{
class SoundFile
{
public:
    // Longest sound decoded into memory, in samples (about twelve minutes of 44.1 kHz stereo).
    static constexpr int64_t kMaxSamples = int64_t(1) << 26;

    SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();

    // FileNotFound when the path is no regular file, Format when the content is not a
    // sound libsndfile knows or has an unusable channel count or rate.
    Result Open(const std::string& path);
    void Close();

    // What is wrong with the open file although it reads, in words for a message: a header
    // that gives the sound data more bytes than the file holds ("its header gives 2147483648
    // data bytes, the file holds 1024"). The file reads as far as it goes. Empty for a whole
    // file.
    const std::string& Damage() const { return m_damage; }

    int FileChannels() const { return m_channels; }
    int SampleRate() const { return m_sampleRate; }
    // Channels of what Read delivers: 1 when mixed down (and for more than two channels,
    // which the output cannot place), else the file's one or two.
    int OutputChannels(bool mono) const { return (mono || m_channels > 2) ? 1 : m_channels; }

    // Reads up to frames frames into out (frames * OutputChannels(mono) samples); returns the
    // frames read, 0 at the end of the file or after a decoding error.
    int64_t Read(int16_t* out, int64_t frames, bool mono);
    bool Rewind();

    // Decodes the rest of the file; Memory when it is longer than kMaxSamples.
    Result ReadAll(std::vector<int16_t>* samples, bool mono);

private:
    SNDFILE* m_file = nullptr;
    int m_channels = 0;
    int m_sampleRate = 0;
    std::string m_damage;
    std::vector<int16_t> m_scratch;
};
} // namespace platform::audio
