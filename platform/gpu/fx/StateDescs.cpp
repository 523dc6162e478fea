#include "platform/gpu/fx/StateDescs.h"

#include "platform/gpu/fx/Scanner.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace gpu::fx
{
namespace
{
std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

template <typename T>
using Names = std::initializer_list<std::pair<const char*, T>>;

// An enumerated value by its effect-file name, or by its number.
template <typename T>
bool Lookup(const std::string& value, Names<T> names, T* out)
{
    const std::string upper = Upper(value);
    for (const auto& [name, code] : names)
        if (upper == name)
        {
            *out = code;
            return true;
        }
    double number = 0;
    if (Scanner::ParseNumber(value, &number) && number >= 0)
    {
        *out = static_cast<T>(static_cast<uint32_t>(number));
        return true;
    }
    return false;
}

bool Bool(const std::string& value, bool* out)
{
    double number = 0;
    if (!Scanner::ParseNumber(value, &number))
        return false;
    *out = number != 0;
    return true;
}

// A number with an optional sign ("-2", "+0.5f"); TRUE and FALSE count as 1 and 0.
template <typename T>
bool Number(const std::string& value, T* out)
{
    const bool signed_ = !value.empty() && (value[0] == '-' || value[0] == '+');
    double number = 0;
    if (!Scanner::ParseNumber(signed_ ? value.substr(1) : value, &number))
        return false;
    *out = static_cast<T>(value[0] == '-' ? -number : number);
    return true;
}

const Names<Blend> kBlends = {{"ZERO", Blend::Zero},
                              {"ONE", Blend::One},
                              {"SRC_COLOR", Blend::SrcColor},
                              {"INV_SRC_COLOR", Blend::InvSrcColor},
                              {"SRC_ALPHA", Blend::SrcAlpha},
                              {"INV_SRC_ALPHA", Blend::InvSrcAlpha},
                              {"DEST_ALPHA", Blend::DestAlpha},
                              {"INV_DEST_ALPHA", Blend::InvDestAlpha},
                              {"DEST_COLOR", Blend::DestColor},
                              {"INV_DEST_COLOR", Blend::InvDestColor},
                              {"SRC_ALPHA_SAT", Blend::SrcAlphaSat},
                              {"BLEND_FACTOR", Blend::BlendFactor},
                              {"INV_BLEND_FACTOR", Blend::InvBlendFactor},
                              {"SRC1_COLOR", Blend::Src1Color},
                              {"INV_SRC1_COLOR", Blend::InvSrc1Color},
                              {"SRC1_ALPHA", Blend::Src1Alpha},
                              {"INV_SRC1_ALPHA", Blend::InvSrc1Alpha}};
const Names<BlendOp> kBlendOps = {{"ADD", BlendOp::Add},
                                  {"SUBTRACT", BlendOp::Subtract},
                                  {"REV_SUBTRACT", BlendOp::RevSubtract},
                                  {"MIN", BlendOp::Min},
                                  {"MAX", BlendOp::Max}};
const Names<Comparison> kComparisons = {{"NEVER", Comparison::Never},         {"LESS", Comparison::Less},
                                        {"EQUAL", Comparison::Equal},         {"LESS_EQUAL", Comparison::LessEqual},
                                        {"GREATER", Comparison::Greater},     {"NOT_EQUAL", Comparison::NotEqual},
                                        {"GREATER_EQUAL", Comparison::GreaterEqual}, {"ALWAYS", Comparison::Always}};
const Names<StencilOp> kStencilOps = {{"KEEP", StencilOp::Keep},       {"ZERO", StencilOp::Zero},
                                      {"REPLACE", StencilOp::Replace}, {"INCR_SAT", StencilOp::IncrSat},
                                      {"DECR_SAT", StencilOp::DecrSat}, {"INVERT", StencilOp::Invert},
                                      {"INCR", StencilOp::Incr},       {"DECR", StencilOp::Decr}};
const Names<Filter> kFilters = {{"MIN_MAG_MIP_POINT", Filter::MinMagMipPoint},
                                {"MIN_MAG_POINT_MIP_LINEAR", Filter::MinMagPointMipLinear},
                                {"MIN_POINT_MAG_LINEAR_MIP_POINT", Filter::MinPointMagLinearMipPoint},
                                {"MIN_POINT_MAG_MIP_LINEAR", Filter::MinPointMagMipLinear},
                                {"MIN_LINEAR_MAG_MIP_POINT", Filter::MinLinearMagMipPoint},
                                {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", Filter::MinLinearMagPointMipLinear},
                                {"MIN_MAG_LINEAR_MIP_POINT", Filter::MinMagLinearMipPoint},
                                {"MIN_MAG_MIP_LINEAR", Filter::MinMagMipLinear},
                                {"ANISOTROPIC", Filter::Anisotropic},
                                {"COMPARISON_MIN_MAG_MIP_POINT", Filter::ComparisonMinMagMipPoint},
                                {"COMPARISON_MIN_MAG_POINT_MIP_LINEAR", static_cast<Filter>(0x81)},
                                {"COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT", static_cast<Filter>(0x84)},
                                {"COMPARISON_MIN_POINT_MAG_MIP_LINEAR", static_cast<Filter>(0x85)},
                                {"COMPARISON_MIN_LINEAR_MAG_MIP_POINT", static_cast<Filter>(0x90)},
                                {"COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR", static_cast<Filter>(0x91)},
                                {"COMPARISON_MIN_MAG_LINEAR_MIP_POINT", static_cast<Filter>(0x94)},
                                {"COMPARISON_MIN_MAG_MIP_LINEAR", Filter::ComparisonMinMagMipLinear},
                                {"COMPARISON_ANISOTROPIC", Filter::ComparisonAnisotropic}};
const Names<AddressMode> kAddressModes = {{"WRAP", AddressMode::Wrap},
                                          {"MIRROR", AddressMode::Mirror},
                                          {"CLAMP", AddressMode::Clamp},
                                          {"BORDER", AddressMode::Border},
                                          {"MIRROR_ONCE", AddressMode::MirrorOnce}};

// "float4(a,b,c,d)" or a single number for all four.
bool Float4(const std::string& value, float out[4])
{
    const std::string upper = Upper(value);
    if (upper.rfind("FLOAT4(", 0) == 0 && upper.back() == ')')
    {
        std::string inner = value.substr(7, value.size() - 8);
        for (int i = 0; i < 4; ++i)
        {
            const size_t comma = inner.find(',');
            if ((comma == std::string::npos) != (i == 3) || !Number(inner.substr(0, comma), &out[i]))
                return false;
            inner = comma == std::string::npos ? std::string() : inner.substr(comma + 1);
        }
        return true;
    }
    float v = 0;
    if (!Number(value, &v))
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = v;
    return true;
}

bool Fail(const StateAssignment& a, std::string* error)
{
    *error = a.name + " = " + a.value;
    return false;
}
} // namespace

bool MakeBlendDesc(const StateBlock& block, BlendDesc* d, std::string* error)
{
    *d = BlendDesc();
    for (const StateAssignment& a : block.assignments)
    {
        const uint32_t i = a.index < 8 ? a.index : 7;
        uint32_t mask = 0;
        bool ok = true;
        if (a.name == "AlphaToCoverageEnable")
            ok = Bool(a.value, &d->alphaToCoverageEnable);
        else if (a.name == "BlendEnable")
            ok = Bool(a.value, &d->blendEnable[i]);
        else if (a.name == "SrcBlend")
            ok = Lookup(a.value, kBlends, &d->srcBlend);
        else if (a.name == "DestBlend")
            ok = Lookup(a.value, kBlends, &d->destBlend);
        else if (a.name == "BlendOp")
            ok = Lookup(a.value, kBlendOps, &d->blendOp);
        else if (a.name == "SrcBlendAlpha")
            ok = Lookup(a.value, kBlends, &d->srcBlendAlpha);
        else if (a.name == "DestBlendAlpha")
            ok = Lookup(a.value, kBlends, &d->destBlendAlpha);
        else if (a.name == "BlendOpAlpha")
            ok = Lookup(a.value, kBlendOps, &d->blendOpAlpha);
        else if (a.name == "RenderTargetWriteMask" && (ok = Number(a.value, &mask)))
            d->renderTargetWriteMask[i] = static_cast<uint8_t>(mask & 15);
        if (!ok)
            return Fail(a, error);
    }
    return true;
}

bool MakeDepthStencilDesc(const StateBlock& block, DepthStencilDesc* d, std::string* error)
{
    *d = DepthStencilDesc();
    for (const StateAssignment& a : block.assignments)
    {
        uint32_t mask = 0;
        bool ok = true;
        const std::string& n = a.name;
        DepthStencilOpDesc* face = n.rfind("FrontFace", 0) == 0 ? &d->frontFace : &d->backFace;
        const std::string op = n.rfind("FrontFace", 0) == 0 ? n.substr(9) : n.rfind("BackFace", 0) == 0 ? n.substr(8) : "";
        if (n == "DepthEnable")
            ok = Bool(a.value, &d->depthEnable);
        else if (n == "DepthWriteMask")
            ok = Lookup(a.value, {{"ZERO", DepthWriteMask::Zero}, {"ALL", DepthWriteMask::All}}, &d->depthWriteMask);
        else if (n == "DepthFunc")
            ok = Lookup(a.value, kComparisons, &d->depthFunc);
        else if (n == "StencilEnable")
            ok = Bool(a.value, &d->stencilEnable);
        else if (n == "StencilReadMask" && (ok = Number(a.value, &mask)))
            d->stencilReadMask = static_cast<uint8_t>(mask);
        else if (n == "StencilWriteMask" && (ok = Number(a.value, &mask)))
            d->stencilWriteMask = static_cast<uint8_t>(mask);
        else if (op == "StencilFail")
            ok = Lookup(a.value, kStencilOps, &face->stencilFailOp);
        else if (op == "StencilDepthFail")
            ok = Lookup(a.value, kStencilOps, &face->stencilDepthFailOp);
        else if (op == "StencilPass")
            ok = Lookup(a.value, kStencilOps, &face->stencilPassOp);
        else if (op == "StencilFunc")
            ok = Lookup(a.value, kComparisons, &face->stencilFunc);
        if (!ok)
            return Fail(a, error);
    }
    return true;
}

bool MakeRasterizerDesc(const StateBlock& block, RasterizerDesc* d, std::string* error)
{
    *d = RasterizerDesc();
    for (const StateAssignment& a : block.assignments)
    {
        bool ok = true;
        const std::string& n = a.name;
        if (n == "FillMode")
            ok = Lookup(a.value, {{"WIREFRAME", FillMode::Wireframe}, {"SOLID", FillMode::Solid}}, &d->fillMode);
        else if (n == "CullMode")
            ok = Lookup(a.value, {{"NONE", CullMode::None}, {"FRONT", CullMode::Front}, {"BACK", CullMode::Back}},
                        &d->cullMode);
        else if (n == "FrontCounterClockwise")
            ok = Bool(a.value, &d->frontCounterClockwise);
        else if (n == "DepthBias")
            ok = Number(a.value, &d->depthBias);
        else if (n == "DepthBiasClamp")
            ok = Number(a.value, &d->depthBiasClamp);
        else if (n == "SlopeScaledDepthBias")
            ok = Number(a.value, &d->slopeScaledDepthBias);
        else if (n == "DepthClipEnable")
            ok = Bool(a.value, &d->depthClipEnable);
        else if (n == "ScissorEnable")
            ok = Bool(a.value, &d->scissorEnable);
        else if (n == "MultisampleEnable")
            ok = Bool(a.value, &d->multisampleEnable);
        else if (n == "AntialiasedLineEnable")
            ok = Bool(a.value, &d->antialiasedLineEnable);
        if (!ok)
            return Fail(a, error);
    }
    return true;
}

bool CheckStateAssignment(StateKind kind, const StateAssignment& assignment, std::string* error)
{
    StateBlock block;
    block.kind = kind;
    block.assignments.push_back(assignment);
    switch (kind)
    {
    case StateKind::Blend:
    {
        BlendDesc desc;
        return MakeBlendDesc(block, &desc, error);
    }
    case StateKind::DepthStencil:
    {
        DepthStencilDesc desc;
        return MakeDepthStencilDesc(block, &desc, error);
    }
    case StateKind::Rasterizer:
    {
        RasterizerDesc desc;
        return MakeRasterizerDesc(block, &desc, error);
    }
    case StateKind::Sampler: break;
    }
    SamplerDesc desc;
    return MakeSamplerDesc(block, &desc, error);
}

bool MakeSamplerDesc(const StateBlock& block, SamplerDesc* d, std::string* error)
{
    *d = SamplerDesc();
    for (const StateAssignment& a : block.assignments)
    {
        bool ok = true;
        const std::string& n = a.name;
        if (n == "Filter")
            ok = Lookup(a.value, kFilters, &d->filter);
        else if (n == "AddressU")
            ok = Lookup(a.value, kAddressModes, &d->addressU);
        else if (n == "AddressV")
            ok = Lookup(a.value, kAddressModes, &d->addressV);
        else if (n == "AddressW")
            ok = Lookup(a.value, kAddressModes, &d->addressW);
        else if (n == "MipLODBias")
            ok = Number(a.value, &d->mipLODBias);
        else if (n == "MaxAnisotropy")
            ok = Number(a.value, &d->maxAnisotropy);
        else if (n == "ComparisonFunc")
            ok = Lookup(a.value, kComparisons, &d->comparisonFunc);
        else if (n == "BorderColor")
            ok = Float4(a.value, d->borderColor);
        else if (n == "MinLOD")
            ok = Number(a.value, &d->minLOD);
        else if (n == "MaxLOD")
            ok = Number(a.value, &d->maxLOD);
        if (!ok)
            return Fail(a, error);
    }
    return true;
}
} // namespace gpu::fx
