// A sound system that plays nothing: it records every call as a line of text, hands out
// channels numbered 1, 2, 3, ... and fails the calls a test names. Freed sounds are reused
// first, the way an allocator hands a freed address to the next object.
#pragma once

#include "platform/audio/System.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class RecordingSystem : public platform::audio::System
{
public:
    using Result = platform::audio::Result;
    using Mode = platform::audio::Mode;
    using Channel = platform::audio::Channel;
    using Sound = platform::audio::Sound;
    using Vector = platform::audio::Vector;

    explicit RecordingSystem(std::vector<std::string>* calls) : m_calls(calls) {}

    // Calls named here ("playSound", "setVolume", "createSound", ...) return the result.
    std::map<std::string, Result> failing;
    // Sounds made from a path named here carry that damage, as the real layer's do when their
    // file's header promises more than the file holds.
    std::map<std::string, std::string> damaged;
    // The listener's orientation as last handed over, exactly (the record's text is rounded).
    Vector listenerForward{};
    Vector listenerUp{};

    Result Init(int maxChannels, platform::audio::InitFlags flags) override;
    Result Set3DSettings(float doppler, float distanceFactor, float rolloff) override;
    Result CreateSound(const std::string& path, Mode mode, Sound** sound) override;
    Result CreateStream(const std::string& path, Mode mode, Sound** sound) override;
    Result ReleaseSound(Sound* sound) override;
    Result GetMode(Sound* sound, Mode* mode) override;
    Result PlaySound(int channelIndex, Sound* sound, bool paused, Channel* channel) override;
    Result SetVolume(Channel channel, float volume) override;
    Result SetPaused(Channel channel, bool paused) override;
    Result Stop(Channel channel) override;
    Result Set3DAttributes(Channel channel, const Vector* position, const Vector* velocity) override;
    Result SetLoopCount(Channel channel, int loopCount) override;
    Result SetPriority(Channel channel, int priority) override;
    Result Set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity, const Vector* forward,
                                   const Vector* up) override;
    Result Update() override;
    Result Release() override;

private:
    struct FakeSound : Sound
    {
        std::string path;
        Mode mode = 0;
        bool live = false;
    };

    Result Record(const std::string& name, const std::string& line);
    Result Create(const std::string& name, const std::string& path, Mode mode, Sound** sound);

    std::vector<std::string>* m_calls;
    std::vector<std::unique_ptr<FakeSound>> m_sounds;
    uint32_t m_nextChannel = 1;
};
