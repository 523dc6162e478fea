/*
 * Fills the wrappers of effect variables. The base keeps the core, the runtime variable and its
 * name, and each typed wrapper extends SetVariable to store the same variable in its typed field.
 * Init calls SetVariable virtually, so the typed field is set both at Init and on every later
 * SetVariable.
 */
#include "core/effect/CoreEffectVariable.h"

CoreResult CoreEffectVariable::Init(Core* core, gpu::fx::EffectVariable* variable)
{
    m_core = core;
    SetVariable(variable);
    return 0;
}

void CoreEffectVariable::SetVariable(gpu::fx::EffectVariable* variable)
{
    m_variable = variable;
    // A null variable leaves an empty name, which a lookup by a non-empty name never matches.
    m_name = variable ? variable->Name() : std::string();
}

// The typed wrappers: the same Init, with the typed interface taken anew on every change.
#define CORE_EFFECT_TYPED_VARIABLE(Class, field)                                                                       \
    CoreResult Class::Init(Core* core, gpu::fx::EffectVariable* variable)                                              \
    {                                                                                                                  \
        return CoreEffectVariable::Init(core, variable);                                                               \
    }                                                                                                                  \
    void Class::SetVariable(gpu::fx::EffectVariable* variable)                                                         \
    {                                                                                                                  \
        CoreEffectVariable::SetVariable(variable);                                                                     \
        field = variable;                                                                                              \
    }

// Only these four wrappers have a typed field; the other wrapper classes use the base Init and
// SetVariable unchanged.
CORE_EFFECT_TYPED_VARIABLE(CoreEffectScalarVariable, m_scalar)
CORE_EFFECT_TYPED_VARIABLE(CoreEffectVectorVariable, m_vector)
CORE_EFFECT_TYPED_VARIABLE(CoreEffectMatrixVariable, m_matrix)
CORE_EFFECT_TYPED_VARIABLE(CoreEffectShaderResourceVariable, m_shaderResource)

#undef CORE_EFFECT_TYPED_VARIABLE
