// Timeline entry that switches a model's drawing on or off once.
#pragma once

#include "demo/ScriptEntrySwitch.h"
#include "scene/ActivatableModel.h"

class ScriptEntryActivatableModelRender : public ScriptEntrySwitch
{
public:
    ScriptEntryActivatableModelRender(float startTime, ActivatableModel* model, bool value)
        : ScriptEntrySwitch(startTime, model, value, &ActivatableModel::SetRender)
    {
    }
};
