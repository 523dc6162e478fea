/*
 * The first call applies the stored setter with its value, then finishes.
 */
#include "demo/ScriptEntrySwitch.h"

#include "scene/ActivatableModel.h"

void ScriptEntrySwitch::Execute(float, float)
{
    if (m_model)
        (m_model->*m_setter)(m_value);
    m_finished = true;
}
