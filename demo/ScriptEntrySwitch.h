// Base of the timeline entries that throw one switch of a model once: drawing or animation.
// The switch is the model's own (virtual), so a model that does more when switched (the water
// also switches its environment map) does so. Without a model the entry only finishes.
#pragma once

#include "demo/ScriptEntry.h"

class ActivatableModel;

class ScriptEntrySwitch : public ScriptEntry
{
public:
    void Execute(float localTime, float dt) override;

protected:
    using Setter = void (ActivatableModel::*)(bool);

    ScriptEntrySwitch(float startTime, ActivatableModel* model, bool value, Setter setter)
        : ScriptEntry(startTime), m_model(model), m_value(value), m_setter(setter)
    {
    }

private:
    ActivatableModel* m_model;
    bool m_value;
    Setter m_setter;
};
