// Timeline entry for a volume model (the skull): shows or hides it, fades its overall alpha
// from the value found at the first call, or turns it about its local Z axis by a steady speed.
#pragma once

#include "demo/ScriptEntry.h"
#include "demo/ScriptRamp.h"

class Model;

// What the volume entries write on a volume model: its visibility, its overall alpha and, for
// the turn, the model's local matrix. The director hands in its skull's fields; without them
// (a show with no skull) the entries keep their timing and change nothing.
struct VolumeControls
{
    bool* visible = nullptr;
    float* alpha = nullptr;
    Model* model = nullptr;
};

class ScriptEntryVolume : public ScriptEntry
{
public:
    // Set-render form: visible = render.
    static ScriptEntryVolume* SetRender(float startTime, VolumeControls volume, bool render);
    // Fade form: alpha to targetAlpha over duration (at once when it is not positive).
    static ScriptEntryVolume* Fade(float startTime, VolumeControls volume, float duration, float targetAlpha);
    // Rotate form: every call turns the local matrix by dt * speed radians about Z (applied
    // before it); finishes in the first call after duration.
    static ScriptEntryVolume* Rotate(float startTime, VolumeControls volume, float duration, float speed);

    void Execute(float localTime, float dt) override;

private:
    enum class Mode
    {
        SetRender,
        Fade,
        Rotate
    };

    ScriptEntryVolume(float startTime, VolumeControls volume, Mode mode, float duration, float value);

    VolumeControls m_volume;
    Mode m_mode;
    float m_duration;
    ScriptRamp<float> m_alpha;
    float m_speed;
    bool m_render;
};
