/*
 * Writes the sound files the tests play, builds WAV bytes by hand whose data header can disagree
 * with the data after it, and sets up a throwaway data tree. Write is the only place a file gets
 * encoded: WriteTone feeds it a sine, and WriteShowSounds calls WriteTone once per show file.
 * ScratchTree's constructor moves the working directory into its new "bin" folder, and its
 * destructor moves it back before deleting the tree, so relative paths in a test resolve inside
 * the scratch tree while it lives.
 */
#include "tests/platform/audio/TestSounds.h"

#include "demo/MusicTracks.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testsounds
{
bool Write(const std::string& path, Kind kind, int channels, int frames,
           const std::function<short(int frame, int channel)>& sample)
{
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = channels;
    switch (kind)
    {
    case Kind::Wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case Kind::Aiff: info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16; break;
    case Kind::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
    }
    // sf_open fills in the rest of info; a null return means the path or the format could not be
    // opened, and the caller sees false.
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Samples are interleaved frame by frame: frame f, channel c sits at f * channels + c, so
    // stereo frame 2 channel 1 is index 5.
    std::vector<short> data(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            data[size_t(f * channels + c)] = sample(f, c);
    bool ok;
    if (kind == Kind::Mp3)
    {
        // libsndfile 1.2.0's MP3 encoder garbles every second granule of stereo written as
        // shorts; floats encode correctly.
        std::vector<float> floats(data.begin(), data.end());
        for (float& v : floats)
            v /= 32768.0f;
        // Dividing by 32768 maps the short range onto [-1, 1), so -32768 becomes exactly -1.0.
        ok = sf_writef_float(file, floats.data(), frames) == frames;
    }
    else
    {
        ok = sf_writef_short(file, data.data(), frames) == frames;
    }
    // sf_close runs even when the write came up short, so the file is always released; both the
    // write and the close must succeed.
    return sf_close(file) == 0 && ok;
}

bool WriteTone(const std::string& path, Kind kind, int channels, int frames, short amplitude)
{
    return Write(path, kind, channels, frames, [amplitude](int f, int) {
        // At 441 Hz and 44100 samples a second, one cycle is exactly 100 frames: frame 25 is a
        // quarter cycle and gives the full amplitude.
        return short(std::lround(amplitude * std::sin(2.0 * M_PI * 441.0 * f / kRate)));
    });
}

std::string WavClaiming(uint32_t claimedBytes, uint32_t heldBytes)
{
    std::string out;
    // Writes the low bytes first, as RIFF wants: put(16, 4) appends 16, 0, 0, 0.
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    out += "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data chunk header (8) make 36, plus the held bytes; heldBytes 100 gives 136.
    put(36 + heldBytes, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(kRate, 4);
    put(kRate * 2, 4); // bytes per second
    put(2, 2);         // bytes per frame
    put(16, 2);        // bits per sample
    out += "data";
    // Only this size is allowed to lie; the RIFF size above always matches what is really held.
    put(claimedBytes, 4);
    for (uint32_t i = 0; i < heldBytes / 2; ++i)
        put(uint16_t(std::lround(8000 * std::sin(2.0 * M_PI * 441.0 * i / kRate))), 2);
    // An odd heldBytes ends with one zero byte, so exactly heldBytes follow the header: 5 gives
    // two samples and a pad.
    out.resize(out.size() + heldBytes % 2, '\0');
    return out;
}

void WriteShowSounds(const std::string& folder)
{
    // 4410 frames, a tenth of a second at kRate.
    const int frames = kRate / 10;
    // The names are joined straight onto folder, so folder must end in a separator, as
    // ScratchTree::Audio() does.
    for (const char* name : {"thunder.wav", "ghostship.wav", "fire.wav", "water.wav", "DeepEvilLaugh.wav",
                             "explosion_2.wav", "knock.wav", "burning.wav", "pixielaugh.wav"})
        WriteTone(folder + name, Kind::Wav, 1, frames);
    WriteTone(folder + "ocean.aiff", Kind::Aiff, 2, frames);
    WriteTone(folder + MusicTracks::kFirst, Kind::Mp3, 2, frames);
    WriteTone(folder + MusicTracks::kSecond, Kind::Mp3, 2, frames);
}

ScratchTree::ScratchTree()
{
    // mkdtemp swaps the trailing XXXXXX in place for a unique name and creates the folder, which
    // is why it needs the writable buffer of pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-audio-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no scratch folder");
    m_root = pattern;
    std::filesystem::create_directory(m_root + "/audio");
    std::filesystem::create_directory(m_root + "/bin");
    // The old working directory is saved before moving, so the destructor can return to it.
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_root + "/bin");
}

ScratchTree::~ScratchTree()
{
    std::error_code ignored;
    // The error_code overloads keep the destructor from throwing; the directory is left before the
    // tree that holds it is deleted.
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_root, ignored);
}
} // namespace testsounds
