/*
 * Builds input layouts for an effect pass, either from platform element descriptions directly or
 * from the engine's own InputElementDesc records translated field by field into the platform form.
 * Both paths log the device result and return 8 on failure.
 */
#include "core/effect/CoreEffectPass.h"

#include "core/CoreLog.h"

#include <vector>

namespace
{
// Maps the engine's vertex formats to the platform's. R32G32B32_FLOAT, and any value outside the
// enumeration, ends up as R32G32B32_FLOAT.
gpu::Format ToGpu(InputFormat format)
{
    switch (format)
    {
    case InputFormat::R32G32_FLOAT: return gpu::Format::R32G32_FLOAT;
    case InputFormat::R32G32B32A32_FLOAT: return gpu::Format::R32G32B32A32_FLOAT;
    case InputFormat::R32G32B32A32_UINT: return gpu::Format::R32G32B32A32_UINT;
    case InputFormat::R32G32B32_FLOAT: break;
    }
    return gpu::Format::R32G32B32_FLOAT;
}
} // namespace

CoreResult CoreEffectPass::CreateInputLayout(const gpu::InputElementDesc* elements, uint32_t count,
                                             gpu::InputLayout** layout)
{
    const gpu::Result result = m_pass->CreateInputLayout(elements, count, layout);
    if (gpu::Failed(result))
    {
        CoreLog::Info("Error creating the InputLayout, HRESULT = %x", static_cast<unsigned>(result));
        return 8;
    }
    return 0;
}

CoreResult CoreEffectPass::CreateInputLayout(const InputElementDesc* elements, uint32_t count,
                                             gpu::InputLayout** layout)
{
    // The converted copy lives on this frame until the layout has been created.
    std::vector<gpu::InputElementDesc> converted(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        gpu::InputElementDesc& e = converted[i];
        e.semanticName = elements[i].SemanticName;
        e.semanticIndex = elements[i].SemanticIndex;
        e.format = ToGpu(elements[i].Format);
        e.inputSlot = elements[i].InputSlot;
        e.alignedByteOffset = elements[i].AlignedByteOffset;
        // Only PerInstanceData selects per-instance stepping; every other classification becomes
        // per vertex.
        e.inputSlotClass = elements[i].InputSlotClass == InputClassification::PerInstanceData
                               ? gpu::InputClassification::PerInstance
                               : gpu::InputClassification::PerVertex;
        e.instanceDataStepRate = elements[i].InstanceDataStepRate;
    }
    // Delegates to the overload above, so the logging and the 8 on failure are shared.
    return CreateInputLayout(converted.data(), count, layout);
}
