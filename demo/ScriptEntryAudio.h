// Timeline entry for sound: a song (a stream or a remembered channel) started with a volume
// ramp, faded out and stopped or paused, or a positional sound played once at a point.
// Everything goes through the process-wide CoreAudio.
#pragma once

#include "core/audio/CoreAudio.h"
#include "core/math/Vec3.h"
#include "demo/ScriptEntry.h"

enum ScriptAudioCommand
{
    ScriptAudioPlay = 0,
    ScriptAudioStop = 1,
    ScriptAudioPause = 2
};

class ScriptEntryAudio : public ScriptEntry
{
public:
    using Sound = CoreAudio::Sound;

    // Song form: Play ramps the volume up from 0 over duration (full volume at once for a
    // duration that is not positive);
    // Stop and Pause ramp it down to 0, then stop or pause the song.
    ScriptEntryAudio(float startTime, Sound* sound, ScriptAudioCommand command, float duration, float volume);
    // Positional form: plays the sound once at position (copied) with loopCount (-1 endless).
    ScriptEntryAudio(float startTime, Sound* sound, const Vec3* position, float volume, int loopCount);

    void Execute(float localTime, float dt) override;

private:
    void PlaySong(float t);
    // Stop and Pause: the fade-out, then end (stop or pause) at the duration.
    void FadeOut(float t, bool pause);

    CoreAudio* m_audio;
    Vec3 m_position;
    float m_volume;
    int m_loopCount = 0;
    bool m_positional;
    int m_command;
    Sound* m_sound;
    float m_duration = 0.0f;
    bool m_started = false;
};
