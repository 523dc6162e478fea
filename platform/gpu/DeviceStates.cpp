// GPU device: blend, depth-stencil, rasterizer and sampler state objects, and input layouts.
#include "platform/gpu/DeviceGl.h"

#include "platform/gpu/FormatInfo.h"

#include <strings.h>

namespace gpu
{
using namespace detail;

// ---------------------------------------------------------------------------------------------
// State objects

SamplerState::~SamplerState()
{
    // The name is deleted without a check, as GL ignores a zero sampler name.
    glDeleteSamplers(1, &m_glName);
}

// No GL call is made here, so the context is not made current; the object is built from desc
// alone.
Result Device::CreateBlendState(const BlendDesc& desc, BlendState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateBlendState: no output pointer");
    *state = nullptr;
    if (InjectedFailure("CreateBlendState"))
        return kFail;
    *state = new BlendState(this, desc);
    return kOk;
}

Result Device::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateDepthStencilState: no output pointer");
    *state = nullptr;
    if (InjectedFailure("CreateDepthStencilState"))
        return kFail;
    *state = new DepthStencilState(this, desc);
    return kOk;
}

Result Device::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateRasterizerState: no output pointer");
    *state = nullptr;
    if (InjectedFailure("CreateRasterizerState"))
        return kFail;
    *state = new RasterizerState(this, desc);
    return kOk;
}

Result Device::CreateSamplerState(const SamplerDesc& desc, SamplerState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateSamplerState: no output pointer");
    *state = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateSamplerState"))
        return kFail;
    // Unlike the other state objects, a sampler owns a GL sampler object, configured once from
    // desc.
    SamplerState* s = new SamplerState(this, desc);
    glCreateSamplers(1, &s->m_glName);
    // Anisotropic filtering forces linear min, mag and mip filtering whatever the other bits say.
    const bool anisotropic = HasFilterBits(desc.filter, FilterBit::Anisotropic);
    const bool mipLinear = anisotropic || HasFilterBits(desc.filter, FilterBit::MipLinear);
    const bool magLinear = anisotropic || HasFilterBits(desc.filter, FilterBit::MagLinear);
    const bool minLinear = anisotropic || HasFilterBits(desc.filter, FilterBit::MinLinear);
    // The min filter always has a mip mode: min linear with mip point gives
    // GL_LINEAR_MIPMAP_NEAREST, min point with mip linear gives GL_NEAREST_MIPMAP_LINEAR.
    const GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                       : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    const GLuint n = s->m_glName;
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, ToGl(desc.addressU));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, ToGl(desc.addressV));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, ToGl(desc.addressW));
    glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, desc.mipLODBias);
    // LOD bounds are clamped to at least -1000 and at most 1000 before they reach GL.
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, std::max(desc.minLOD, -1000.0f));
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, std::min(desc.maxLOD, 1000.0f));
    glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    // Without the extension the anisotropy limit is not set; a maxAnisotropy of 0 is raised to 1.
    if (anisotropic && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(std::max(1u, desc.maxAnisotropy)));
    // A comparison filter turns on depth comparison with the desc's function.
    if (HasFilterBits(desc.filter, FilterBit::Comparison))
    {
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, ToGl(desc.comparisonFunc));
    }
    *state = s;
    return kOk;
}

// Works in two passes: the first checks each element and works out its byte offset within its
// slot, the second finds, for every input the vertex program reads, the element with the same
// semantic index and case-insensitive name, and records its GL location, slot, offset, format and
// instancing.
Result Device::CreateInputLayout(const InputElementDesc* elements, uint32_t elementCount,
                                 const SignatureElement* signature, uint32_t signatureCount, InputLayout** layout)
{
    if (!layout)
        return Fail(kInvalidArg, "CreateInputLayout: no output pointer");
    *layout = nullptr;
    if (InjectedFailure("CreateInputLayout"))
        return kFail;
    if (elementCount && !elements)
        return Fail(kInvalidArg, "CreateInputLayout: no elements");
    // Offsets of appended elements run per slot, in element order.
    std::vector<uint32_t> offsets(elementCount);
    uint32_t slotEnd[kMaxVertexBuffers] = {};
    for (uint32_t i = 0; i < elementCount; ++i)
    {
        const InputElementDesc& e = elements[i];
        const FormatInfo* info = GetFormatInfo(e.format);
        if (!e.semanticName || e.inputSlot >= kMaxVertexBuffers || !info || info->components == 0)
            return Fail(kInvalidArg, "CreateInputLayout: element " + std::to_string(i) + " is not a vertex input");
        // In slot 0, a first appended 12-byte element gets offset 0 and the next appended one 12;
        // an explicit offset moves the slot's end, so a later appended element follows it.
        offsets[i] = e.alignedByteOffset == kAppendAligned ? slotEnd[e.inputSlot] : e.alignedByteOffset;
        slotEnd[e.inputSlot] = offsets[i] + info->bytesPerTexel;
    }
    InputLayout* l = new InputLayout(this);
    for (uint32_t s = 0; s < signatureCount; ++s)
    {
        const SignatureElement& wanted = signature[s];
        uint32_t found = elementCount;
        // The first matching element wins; later duplicates are never read.
        for (uint32_t i = 0; i < elementCount && found == elementCount; ++i)
            if (elements[i].semanticIndex == wanted.semanticIndex &&
                strcasecmp(elements[i].semanticName, wanted.semanticName.c_str()) == 0)
                found = i;
        // Every input the program reads must be supplied; elements it does not read are dropped.
        if (found == elementCount)
        {
            l->Release();
            return Fail(kInvalidArg, "CreateInputLayout: the vertex program reads " + wanted.semanticName +
                                         std::to_string(wanted.semanticIndex) + ", which the layout lacks");
        }
        const InputElementDesc& e = elements[found];
        InputLayout::Attribute a;
        a.location = wanted.location;
        a.slot = e.inputSlot;
        a.offset = offsets[found];
        a.format = e.format;
        a.perInstance = e.inputSlotClass == InputClassification::PerInstance;
        a.stepRate = e.instanceDataStepRate;
        l->m_attributes.push_back(a);
        // m_slotMask gets one bit per slot that a read attribute uses.
        l->m_slotMask |= 1u << e.inputSlot;
    }
    *layout = l;
    return kOk;
}
} // namespace gpu
