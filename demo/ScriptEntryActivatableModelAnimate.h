// Timeline entry that switches a model's animation on or off once.
#pragma once

#include "demo/ScriptEntrySwitch.h"
#include "scene/ActivatableModel.h"

class ScriptEntryActivatableModelAnimate : public ScriptEntrySwitch
{
public:
    ScriptEntryActivatableModelAnimate(float startTime, ActivatableModel* model, bool value)
        : ScriptEntrySwitch(startTime, model, value, &ActivatableModel::SetAnimate)
    {
    }
};
