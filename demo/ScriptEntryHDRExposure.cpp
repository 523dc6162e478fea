/*
 * Writes the HDR exposure or the bright-pass switch through the pointers in ExposureControls. A
 * bright-pass entry, or an exposure change with no duration, writes once and finishes. A timed
 * exposure change blends on each call from the exposure found at its first call.
 */
#include "demo/ScriptEntryHDRExposure.h"

#include "fullscreen/HDRRenderer.h"

ExposureControls ExposureControls::Of(HDRRenderer* renderer)
{
    // The controls point into the renderer, so the renderer must outlive every entry holding them.
    return {&renderer->Exposure, &renderer->BrightPassEnabled};
}

ScriptEntryHDRExposure::ScriptEntryHDRExposure(float startTime, ExposureControls controls, float targetExposure,
                                               float duration)
    : ScriptEntry(startTime),
      m_controls(controls),
      m_ramp(targetExposure, duration),
      m_duration(duration),
      m_brightPassMode(false)
{
}

ScriptEntryHDRExposure::ScriptEntryHDRExposure(float startTime, ExposureControls controls, bool brightPass)
    : ScriptEntry(startTime), m_controls(controls), m_ramp(0.0f, 0.0f), m_brightPass(brightPass), m_brightPassMode(true)
{
}

void ScriptEntryHDRExposure::Execute(float localTime, float)
{
    if (m_brightPassMode)
    {
        *m_controls.brightPassEnabled = m_brightPass;
        m_finished = true;
        return;
    }
    // An instant change captures nothing; a ramp captures at its first call.
    if (m_duration <= 0.0f)
    {
        *m_controls.exposure = m_ramp.Target();
        m_finished = true;
        return;
    }
    *m_controls.exposure = m_ramp.At(localTime, *m_controls.exposure, &m_finished);
}
