// Wrappers of an effect's global variables. The wrapper class follows the variable's declared
// type (CoreEffect::CreateVariableWrapper); the four typed wrappers carry the typed interface
// of the effect runtime, which users call directly (m_scalar->SetFloat, m_vector->SetFloatVector,
// m_matrix->SetMatrix, m_shaderResource->SetResource). The other kinds are named wrappers only.
#pragma once

#include "core/CoreResult.h"
#include "platform/gpu/fx/EffectVariable.h"

#include <string>

class Core;

class CoreEffectVariable
{
public:
    virtual ~CoreEffectVariable() = default;
    // Keeps core and the variable and takes the name from it; always 0.
    virtual CoreResult Init(Core* core, gpu::fx::EffectVariable* variable);
    // Replaces the wrapped variable (and, in the typed wrappers, the typed interface).
    virtual void SetVariable(gpu::fx::EffectVariable* variable);

    gpu::fx::EffectVariable* m_variable = nullptr;
    Core* m_core = nullptr;
    std::string m_name;
};

class CoreEffectScalarVariable : public CoreEffectVariable
{
public:
    CoreResult Init(Core* core, gpu::fx::EffectVariable* variable) override;
    void SetVariable(gpu::fx::EffectVariable* variable) override;
    gpu::fx::EffectScalarVariable* m_scalar = nullptr;
};

class CoreEffectVectorVariable : public CoreEffectVariable
{
public:
    CoreResult Init(Core* core, gpu::fx::EffectVariable* variable) override;
    void SetVariable(gpu::fx::EffectVariable* variable) override;
    gpu::fx::EffectVectorVariable* m_vector = nullptr;
};

class CoreEffectMatrixVariable : public CoreEffectVariable
{
public:
    CoreResult Init(Core* core, gpu::fx::EffectVariable* variable) override;
    void SetVariable(gpu::fx::EffectVariable* variable) override;
    gpu::fx::EffectMatrixVariable* m_matrix = nullptr;
};

class CoreEffectShaderResourceVariable : public CoreEffectVariable
{
public:
    CoreResult Init(Core* core, gpu::fx::EffectVariable* variable) override;
    void SetVariable(gpu::fx::EffectVariable* variable) override;
    gpu::fx::EffectShaderResourceVariable* m_shaderResource = nullptr;
};

class CoreEffectStringVariable : public CoreEffectVariable
{
};
class CoreEffectSamplerVariable : public CoreEffectVariable
{
};
class CoreEffectRasterizerVariable : public CoreEffectVariable
{
};
class CoreEffectDepthStencilVariable : public CoreEffectVariable
{
};
class CoreEffectBlendVariable : public CoreEffectVariable
{
};
class CoreEffectConstantBuffer : public CoreEffectVariable
{
};
class CoreEffectRenderTargetViewVariable : public CoreEffectVariable
{
};
class CoreEffectDepthStencilViewVariable : public CoreEffectVariable
{
};
