/*
 * Builds a technique's pass records in index order, each holding the runtime pass, the core and
 * the pass name, and frees them again.
 */
#include "core/effect/CoreEffectTechnique.h"

#include <new>

CoreResult CoreEffectTechnique::Init(Core* core, gpu::fx::EffectTechnique* technique)
{
    m_technique = technique;
    m_core = core;
    m_name = technique->Name();
    m_passCount = technique->PassCount();
    // At least one slot is allocated and all are zero-filled, so Free can run over all m_passCount
    // slots even when only some are filled.
    m_passes = new (std::nothrow) CoreEffectPass*[m_passCount ? m_passCount : 1]();
    if (!m_passes)
        return 7;
    for (uint32_t i = 0; i < m_passCount; ++i)
    {
        CoreEffectPass* pass = new (std::nothrow) CoreEffectPass;
        if (!pass)
        {
            // Frees the passes built so far and nulls the array, so the destructor's later Free
            // does nothing.
            Free();
            return 7;
        }
        pass->m_pass = technique->GetPassByIndex(i);
        pass->m_core = core;
        pass->m_name = pass->m_pass->Name();
        m_passes[i] = pass;
    }
    return 0;
}

void CoreEffectTechnique::Free()
{
    if (!m_passes)
        return;
    for (uint32_t i = 0; i < m_passCount; ++i)
        delete m_passes[i];
    delete[] m_passes;
    m_passes = nullptr;
}
