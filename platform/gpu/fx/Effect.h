// A compiled effect made live on a GPU device: one GL program per pass (and per combination of
// values of the bools a pass folds, see FoldableBool), the state objects and samplers of its
// state blocks, one uniform buffer per uniform block with its CPU copy (shared by every
// technique and pass of the effect), and one variable object per global, in the order the file
// declares them.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"
#include "platform/gpu/fx/EffectDesc.h"
#include "platform/gpu/fx/EffectTechnique.h"
#include "platform/gpu/fx/EffectVariable.h"
#include "platform/gpu/fx/IncludeCallback.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace gpu
{
class Device;
class Buffer;
class Object;
class SamplerState;
} // namespace gpu

namespace gpu::fx
{
class Effect
{
public:
    // Builds the effect from a compiled description. On failure *effect is null, the result is
    // kFail and `messages` gets "name: error: ..." lines saying why.
    static Result Create(Device* device, EffectDesc desc, const std::string& name, Effect** effect,
                         std::string* messages);
    // The whole way from source text: compile, then create.
    static Result CreateFromSource(Device* device, const std::string& source, const std::string& name,
                                   IncludeCallback* includes, Effect** effect, std::string* messages);
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    Device* GetDevice() const { return m_device; }
    const EffectDesc& Desc() const { return m_desc; }
    const std::string& Name() const { return m_name; }

    uint32_t TechniqueCount() const { return static_cast<uint32_t>(m_techniques.size()); }
    EffectTechnique* GetTechniqueByIndex(uint32_t index) const;
    EffectTechnique* GetTechniqueByName(const std::string& name) const;
    uint32_t VariableCount() const { return static_cast<uint32_t>(m_variables.size()); }
    EffectVariable* GetVariableByIndex(uint32_t index) const;
    EffectVariable* GetVariableByName(const std::string& name) const;

    // For the passes: uploads changed blocks and binds every block at its binding point.
    void BindUniformBlocks();
    SamplerState* Sampler(int variable) const;
    // The linked program of these stage sources (empty: no such stage), linked on the first
    // request and shared by every pass asking for the same sources; 0 with the linker's log.
    uint32_t Program(const std::string (&glsl)[kStageCount], std::string* log);
    // The CPU copy of a uniform block; null for blocks no pass reads.
    const UniformBlock* Block(int cbuffer) const;

private:
    Effect(Device* device, EffectDesc desc, const std::string& name);
    bool Build(std::string* messages);
    bool Error(const std::string& text, int line, std::string* messages) const;

    Device* m_device;
    EffectDesc m_desc;
    std::string m_name;
    std::vector<UniformBlock> m_blocks;
    std::vector<Ref<Buffer>> m_buffers; // per block; null for blocks no pass reads
    std::vector<Ref<Object>> m_states;  // per state block: the device state object
    std::map<std::tuple<std::string, std::string, std::string>, uint32_t> m_programs; // by stage sources
    std::vector<std::unique_ptr<EffectTechnique>> m_techniques;
    std::vector<std::unique_ptr<EffectVariable>> m_variables;
};
} // namespace gpu::fx
