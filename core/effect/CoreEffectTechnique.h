// A technique of a CoreEffect: its name and its pass records in the effect's order.
#pragma once

#include "core/effect/CoreEffectPass.h"
#include "platform/gpu/fx/EffectTechnique.h"

#include <string>

class Core;

class CoreEffectTechnique
{
public:
    CoreEffectTechnique() = default;
    ~CoreEffectTechnique() { Free(); }
    CoreEffectTechnique(const CoreEffectTechnique&) = delete;
    CoreEffectTechnique& operator=(const CoreEffectTechnique&) = delete;

    // Keeps the technique and core and builds one pass record per pass; 7 when a record
    // cannot be allocated (the ones built so far are freed).
    CoreResult Init(Core* core, gpu::fx::EffectTechnique* technique);
    // Frees the pass records.
    void Free();

    gpu::fx::EffectTechnique* m_technique = nullptr;
    CoreEffectPass** m_passes = nullptr;
    Core* m_core = nullptr;
    uint32_t m_passCount = 0;
    std::string m_name;
};
