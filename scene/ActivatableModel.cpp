/*
 * Each setter only stores its flag; both are virtual, so a subclass can override them to react.
 */
#include "scene/ActivatableModel.h"

void ActivatableModel::SetRender(bool on)
{
    m_render = on;
}

void ActivatableModel::SetAnimate(bool on)
{
    m_animate = on;
}
