// A pass of a CoreEffect: users apply it through its pass interface (m_pass->Apply(0)) and
// build input layouts against its vertex inputs.
#pragma once

#include "core/CoreResult.h"
#include "core/effect/InputElementDesc.h"
#include "platform/gpu/fx/EffectPass.h"

#include <string>

class Core;

class CoreEffectPass
{
public:
    // Matches the elements to the pass's vertex inputs by semantic (case-insensitive); 8 with
    // "Error creating the InputLayout, HRESULT = %x" when an input the pass reads is missing.
    CoreResult CreateInputLayout(const gpu::InputElementDesc* elements, uint32_t count, gpu::InputLayout** layout);
    CoreResult CreateInputLayout(const InputElementDesc* elements, uint32_t count, gpu::InputLayout** layout);

    gpu::fx::EffectPass* m_pass = nullptr;
    Core* m_core = nullptr;
    std::string m_name;
};
