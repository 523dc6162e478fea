// One pass of a live effect: its linked GL program, the state objects its SetBlendState,
// SetDepthStencilState and SetRasterizerState calls name, its texture units and its vertex
// input signature. Apply binds all of it on the device; a state the pass does not set stays as
// the previous pass or call left it. A pass that reads bools of a uniform block binds the
// variant of its program with those bools' current values built in, linked on first use.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/fx/EffectDesc.h"

#include <array>
#include <string>
#include <vector>

namespace gpu
{
class BlendState;
class DepthStencilState;
class RasterizerState;
class InputLayout;
} // namespace gpu

namespace gpu::fx
{
class Effect;
struct UniformBlock;

class EffectPass
{
public:
    EffectPass(Effect* effect, const PassDesc* desc, uint32_t program, BlendState* blend,
               DepthStencilState* depthStencil, RasterizerState* rasterizer);
    EffectPass(const EffectPass&) = delete;
    EffectPass& operator=(const EffectPass&) = delete;

    const std::string& Name() const { return m_desc->name; }
    const PassDesc& Desc() const { return *m_desc; }
    // The program Apply binds with the effect's current values.
    uint32_t Program();
    uint32_t ClipDistances() const { return m_clipDistances; }
    const std::vector<SignatureElement>& InputSignature() const { return m_signature; }

    // Binds program, states, uniform blocks (uploading those that changed), textures and samplers.
    Result Apply(uint32_t flags);
    // An input layout matched to this pass's vertex inputs by semantic.
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, InputLayout** layout);

private:
    // Where the current value of a folded bool lives.
    struct FoldedBool
    {
        const UniformBlock* block;
        uint32_t offset;
        const std::string* read;
    };

    uint32_t Variant(uint32_t bits);

    Effect* m_effect;
    const PassDesc* m_desc;
    uint32_t m_program;
    BlendState* m_blend;
    DepthStencilState* m_depthStencil;
    RasterizerState* m_rasterizer;
    uint32_t m_clipDistances; // written by the last vertex-processing stage
    std::vector<SignatureElement> m_signature;
    std::vector<FoldedBool> m_folded;
    std::array<uint32_t, 1u << kMaxFoldableBools> m_variants{}; // by the folded bools' bits; 0: not linked yet
};
} // namespace gpu::fx
