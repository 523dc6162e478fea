/*
 * Turns effect source into a live effect on the Core device and builds its lookup records. Init
 * reads the stream with ReadSource, compiles it through Compile with the caller's include handler
 * wrapped in an adapter, creates the effect on the device with Create, then BuildRecords wraps
 * each technique and each global variable. The second Init skips the compile and starts from a
 * description made beforehand. Each step returns 0 or a nonzero code, and Init stops at the first
 * nonzero one. The effect and both record arrays are owned here and freed by Destroy.
 */
#include "core/effect/CoreEffect.h"

#include "core/Core.h"
#include "platform/gpu/fx/EffectCompiler.h"
#include "platform/text/FileText.h"

#include <new>
#include <string>

using gpu::fx::VarClass;
using gpu::fx::VarType;

// Picks the wrapper class from the declared type, and for numeric types from the class as well: a
// Float of class Vector gets a CoreEffectVectorVariable, and a Float of either matrix class gets a
// matrix wrapper. Every path allocates with nothrow, so the result is null only when an allocation
// fails.
CoreEffectVariable* CoreEffect::CreateVariableWrapper(VarType type, VarClass varClass)
{
    switch (type)
    {
    case VarType::Bool:
    case VarType::Int:
    case VarType::Float:
    case VarType::UInt:
    case VarType::UInt8:
        switch (varClass)
        {
        case VarClass::Scalar: return new (std::nothrow) CoreEffectScalarVariable;
        case VarClass::Vector: return new (std::nothrow) CoreEffectVectorVariable;
        case VarClass::MatrixRows:
        case VarClass::MatrixColumns: return new (std::nothrow) CoreEffectMatrixVariable;
        // A numeric type with any other class leaves both switches and gets the plain wrapper at
        // the end.
        default: break;
        }
        break;
    // A string ignores its class and always gets the string wrapper.
    case VarType::String: return new (std::nothrow) CoreEffectStringVariable;
    case VarType::Texture:
    case VarType::Texture1D:
    case VarType::Texture2D:
    case VarType::Texture3D:
    case VarType::TextureCube:
    case VarType::Texture1DArray:
    case VarType::Texture2DArray:
    case VarType::Texture2DMS:
    case VarType::Texture2DMSArray:
    case VarType::TextureCubeArray: return new (std::nothrow) CoreEffectShaderResourceVariable;
    case VarType::Sampler: return new (std::nothrow) CoreEffectSamplerVariable;
    case VarType::Rasterizer: return new (std::nothrow) CoreEffectRasterizerVariable;
    case VarType::DepthStencil: return new (std::nothrow) CoreEffectDepthStencilVariable;
    case VarType::Blend: return new (std::nothrow) CoreEffectBlendVariable;
    case VarType::Buffer:
    case VarType::CBuffer:
    // Buffer, CBuffer and TBuffer all share the constant-buffer wrapper.
    case VarType::TBuffer: return new (std::nothrow) CoreEffectConstantBuffer;
    case VarType::RenderTargetView: return new (std::nothrow) CoreEffectRenderTargetViewVariable;
    case VarType::DepthStencilView: return new (std::nothrow) CoreEffectDepthStencilViewVariable;
    default: break;
    }
    // No wrapper of its own: still a named entry, so lookups and teardown never meet a hole.
    return new (std::nothrow) CoreEffectVariable;
}

std::string CoreEffect::ReadSource(std::istream& in)
{
    // The scanner would take the mark for a token before the first declaration.
    platform::SkipByteOrderMark(in);
    // getline drops each "\n" and one is added back, so a last line without one still ends in
    // "\n". For example, "a\nb" becomes "a\nb\n". An empty stream gives "".
    std::string text;
    std::string line;
    while (std::getline(in, line))
        text += line + "\n";
    return text;
}

bool CoreEffect::Compile(const std::string& source, const std::string& sourceName, CoreIncludeHandler* includeHandler,
                         gpu::fx::EffectDesc* desc, std::string* messages)
{
    // The adapter lives on this frame for this one compile. Without a handler, the compiler is
    // given null instead of an adapter around a null pointer.
    CoreD3DIncludeHandler adapter(includeHandler);
    return gpu::fx::EffectCompiler::Compile(source, sourceName, includeHandler ? &adapter : nullptr, desc, messages);
}

CoreResult CoreEffect::CompileFromStream(std::istream& in, std::string* compilerOutput,
                                         CoreIncludeHandler* includeHandler, gpu::fx::Effect** effect,
                                         const std::string& sourceName)
{
    *effect = nullptr;
    // A stream that failed or is already at its end is refused with 5 before any reading or
    // compiling.
    if (!in.good())
    {
        CoreLog::Info("in is not good, skipping!");
        return 5;
    }
    std::string messages;
    gpu::fx::EffectDesc desc;
    const bool compiled = Compile(ReadSource(in), sourceName, includeHandler, &desc, &messages);
    // The messages are handed on whether or not the compile succeeded, so warnings reach the
    // caller too.
    if (compilerOutput)
        *compilerOutput = messages;
    if (!compiled)
    {
        // The logged code is the platform's fixed failure value, not a result returned by the
        // compiler.
        CoreLog::Info("Error compiling the effect, HRESULT = %x", static_cast<unsigned>(gpu::kFail));
        return 8;
    }
    // Create overwrites compilerOutput only when the creation fails, so on success the compiler's
    // messages stay there.
    return Create(std::move(desc), compilerOutput, effect, sourceName);
}

CoreResult CoreEffect::Create(gpu::fx::EffectDesc desc, std::string* compilerOutput, gpu::fx::Effect** effect,
                              const std::string& sourceName)
{
    *effect = nullptr;
    std::string messages;
    // Without a core or a device, creation is not attempted and counts as an invalid call. That
    // yields 8 like any device failure.
    const gpu::Result created = m_core && m_core->m_device ? gpu::fx::Effect::Create(m_core->m_device, std::move(desc),
                                                                                     sourceName, effect, &messages)
                                                           : gpu::kInvalidCall;
    if (gpu::Failed(created))
    {
        if (compilerOutput)
            *compilerOutput = messages;
        CoreLog::Info("Error creating the effect, HRESULT = %x", static_cast<unsigned>(created));
        return 8;
    }
    return 0;
}

CoreResult CoreEffect::Init(Core* core, std::istream& in, CoreIncludeHandler* includeHandler,
                            std::string* compilerOutput, const std::string& sourceName)
{
    // The core is stored before Create runs, because Create reads its device through m_core.
    m_core = core;
    m_hlslFlags = 0;
    m_effectFlags = 0;
    m_pool = nullptr;
    const CoreResult compiled = CompileFromStream(in, compilerOutput, includeHandler, &m_effect, sourceName);
    // Records are built only for an effect that was created. A compile failure returns its own
    // code, 5 or 8.
    return compiled != 0 ? compiled : BuildRecords();
}

CoreResult CoreEffect::Init(Core* core, gpu::fx::EffectDesc desc, std::string* compilerOutput,
                            const std::string& sourceName)
{
    m_core = core;
    m_hlslFlags = 0;
    m_effectFlags = 0;
    m_pool = nullptr;
    const CoreResult created = Create(std::move(desc), compilerOutput, &m_effect, sourceName);
    return created != 0 ? created : BuildRecords();
}

CoreResult CoreEffect::BuildRecords()
{
    // The counts are read once. The arrays below hold exactly this many entries, indexed as the
    // effect indexes its techniques and variables.
    m_techniqueCount = m_effect->TechniqueCount();
    m_variableCount = m_effect->VariableCount();

    // At least one slot is allocated, so a zero count still gives a non-null array. The ()
    // zero-fills the slots, so FreeTechniques can delete every slot even when only some were
    // filled.
    m_techniques = new (std::nothrow) CoreEffectTechnique*[m_techniqueCount ? m_techniqueCount : 1]();
    if (!m_techniques)
        return 7;
    for (uint32_t i = 0; i < m_techniqueCount; ++i)
    {
        CoreEffectTechnique* technique = new (std::nothrow) CoreEffectTechnique;
        // A failed allocation reports 7, the same code as a failed Init.
        const CoreResult result = technique ? technique->Init(m_core, m_effect->GetTechniqueByIndex(i)) : 7;
        if (result != 0)
        {
            // The failed technique is not in the array yet, so it is deleted here. FreeTechniques
            // then deletes the stored techniques and meets null in the remaining slots.
            delete technique;
            FreeTechniques();
            return result;
        }
        m_techniques[i] = technique;
    }

    m_variables = new (std::nothrow) CoreEffectVariable*[m_variableCount ? m_variableCount : 1]();
    if (!m_variables)
        return 7;
    for (uint32_t j = 0; j < m_variableCount; ++j)
    {
        gpu::fx::EffectVariable* variable = m_effect->GetVariableByIndex(j);
        // The wrapper follows the variable's declared type and class; for example, a float4 is a
        // Float of class Vector and becomes a vector wrapper.
        CoreEffectVariable* wrapper = CreateVariableWrapper(variable->Desc().type, variable->Desc().varClass);
        const CoreResult result = wrapper ? wrapper->Init(m_core, variable) : 7;
        if (result != 0)
        {
            delete wrapper;
            FreeVariables();
            return result;
        }
        m_variables[j] = wrapper;
    }
    return 0;
}

CoreEffectTechnique* CoreEffect::GetTechniqueByName(const std::string& name)
{
    // Searches linearly in effect order and compares names exactly, case included. When names
    // repeat, the first match wins.
    for (uint32_t i = 0; m_techniques && i < m_techniqueCount; ++i)
        if (m_techniques[i] && m_techniques[i]->m_name == name)
            return m_techniques[i];
    return nullptr;
}

CoreEffectVariable* CoreEffect::GetVariableByName(const std::string& name)
{
    for (uint32_t j = 0; m_variables && j < m_variableCount; ++j)
        if (m_variables[j] && m_variables[j]->m_name == name)
            return m_variables[j];
    return nullptr;
}

// The array is nulled after freeing, so a second call returns at once.
void CoreEffect::FreeTechniques()
{
    if (!m_techniques)
        return;
    for (uint32_t i = 0; i < m_techniqueCount; ++i)
        delete m_techniques[i];
    delete[] m_techniques;
    m_techniques = nullptr;
}

void CoreEffect::FreeVariables()
{
    if (!m_variables)
        return;
    for (uint32_t j = 0; j < m_variableCount; ++j)
        delete m_variables[j];
    delete[] m_variables;
    m_variables = nullptr;
}

void CoreEffect::Destroy()
{
    FreeTechniques();
    FreeVariables();
    // The records are freed before the effect whose techniques and variables they point to.
    delete m_effect;
    m_effect = nullptr;
}
