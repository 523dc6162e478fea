// A mix-in for models the timelines and the director switch on and off: a render flag and an
// animate flag. Each class that mixes it in sets both flags in its own constructor.
#pragma once

class ActivatableModel
{
public:
    virtual void SetRender(bool on);
    virtual void SetAnimate(bool on);
    virtual ~ActivatableModel() = default;

    bool GetRender() const { return m_render; }
    bool GetAnimate() const { return m_animate; }

protected:
    bool m_render = false;
    bool m_animate = false;
};
