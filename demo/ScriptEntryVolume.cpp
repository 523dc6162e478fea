/*
 * Carries out one of three volume actions chosen by the static makers, each of which allocates the
 * entry with new and fills one shared value. Set-render reads it as nonzero, fade as the target
 * alpha and rotate as the speed. Each Execute branches on the mode and writes only through the
 * pointers in VolumeControls that are not null.
 */
#include "demo/ScriptEntryVolume.h"

#include "core/math/CoreMath.h"
#include "scene/Model.h"

ScriptEntryVolume::ScriptEntryVolume(float startTime, VolumeControls volume, Mode mode, float duration, float value)
    : ScriptEntry(startTime),
      m_volume(volume),
      m_mode(mode),
      m_duration(duration),
      m_alpha(value, duration),
      m_speed(value),
      m_render(value != 0.0f)
{
}

ScriptEntryVolume* ScriptEntryVolume::SetRender(float startTime, VolumeControls volume, bool render)
{
    return new ScriptEntryVolume(startTime, volume, Mode::SetRender, 0.0f, render ? 1.0f : 0.0f);
}

ScriptEntryVolume* ScriptEntryVolume::Fade(float startTime, VolumeControls volume, float duration, float targetAlpha)
{
    return new ScriptEntryVolume(startTime, volume, Mode::Fade, duration, targetAlpha);
}

ScriptEntryVolume* ScriptEntryVolume::Rotate(float startTime, VolumeControls volume, float duration, float speed)
{
    return new ScriptEntryVolume(startTime, volume, Mode::Rotate, duration, speed);
}

void ScriptEntryVolume::Execute(float localTime, float dt)
{
    switch (m_mode)
    {
    case Mode::SetRender:
        if (m_volume.visible)
            *m_volume.visible = m_render;
        m_finished = true;
        break;
    case Mode::Fade:
        if (m_volume.alpha)
            *m_volume.alpha = m_alpha.At(localTime, *m_volume.alpha, &m_finished);
        else
            ScriptRamp<float>::Fraction(localTime, m_duration, &m_finished);
        break;
    case Mode::Rotate:
    {
        // The turn follows the frame steps, so its total is about speed * duration.
        if (m_volume.model)
        {
            Matrix local = m_volume.model->GetLocalMatrix();
            MatrixRotateZ(&local, dt * m_speed);
            m_volume.model->SetLocalMatrix(local);
        }
        // An 8 s rotate finishes in the first call whose local time is past 8, after that call's
        // turn.
        m_finished = localTime > m_duration;
        break;
    }
    }
}
