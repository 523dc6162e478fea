/*
 * Applies one technique pass on the GL device. The constructor copies the pass's input signature
 * and, when every foldable bool sits inside a uniform block, keeps where each one is stored.
 * Program reads those bools from the blocks' current bytes into a bit mask and returns the program
 * linked for that mask, which Variant builds on first use. Apply uses that program, sets only the
 * states the pass set, binds the effect's uniform blocks, and binds each texture with its sampler,
 * leaving a unit unbound when its view does not fit the variable.
 */
#include "platform/gpu/fx/EffectPass.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/fx/Effect.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gpu::fx
{
namespace
{
bool SignedFormat(Format format)
{
    // Only these two count as signed, so every other integer format is treated as unsigned.
    return format == Format::R32G32B32A32_SINT || format == Format::R32_SINT;
}

// Whether a view can stand behind a texture variable in GL: the same kind of texture (GL reads
// a unit's binding for the sampler's own target, so a 2D view under a 2D-array sampler would
// read whatever array texture the unit held before) and the same element type.
bool Fits(const ShaderResourceView* view, const VariableDesc& variable)
{
    // Non-texture variable types leave wanted at 0 and skip the target check.
    GLenum wanted = 0;
    switch (variable.type)
    {
    case VarType::Texture1D: wanted = GL_TEXTURE_1D; break;
    case VarType::Texture2D: wanted = GL_TEXTURE_2D; break;
    case VarType::Texture3D: wanted = GL_TEXTURE_3D; break;
    case VarType::TextureCube: wanted = GL_TEXTURE_CUBE_MAP; break;
    case VarType::Texture1DArray: wanted = GL_TEXTURE_1D_ARRAY; break;
    case VarType::Texture2DArray: wanted = GL_TEXTURE_2D_ARRAY; break;
    case VarType::TextureCubeArray: wanted = GL_TEXTURE_CUBE_MAP_ARRAY; break;
    default: break;
    }
    if (wanted && view->GlTarget() != wanted)
        return false;
    const FormatInfo* info = GetFormatInfo(view->ViewFormat());
    // A format without info never fits.
    if (!info)
        return false;
    // A stencil view is treated as integer data.
    const bool integer = info->integer || info->stencilView;
    switch (variable.componentType)
    {
    case ComponentType::Float: return !integer;
    case ComponentType::Int: return integer && SignedFormat(view->ViewFormat());
    case ComponentType::UInt: return integer && !SignedFormat(view->ViewFormat());
    }
    return false;
}

// Clip distances the last vertex-processing stage declares ("float gl_ClipDistance[N]"): GL clips
// only by those enabled, Direct3D by every one written.
uint32_t CountClipDistances(const PassDesc& pass)
{
    // Uses the geometry GLSL when the pass has any, the vertex GLSL otherwise.
    const std::string& glsl = pass.glsl[static_cast<int>(pass.glsl[1].empty() ? Stage::Vertex : Stage::Geometry)];
    const std::string declaration = "float gl_ClipDistance[";
    uint32_t count = 0;
    // Keeps the largest length over every declaration: "[2]" and "[4]" give 4, since strtoul stops
    // at "]". With no declaration, the count is 0.
    for (size_t at = glsl.find(declaration); at != std::string::npos; at = glsl.find(declaration, at + 1))
        count =
            std::max(count, static_cast<uint32_t>(std::strtoul(glsl.c_str() + at + declaration.size(), nullptr, 10)));
    return count;
}
} // namespace

EffectPass::EffectPass(Effect* effect, const PassDesc* desc, uint32_t program, BlendState* blend,
                       DepthStencilState* depthStencil, RasterizerState* rasterizer)
    : m_effect(effect),
      m_desc(desc),
      m_program(program),
      m_blend(blend),
      m_depthStencil(depthStencil),
      m_rasterizer(rasterizer),
      m_clipDistances(CountClipDistances(*desc))
{
    for (const InputElement& input : desc->inputSignature)
    {
        SignatureElement element;
        element.semanticName = input.semanticName;
        element.semanticIndex = input.semanticIndex;
        element.location = input.location;
        m_signature.push_back(element);
    }
    for (const FoldableBool& foldable : desc->foldable)
    {
        const VariableDesc& variable = effect->Desc().variables[foldable.variable];
        const UniformBlock* block = effect->Block(variable.cbuffer);
        // A bool is kept only when its 4 bytes lie inside its block's bytes.
        if (block && variable.offset + 4 <= block->bytes.size())
            m_folded.push_back({block, variable.offset, &foldable.read});
    }
    // Folding is all or nothing: one unusable bool clears the list, and Program then always
    // returns the program given at construction.
    if (m_folded.size() != desc->foldable.size())
        m_folded.clear();
}

uint32_t EffectPass::Program()
{
    if (m_folded.empty())
        return m_program;
    uint32_t bits = 0;
    for (size_t i = 0; i < m_folded.size(); ++i)
    {
        uint32_t word;
        std::memcpy(&word, m_folded[i].block->bytes.data() + m_folded[i].offset, sizeof(word));
        // Bit i holds bool i: a first word of 0 and a second of 5 give bits 2.
        bits |= (word != 0 ? 1u : 0u) << i;
    }
    // A zero entry means that variant has not been built yet.
    return m_variants[bits] ? m_variants[bits] : Variant(bits);
}

// Links the program with each folded bool's reads replaced by the value its bit gives. Should
// that fail, the pass keeps the program that reads them.
uint32_t EffectPass::Variant(uint32_t bits)
{
    std::string glsl[kStageCount];
    for (int s = 0; s < kStageCount; ++s)
    {
        glsl[s] = m_desc->glsl[s];
        for (size_t i = 0; i < m_folded.size(); ++i)
        {
            const std::string& read = *m_folded[i].read;
            const char* value = (bits >> i) & 1u ? "1u" : "0u";
            // The search resumes two characters past the match, just after the inserted "0u" or
            // "1u", so a replacement is never scanned again.
            for (size_t at = glsl[s].find(read); at != std::string::npos; at = glsl[s].find(read, at + 2))
                glsl[s].replace(at, read.size(), value);
        }
    }
    std::string log;
    const uint32_t program = m_effect->Program(glsl, &log);
    // A failed link (0) stores the unfolded program, so the failing variant is not relinked on
    // every call.
    m_variants[bits] = program ? program : m_program;
    return m_variants[bits];
}

Result EffectPass::Apply(uint32_t /*flags*/)
{
    Device* device = m_effect->GetDevice();
    device->UseProgram(Program(), m_clipDistances);
    // Only the states the pass set are changed; the others stay as the device has them.
    if (m_desc->blendSet)
        device->OMSetBlendState(m_blend, m_desc->blendFactor, m_desc->sampleMask);
    if (m_desc->depthStencilSet)
        device->OMSetDepthStencilState(m_depthStencil, m_desc->stencilRef);
    if (m_desc->rasterizerSet)
        device->RSSetState(m_rasterizer);
    m_effect->BindUniformBlocks();
    for (const TextureBinding& binding : m_desc->textures)
    {
        const EffectVariable* variable = m_effect->GetVariableByIndex(static_cast<uint32_t>(binding.texture));
        ShaderResourceView* view = variable ? variable->GetResource() : nullptr;
        // A view of the wrong texture kind or element type is bound as null rather than read
        // through a mismatched target.
        if (view && !Fits(view, variable->Desc()))
            view = nullptr;
        device->SetShaderResources(binding.unit, 1, &view);
        SamplerState* sampler = m_effect->Sampler(binding.sampler);
        device->SetSamplers(binding.unit, 1, &sampler);
    }
    return kOk;
}

Result EffectPass::CreateInputLayout(const InputElementDesc* elements, uint32_t count, InputLayout** layout)
{
    // The caller's elements are matched against this pass's own input signature.
    return m_effect->GetDevice()->CreateInputLayout(elements, count, m_signature.data(),
                                                    static_cast<uint32_t>(m_signature.size()), layout);
}
} // namespace gpu::fx
