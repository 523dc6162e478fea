/*
 * Makes a compiled effect description live on a device. Build works in order: first a zeroed CPU
 * copy and a device buffer for each used uniform block, then a device state object for each state
 * block, then an EffectVariable for each global with its initial value written, and last each
 * technique's passes. Each pass gets a program from Program's cache plus its blend, depth-stencil
 * and rasterizer states. At draw time BindUniformBlocks uploads the changed copies and binds the
 * buffers, while Sampler and Block hand passes the objects behind variable and block indices. A
 * failed Build deletes the partly built effect.
 */
#include "platform/gpu/fx/Effect.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/GlslProgram.h"
#include "platform/gpu/fx/EffectCompiler.h"
#include "platform/gpu/fx/StateDescs.h"

#include <cstring>

namespace gpu::fx
{
namespace
{
// Writes the "= ..." initialiser of a numeric global into its block: element by element, row
// by row, as HLSL reads the list.
void WriteInitialValues(EffectVariable* variable)
{
    const VariableDesc& d = variable->Desc();
    const std::vector<double>& init = d.initialValues;
    if (init.empty())
        return;
    // Values fill elements row by row. A float3[2] given six numbers has perElement 3 and stride
    // 4, so value 4 (element 1, position 1) lands at index 5. In a float3x3, value 5 (row 1,
    // column 2) lands at 1*4+2 = 6. Numbers past Elements()*perElement are dropped, and places not
    // given stay 0.
    const uint32_t perElement = d.rows * d.columns;
    const uint32_t stride = variable->IsMatrix() ? 16 : variable->IsVector() ? 4 : 1;
    const uint32_t rowStride = variable->IsMatrix() ? 4 : perElement;
    std::vector<float> values(static_cast<size_t>(variable->Elements()) * stride, 0.0f);
    for (size_t k = 0; k < init.size() && k < static_cast<size_t>(variable->Elements()) * perElement; ++k)
    {
        const size_t element = k / perElement, within = k % perElement;
        values[element * stride + (within / d.columns) * rowStride + within % d.columns] = static_cast<float>(init[k]);
    }
    const uint32_t count = variable->Elements();
    if (variable->IsMatrix())
        variable->SetMatrixArray(values.data(), 0, count);
    else if (variable->IsVector())
        variable->SetFloatVectorArray(values.data(), 0, count);
    else
        variable->SetFloatArray(values.data(), 0, count);
}

// The device state object of one state block: its descriptor from the initialiser, then the
// device call that makes it. A value the descriptor cannot take leaves `bad` naming it.
template <typename Desc, typename State>
Result MakeState(Device* device, const StateBlock& block, bool (*describe)(const StateBlock&, Desc*, std::string*),
                 Result (Device::*create)(const Desc&, State**), Object** out, std::string* bad)
{
    // When describe fails, *out is left alone and the result is kInvalidArg; describe names an
    // unknown value through bad.
    Desc desc;
    if (!describe(block, &desc, bad))
        return kInvalidArg;
    State* state = nullptr;
    const Result r = (device->*create)(desc, &state);
    *out = state;
    return r;
}
} // namespace

Effect::Effect(Device* device, EffectDesc desc, const std::string& name)
    : m_device(device), m_desc(std::move(desc)), m_name(name)
{
}

Effect::~Effect()
{
    // Variables and techniques go first, since their passes hold program names and point back at
    // this effect; only then are the programs deleted.
    m_variables.clear();
    m_techniques.clear();
    for (const auto& program : m_programs)
        DeleteGlslProgram(m_device, program.second);
}

Result Effect::Create(Device* device, EffectDesc desc, const std::string& name, Effect** effect, std::string* messages)
{
    *effect = nullptr;
    std::string local;
    if (!messages)
        messages = &local;
    // Held by a unique_ptr until Build succeeds, so a failed Build deletes the partial effect, and
    // its destructor deletes any programs linked so far.
    std::unique_ptr<Effect> made(new Effect(device, std::move(desc), name));
    if (!made->Build(messages))
        return kFail;
    *effect = made.release();
    return kOk;
}

Result Effect::CreateFromSource(Device* device, const std::string& source, const std::string& name,
                                IncludeCallback* includes, Effect** effect, std::string* messages)
{
    *effect = nullptr;
    EffectDesc desc;
    std::string local;
    if (!messages)
        messages = &local;
    // Compile clears messages first, so what it holds afterwards is only the compiler's warnings.
    if (!EffectCompiler::Compile(source, name, includes, &desc, messages))
        return kFail;
    // Kept so that on success messages holds exactly the warnings; on failure Create's error lines
    // follow them.
    std::string warnings = *messages;
    const Result result = Create(device, std::move(desc), name, effect, messages);
    if (!Failed(result))
        *messages = warnings;
    return result;
}

bool Effect::Error(const std::string& text, int line, std::string* messages) const
{
    *messages += m_name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": error: " + text + "\n";
    return false;
}

bool Effect::Build(std::string* messages)
{
    // Uniform blocks: CPU copies and their buffers.
    m_blocks.resize(m_desc.cbuffers.size());
    m_buffers.assign(m_desc.cbuffers.size(), nullptr);
    for (size_t k = 0; k < m_desc.cbuffers.size(); ++k)
    {
        const CBufferDesc& cb = m_desc.cbuffers[k];
        // Blocks that no entry point reads, or of size 0, get neither bytes nor a buffer; Block
        // and BindUniformBlocks skip them because their buffer is null.
        if (!cb.used || cb.size == 0)
            continue;
        // The CPU copy starts zeroed, so a global without an initialiser reads 0.
        m_blocks[k].bytes.assign(cb.size, '\0');
        BufferDesc bd;
        bd.byteWidth = cb.size;
        bd.bindFlags = Bind::ConstantBuffer;
        if (Failed(m_device->CreateBuffer(bd, nullptr, m_buffers[k].Put())))
            return Error("cannot create uniform buffer " + cb.name + ": " + m_device->LastReason(), 0, messages);
    }

    // State blocks.
    m_states.assign(m_desc.states.size(), nullptr);
    for (size_t s = 0; s < m_desc.states.size(); ++s)
    {
        const StateBlock& block = m_desc.states[s];
        std::string bad;
        Result r = kOk;
        Object** out = m_states[s].Put();
        switch (block.kind)
        {
        case StateKind::Blend:
            r = MakeState(m_device, block, MakeBlendDesc, &Device::CreateBlendState, out, &bad);
            break;
        case StateKind::DepthStencil:
            r = MakeState(m_device, block, MakeDepthStencilDesc, &Device::CreateDepthStencilState, out, &bad);
            break;
        case StateKind::Rasterizer:
            r = MakeState(m_device, block, MakeRasterizerDesc, &Device::CreateRasterizerState, out, &bad);
            break;
        case StateKind::Sampler:
            r = MakeState(m_device, block, MakeSamplerDesc, &Device::CreateSamplerState, out, &bad);
            break;
        }
        // Errors point at the line of the global that the state block initialises, when there is
        // one.
        const int line = block.variable >= 0 ? m_desc.variables[block.variable].line : 0;
        // An unknown value is reported before a failed result, because MakeState also returns
        // kInvalidArg for it.
        if (!bad.empty())
            return Error("state " + block.name + ": unknown value " + bad, line, messages);
        if (Failed(r))
            return Error("cannot create state " + block.name + ": " + m_device->LastReason(), line, messages);
    }

    // Variables in declaration order.
    for (const VariableDesc& v : m_desc.variables)
    {
        // A variable whose block has no buffer gets no block to write into.
        UniformBlock* block = v.cbuffer >= 0 && m_buffers[v.cbuffer] ? &m_blocks[v.cbuffer] : nullptr;
        m_variables.push_back(std::make_unique<EffectVariable>(v, block));
        WriteInitialValues(m_variables.back().get());
    }

    // Passes: one program per distinct set of stage sources.
    for (const TechniqueDesc& t : m_desc.techniques)
    {
        auto technique = std::make_unique<EffectTechnique>(t.name);
        for (const PassDesc& p : t.passes)
        {
            uint32_t program = 0;
            std::string log;
            // A pass with no vertex source keeps program 0 and is never linked.
            if (!p.glsl[0].empty() && (program = Program(p.glsl, &log)) == 0)
                return Error("pass " + p.name + " of technique " + t.name + " does not link: " + log, p.line, messages);
            // A pass gets a state only when it sets one and the index is valid; otherwise it gets
            // null.
            auto state = [&](bool set, int index) {
                return set && index >= 0 ? m_states[index].Get() : nullptr;
            };
            technique->AddPass(std::make_unique<EffectPass>(
                this, &p, program, static_cast<BlendState*>(state(p.blendSet, p.blendStateIndex)),
                static_cast<DepthStencilState*>(state(p.depthStencilSet, p.depthStencilStateIndex)),
                static_cast<RasterizerState*>(state(p.rasterizerSet, p.rasterizerStateIndex))));
        }
        m_techniques.push_back(std::move(technique));
    }
    return true;
}

EffectTechnique* Effect::GetTechniqueByIndex(uint32_t index) const
{
    return index < m_techniques.size() ? m_techniques[index].get() : nullptr;
}

EffectTechnique* Effect::GetTechniqueByName(const std::string& name) const
{
    for (const auto& technique : m_techniques)
        if (technique->Name() == name)
            return technique.get();
    return nullptr;
}

EffectVariable* Effect::GetVariableByIndex(uint32_t index) const
{
    return index < m_variables.size() ? m_variables[index].get() : nullptr;
}

EffectVariable* Effect::GetVariableByName(const std::string& name) const
{
    for (const auto& variable : m_variables)
        if (variable->Name() == name)
            return variable.get();
    return nullptr;
}

void Effect::BindUniformBlocks()
{
    // Index k also indexes m_desc.cbuffers, which gives the binding point.
    for (size_t k = 0; k < m_buffers.size(); ++k)
    {
        Buffer* buffer = m_buffers[k];
        if (!buffer)
            continue;
        UniformBlock& block = m_blocks[k];
        if (block.dirty)
        {
            // Only blocks changed since their last upload are sent again, and the flag clears
            // afterwards.
            m_device->UpdateSubresource(buffer, 0, nullptr, block.bytes.data(), 0, 0);
            block.dirty = false;
        }
        // Every live block is rebound on each call, whatever its dirty flag says.
        m_device->SetConstantBuffers(m_desc.cbuffers[k].binding, 1, &buffer);
    }
}

uint32_t Effect::Program(const std::string (&glsl)[kStageCount], std::string* log)
{
    // Keyed on all three sources, so passes with identical code share one program; a failed link
    // is not cached and is tried again on the next request.
    auto key = std::make_tuple(glsl[0], glsl[1], glsl[2]);
    auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second;
    const uint32_t program = LinkGlslProgram(m_device, glsl[0].c_str(), glsl[1].empty() ? nullptr : glsl[1].c_str(),
                                             glsl[2].empty() ? nullptr : glsl[2].c_str(), log);
    if (program)
        m_programs.emplace(std::move(key), program);
    return program;
}

const UniformBlock* Effect::Block(int cbuffer) const
{
    return cbuffer >= 0 && static_cast<size_t>(cbuffer) < m_buffers.size() && m_buffers[cbuffer] ? &m_blocks[cbuffer]
                                                                                                 : nullptr;
}

SamplerState* Effect::Sampler(int variable) const
{
    // variable indexes m_desc.variables; its state index, if any, must name a sampler state block,
    // otherwise the result is null.
    if (variable < 0 || static_cast<size_t>(variable) >= m_desc.variables.size())
        return nullptr;
    const int state = m_desc.variables[variable].state;
    if (state < 0 || m_desc.states[state].kind != StateKind::Sampler)
        return nullptr;
    return static_cast<SamplerState*>(m_states[state].Get());
}
} // namespace gpu::fx
