// Timeline entry that switches a model's drawing on or off once. The switch is the model's own
// (virtual), so a model that does more when switched (the water also switches its
// environment map) does so. Without a model the entry only finishes.
#pragma once

#include "demo/ScriptEntry.h"

class ActivatableModel;

class ScriptEntryActivatableModelRender : public ScriptEntry
{
public:
    ScriptEntryActivatableModelRender(float startTime, ActivatableModel* model, bool value);

    void Execute(float localTime, float dt) override;

private:
    ActivatableModel* m_model;
    bool m_value;
};
