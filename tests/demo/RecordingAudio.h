// A sound service that records what the show asks of it: every play, pause, stop and volume
// call with its values exactly as asked (the platform layer clamps volumes into 0..1 for the
// output; the show's own numbers go above 1 and below 0). The calls still reach a real
// CoreAudio over a recording sound system, so songs and endless sounds are remembered and
// later fades and stops reach only those, as in the show.
#pragma once

#include "core/audio/CoreAudio.h"
#include "core/math/Vec3.h"

#include <map>
#include <string>
#include <vector>

class SoundBank;

// The recording system's own log; a base so that it exists before CoreAudio's constructor
// makes its first system calls.
struct RecordingAudioSystemLog
{
    std::vector<std::string> m_systemCalls;
};

class RecordingAudio : private RecordingAudioSystemLog, public CoreAudio
{
public:
    struct Call
    {
        std::string name;  // Play3DSound, PlayPauseSong, StopSong, SetSongVolume
        std::string sound; // the name given to the sound, "?" when it has none
        float volume = 0.0f;
        int loopCount = 0;
        bool pause = false;
        Vec3 position;
    };

    RecordingAudio();

    // Names the sounds of a loaded bank after their fields: thunder, ocean, ghostShip, ...
    void NameSounds(const SoundBank& bank);
    void Name(Sound* sound, const std::string& name) { m_names[sound] = name; }

    void Play3DSound(Sound* sound, const Vec3* position, float volume, int loopCount) override;
    void PlayPauseSong(Sound* sound, float volume, bool pause) override;
    void StopSong(Sound* sound) override;
    void SetSongVolume(Sound* sound, float volume) override;
    void Update(const CoreCamera& camera) override;

    // "PlayPauseSong ocean 0", "StopSong ghostShip", "Play3DSound thunder (-100 500 -100) 8 0":
    // the call with its values, short enough to compare whole logs.
    static std::string Text(const Call& call);

    std::vector<Call> calls;
    int listenerUpdates = 0;
    Vec3 listenerEye;

private:
    Call& Add(const char* name, Sound* sound, float volume);

    std::map<Sound*, std::string> m_names;
};
