/*
 * Carries out one sound command per call. A positional play fires once and finishes. A song play
 * ramps the volume up over the duration, and stop or pause ramp it down before ending the song.
 * m_started records that a first call has run, so a song is started once and later calls only
 * change its volume.
 */
#include "demo/ScriptEntryAudio.h"

#include "core/CoreLog.h"

ScriptEntryAudio::ScriptEntryAudio(float startTime, Sound* sound, ScriptAudioCommand command, float duration,
                                   float volume)
    : ScriptEntry(startTime),
      m_audio(CoreAudio::Shared()),
      m_volume(volume),
      m_positional(false),
      m_command(command),
      m_sound(sound),
      m_duration(duration)
{
}

ScriptEntryAudio::ScriptEntryAudio(float startTime, Sound* sound, const Vec3* position, float volume, int loopCount)
    : ScriptEntry(startTime),
      m_audio(CoreAudio::Shared()),
      m_position(*position),
      m_volume(volume),
      m_loopCount(loopCount),
      m_positional(true),
      m_command(ScriptAudioPlay),
      m_sound(sound)
{
}

void ScriptEntryAudio::Execute(float localTime, float)
{
    switch (m_command)
    {
    case ScriptAudioPlay:
        if (m_positional)
        {
            m_audio->Play3DSound(m_sound, &m_position, m_volume, m_loopCount);
            m_finished = true;
        }
        else
        {
            PlaySong(localTime);
        }
        break;
    case ScriptAudioStop: FadeOut(localTime, false); break;
    case ScriptAudioPause: FadeOut(localTime, true); break;
    default:
        CoreLog::Info("Unknown Script Audio command! Command skipped.");
        m_finished = true;
        break;
    }
    m_started = true;
}

// The song volumes are the timeline's own numbers, not clamped here: the last call of a ramp
// overshoots slightly (above the volume, or below 0 for a fade-out), and the sound layer
// keeps what reaches the output within 0..1.
void ScriptEntryAudio::PlaySong(float t)
{
    // With volume 0.6 and duration 5, t = 2.5 gives 0.3. A duration of 0 or less plays at full
    // volume and finishes in the first call.
    const float v = m_duration <= 0.0f ? m_volume : m_volume * t / m_duration;
    if (!m_started)
        m_audio->PlayPauseSong(m_sound, v, false);
    else
        m_audio->SetSongVolume(m_sound, v);
    if (t >= m_duration)
        m_finished = true;
}

void ScriptEntryAudio::FadeOut(float t, bool pause)
{
    // With volume 0.3 and duration 5, t = 4 gives 0.06; the stop or pause happens in the first
    // call at or past the duration.
    const float v = m_duration <= 0.0f ? 0.0f : m_volume * (1.0f - t / m_duration);
    m_audio->SetSongVolume(m_sound, v);
    if (t < m_duration)
        return;
    if (pause)
        m_audio->PlayPauseSong(m_sound, m_volume, true);
    else
        m_audio->StopSong(m_sound);
    m_finished = true;
}
