// One effect file made live on the Core device: compiled from a source stream (includes
// resolved through the caller's handler), with a record per technique and pass and a wrapper
// per global variable, each found by its exact name. The wrapper class follows the variable's
// declared type; a type with no wrapper of its own gets a plain CoreEffectVariable.
#pragma once

#include "core/CoreLog.h"
#include "core/ICoreBase.h"
#include "core/effect/CoreEffectTechnique.h"
#include "core/effect/CoreEffectVariable.h"
#include "core/effect/CoreIncludeHandler.h"
#include "platform/gpu/fx/Effect.h"

#include <istream>
#include <string>

class Core;

class CoreEffect : public ICoreBase
{
public:
    CoreEffect() = default;

    // Compiles and creates the effect and builds its records. compilerOutput (may be null)
    // receives the compiler's messages; sourceName names the file in them.
    CoreResult Init(Core* core, std::istream& in, CoreIncludeHandler* includeHandler, std::string* compilerOutput,
                    const std::string& sourceName = "effect");
    // Creates the effect from a description compiled beforehand (Compile) and builds its records.
    CoreResult Init(Core* core, gpu::fx::EffectDesc desc, std::string* compilerOutput,
                    const std::string& sourceName = "effect");
    // 5 for a stream that is not good, 8 when the compile or the creation fails.
    CoreResult CompileFromStream(std::istream& in, std::string* compilerOutput, CoreIncludeHandler* includeHandler,
                                 gpu::fx::Effect** effect, const std::string& sourceName = "effect");

    // The source text the compiler takes from a stream: every line closed by "\n", without a
    // byte-order mark an editor put before the first. Effect files and their includes alike.
    static std::string ReadSource(std::istream& in);
    // Compiles source text into a description; needs no device, so any thread may call it (each
    // with its own include handler). messages receives the compiler's diagnostics.
    static bool Compile(const std::string& source, const std::string& sourceName, CoreIncludeHandler* includeHandler,
                        gpu::fx::EffectDesc* desc, std::string* messages);

    CoreEffectTechnique* GetTechniqueByName(const std::string& name);
    CoreEffectVariable* GetVariableByName(const std::string& name);
    // The variable as the wrapper class T, or null when there is none or it has another type
    // (logged, so a declaration that does not fit its use is seen).
    template <typename T>
    T* GetVariableByName(const std::string& name)
    {
        CoreEffectVariable* variable = GetVariableByName(name);
        T* typed = dynamic_cast<T*>(variable);
        if (variable && !typed)
            CoreLog::Info("Effect variable %s does not have the type its user expects", name.c_str());
        return typed;
    }

    // The wrapper class of a variable by its type and class codes.
    static CoreEffectVariable* CreateVariableWrapper(gpu::fx::VarType type, gpu::fx::VarClass varClass);

    gpu::fx::Effect* m_effect = nullptr;
    CoreEffectTechnique** m_techniques = nullptr;
    CoreEffectVariable** m_variables = nullptr;
    uint32_t m_techniqueCount = 0;
    uint32_t m_variableCount = 0;
    Core* m_core = nullptr;
    uint32_t m_hlslFlags = 0;
    uint32_t m_effectFlags = 0;
    void* m_pool = nullptr;

protected:
    void Destroy() override;

private:
    // 8 when the device does not take the description.
    CoreResult Create(gpu::fx::EffectDesc desc, std::string* compilerOutput, gpu::fx::Effect** effect,
                      const std::string& sourceName);
    // The technique and variable records of the created effect.
    CoreResult BuildRecords();
    void FreeTechniques();
    void FreeVariables();
};
