/*
 * Sets a model's animation on or off once, at the entry's start time.
 */
#include "demo/ScriptEntryActivatableModelAnimate.h"

#include "scene/ActivatableModel.h"

ScriptEntryActivatableModelAnimate::ScriptEntryActivatableModelAnimate(float startTime, ActivatableModel* model,
                                                                     bool value)
    : ScriptEntry(startTime), m_model(model), m_value(value)
{
}

void ScriptEntryActivatableModelAnimate::Execute(float, float)
{
    if (m_model)
        m_model->SetAnimate(m_value);
    // Set even with a null model, so the timeline erases the entry after one run.
    m_finished = true;
}
