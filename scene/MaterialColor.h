// An untextured material on "Shader.fx": flat colours lit by the property's lighting model, with
// a technique per kind of pass for skinned or unskinned vertices.
#pragma once

#include "scene/Material.h"

class MaterialColor : public Material
{
public:
    // elements: the model's vertex layout (scene/VertexLayouts.h). Throws CoreDirectXExc "Error
    // creating the material shader!" when "Shader.fx" cannot be had, lacks one of the three
    // techniques or the property's lighting model is not one of the three (the property is
    // freed then as well).
    MaterialColor(Core* core, MaterialProperty* property, const InputElementDesc* elements, unsigned elementCount,
                  bool skinned);

    void Render(const Matrix* world, unsigned indexCount, RenderPass pass) override;
};
