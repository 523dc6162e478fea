// Small sound files written with libsndfile for the sound tests, and a scratch folder laid
// out like the show's data tree (an "audio" folder beside a "bin" working folder).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testsounds
{
enum class Kind
{
    Wav,
    Aiff,
    Mp3
};

constexpr int kRate = 44100;

// Writes frames frames of 16-bit audio; sample(frame, channel) gives each value.
bool Write(const std::string& path, Kind kind, int channels, int frames,
           const std::function<short(int frame, int channel)>& sample);
// A 441 Hz sine of the given amplitude on every channel.
bool WriteTone(const std::string& path, Kind kind, int channels, int frames, short amplitude = 8000);

// The bytes of a mono 16-bit WAV whose data chunk's header gives claimedBytes while heldBytes
// of a tone follow it: a file cut short, or a header written wrong.
std::string WavClaiming(uint32_t claimedBytes, uint32_t heldBytes);

// The show's twelve sound files, short tones, into folder.
void WriteShowSounds(const std::string& folder);

// A fresh folder with "audio" and "bin" inside; the working directory moves to "bin" while
// it lives and the whole folder is removed at the end.
class ScratchTree
{
public:
    ScratchTree();
    ~ScratchTree();
    std::string Audio() const { return m_root + "/audio/"; }
    std::string Root() const { return m_root; }

private:
    std::string m_root;
    std::string m_previous;
};
} // namespace testsounds
