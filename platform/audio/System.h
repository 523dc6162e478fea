// The sound system interface: one object that owns the output, the pool of channels, the
// sounds and the 3D listener. Every step returns a Result; nothing throws. The OpenAL
// implementation is created by SystemCreate; tests may stand a recording fake in its place.
#pragma once

#include "platform/audio/AudioTypes.h"

#include <memory>
#include <string>

namespace platform::audio
{
class System
{
public:
    virtual ~System() = default;

    // Opens the output with a pool of maxChannels channels. When no output device can be
    // opened the result is OutputInit, yet the system stays usable and plays silently.
    virtual Result Init(int maxChannels, InitFlags flags) = 0;
    // Doppler scale, world units per metre (also the distance below which sounds are not
    // attenuated) and the roll-off scale of the inverse-distance attenuation.
    virtual Result Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) = 0;

    // A sound decoded into memory; ThreeD sounds are mixed down to mono so they can be placed.
    virtual Result CreateSound(const std::string& path, Mode mode, Sound** sound) = 0;
    // A sound decoded while it plays; it plays at the listener and on one channel at a time.
    virtual Result CreateStream(const std::string& path, Mode mode, Sound** sound) = 0;
    // Frees the sound; channels playing it end.
    virtual Result ReleaseSound(Sound* sound) = 0;
    virtual Result GetMode(Sound* sound, Mode* mode) = 0;

    // Starts the sound on channelIndex (kChannelFree: any free channel, stealing the least
    // important one when all are busy), at volume 1, at the origin, with the sound's own loop
    // setting (endless for looping sounds, once otherwise).
    virtual Result PlaySound(int channelIndex, Sound* sound, bool paused, Channel* channel) = 0;
    virtual Result SetVolume(Channel channel, float volume) = 0; // clamped into 0..1
    virtual Result SetPaused(Channel channel, bool paused) = 0;
    virtual Result Stop(Channel channel) = 0;
    virtual Result Set3DAttributes(Channel channel, const Vector* position, const Vector* velocity) = 0;
    // -1 endless, 0 once, n: n further plays; only looping sounds repeat.
    virtual Result SetLoopCount(Channel channel, int loopCount) = 0;
    virtual Result SetPriority(Channel channel, int priority) = 0; // 0 most important .. 256

    // Left-handed coordinates; up need not be perpendicular to forward. A finite position is
    // applied even when the orientation is refused (a zero vector, or up along forward).
    virtual Result Set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                           const Vector* forward, const Vector* up) = 0;
    // Once per frame: refills streams, counts loops and frees channels that have ended.
    virtual Result Update() = 0;
    // Frees every sound, channel and the output; the system is uninitialised afterwards.
    virtual Result Release() = 0;
};

// Creates the OpenAL implementation (not yet initialised).
Result SystemCreate(std::unique_ptr<System>* system);
} // namespace platform::audio
