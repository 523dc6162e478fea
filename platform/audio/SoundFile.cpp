#include "platform/audio/SoundFile.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace platform::audio
{
namespace
{
constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;
constexpr int64_t kReadChunkFrames = 16384;
// Room for libsndfile's header log, a few lines for each chunk of the file.
constexpr size_t kLogBytes = 8192;

// libsndfile reads a sound data chunk whose header claims more than the file holds only as far
// as the file goes; its header log keeps the claim as "data : 2147483648 (should be 1024)" (a
// WAV's chunk; an AIFF's "SSND" chunk also counts its 8 leading bytes), and sf_open succeeds.
std::string HeaderDamage(SNDFILE* file)
{
    std::vector<char> log(kLogBytes, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size() - 1));
    std::istringstream lines(log.data());
    for (std::string line; std::getline(lines, line);)
    {
        char chunk[5] = {};
        unsigned long long claimed = 0, held = 0;
        if (std::sscanf(line.c_str(), " %4s : %llu (should be %llu)", chunk, &claimed, &held) == 3 &&
            (std::strcmp(chunk, "data") == 0 || std::strcmp(chunk, "SSND") == 0))
            return "its header gives " + std::to_string(claimed) + " data bytes, the file holds " +
                   std::to_string(held);
    }
    return std::string();
}
} // namespace

SoundFile::~SoundFile()
{
    Close();
}

Result SoundFile::Open(const std::string& path)
{
    Close();
    // sf_open would also open a directory or a device; only regular files are sounds.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Result::FileNotFound;

    SF_INFO info = {};
    m_file = sf_open(path.c_str(), SFM_READ, &info);
    if (!m_file)
        return sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? Result::Format : Result::FileBad;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.samplerate > kMaxSampleRate)
    {
        Close();
        return Result::Format;
    }
    m_channels = info.channels;
    m_sampleRate = info.samplerate;
    m_damage = HeaderDamage(m_file);
    return Result::Ok;
}

void SoundFile::Close()
{
    if (m_file)
        sf_close(m_file);
    m_file = nullptr;
    m_channels = 0;
    m_sampleRate = 0;
    m_damage.clear();
}

int64_t SoundFile::Read(int16_t* out, int64_t frames, bool mono)
{
    if (!m_file || frames <= 0)
        return 0;
    const int outChannels = OutputChannels(mono);
    if (outChannels == m_channels)
    {
        sf_count_t got = sf_readf_short(m_file, out, frames);
        return got > 0 ? got : 0;
    }
    // Mix down: the mean of all channels of each frame.
    int64_t done = 0;
    while (done < frames)
    {
        const int64_t want = std::min(frames - done, kReadChunkFrames);
        m_scratch.resize(size_t(want * m_channels));
        sf_count_t got = sf_readf_short(m_file, m_scratch.data(), want);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
        {
            int sum = 0;
            for (int c = 0; c < m_channels; ++c)
                sum += m_scratch[size_t(f * m_channels + c)];
            out[done + f] = int16_t(sum / m_channels);
        }
        done += got;
        if (got < want)
            break;
    }
    return done;
}

bool SoundFile::Rewind()
{
    return m_file && sf_seek(m_file, 0, SEEK_SET) == 0;
}

Result SoundFile::ReadAll(std::vector<int16_t>* samples, bool mono)
{
    samples->clear();
    if (!m_file)
        return Result::FileBad;
    const int outChannels = OutputChannels(mono);
    // Grows with what really decodes, so a header that claims a huge length allocates nothing.
    for (;;)
    {
        const size_t old = samples->size();
        if (int64_t(old) + kReadChunkFrames * outChannels > kMaxSamples)
            return Result::Memory;
        samples->resize(old + size_t(kReadChunkFrames * outChannels));
        const int64_t got = Read(samples->data() + old, kReadChunkFrames, mono);
        samples->resize(old + size_t(got * outChannels));
        if (got < kReadChunkFrames)
            break;
    }
    return samples->empty() ? Result::FileBad : Result::Ok;
}
} // namespace platform::audio
