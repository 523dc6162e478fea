// Timeline entry for the HDR pipeline: sets the exposure at once, ramps it from the value found
// at the first call, or switches the bright pass. Lightning flashes are short ramps up to a high
// exposure and back, chaining because each ramp starts where the previous one left off.
#pragma once

#include "demo/ScriptEntry.h"
#include "demo/ScriptRamp.h"

class HDRRenderer;

// The two settings of the HDR pipeline the timelines write; the director hands in its
// renderer's fields, tests plain variables.
struct ExposureControls
{
    float* exposure = nullptr;
    bool* brightPassEnabled = nullptr;

    static ExposureControls Of(HDRRenderer* renderer);
};

class ScriptEntryHDRExposure : public ScriptEntry
{
public:
    // Exposure form: to targetExposure over duration; a duration that is not positive sets it
    // at once.
    ScriptEntryHDRExposure(float startTime, ExposureControls controls, float targetExposure, float duration);
    // Bright-pass form: switches the bright pass to brightPass.
    ScriptEntryHDRExposure(float startTime, ExposureControls controls, bool brightPass);

    void Execute(float localTime, float dt) override;

private:
    ExposureControls m_controls;
    ScriptRamp<float> m_ramp;
    float m_duration = 0.0f;
    bool m_brightPass = false;
    bool m_brightPassMode;
};
