/*
 * Switches a model's drawing once: the first call passes the stored value to SetRender when a
 * model is given, then finishes the entry.
 */
#include "demo/ScriptEntryActivatableModelRender.h"

#include "scene/ActivatableModel.h"

ScriptEntryActivatableModelRender::ScriptEntryActivatableModelRender(float startTime, ActivatableModel* model,
                                                                     bool value)
    : ScriptEntry(startTime), m_model(model), m_value(value)
{
}

void ScriptEntryActivatableModelRender::Execute(float, float)
{
    if (m_model)
        m_model->SetRender(m_value);
    m_finished = true;
}
