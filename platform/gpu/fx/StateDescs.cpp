/*
 * Parses the text values of effect-file state assignments into blend, depth-stencil, rasterizer
 * and sampler descriptors. Each kind has a table of Field entries. Each entry's set function reads
 * one value with Bool, Number, Mask, Lookup or Float4 and writes the result into its member of the
 * descriptor. FindStateField looks names up in these tables without regard to case. Make resets
 * the descriptor and walks a block's assignments in order through the same table.
 * CheckStateAssignment runs Make on a block that holds a single assignment, so each value is
 * checked by the same code that later builds the real descriptor.
 */
#include "platform/gpu/fx/StateDescs.h"

#include "platform/gpu/fx/Lexer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <strings.h>
#include <utility>

namespace gpu::fx
{
namespace
{
// Copies the text and uppercases it byte by byte; the cast to unsigned char keeps bytes above 127
// valid input for std::toupper.
std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A list of name and value pairs searched front to back, so the first matching name wins.
template <typename T>
using Names = std::initializer_list<std::pair<const char*, T>>;

// An enumerated value by its effect-file name, or by its number.
template <typename T>
bool Lookup(const std::string& value, Names<T> names, T* out)
{
    // Uppercasing the value lets "src_alpha" and "Src_Alpha" both match the table's "SRC_ALPHA",
    // since every table name is written in upper case.
    const std::string upper = Upper(value);
    for (const auto& [name, code] : names)
        if (upper == name)
        {
            *out = code;
            return true;
        }
    // When no name matched, a plain number such as "5" is taken as the enumerator's raw value once
    // it fits in 32 bits unsigned; "4.9" passes the range test and the cast truncates it to 4.
    double number = 0;
    if (Lexer::ParseNumber(value, &number) && number >= 0 && number <= double(UINT32_MAX))
    {
        *out = static_cast<T>(static_cast<uint32_t>(number));
        return true;
    }
    return false;
}

// Any number other than zero is true, so "2" gives true as "1" does; text that Lexer::ParseNumber
// refuses leaves *out unchanged and returns false.
bool Bool(const std::string& value, bool* out)
{
    double number = 0;
    if (!Lexer::ParseNumber(value, &number))
        return false;
    *out = number != 0;
    return true;
}

// A number with an optional sign ("-2", "+0.5f"); TRUE and FALSE count as 1 and 0. A value the
// field's type cannot hold (a negative count, a mask of more than 32 bits) is refused.
template <typename T>
bool Number(const std::string& value, T* out, double lowest = double(std::numeric_limits<T>::lowest()),
            double highest = double(std::numeric_limits<T>::max()))
{
    // A leading sign is cut off before parsing and a minus is applied afterwards: "-2" parses "2"
    // and becomes -2.0, and "+0.5f" parses "0.5f".
    const bool signed_ = !value.empty() && (value[0] == '-' || value[0] == '+');
    double number = 0;
    if (!Lexer::ParseNumber(signed_ ? value.substr(1) : value, &number))
        return false;
    if (value[0] == '-')
        number = -number;
    // The range test is negated so that NaN, which fails every comparison, is refused too. For
    // uint32_t the default lowest is 0, so "-2" is refused. For an integer type the cast that
    // follows truncates a fraction, so "3.7" gives 3.
    if (!(number >= lowest && number <= highest))
        return false;
    *out = static_cast<T>(number);
    return true;
}

// Each table pairs an upper-case effect-file spelling with its enumerator. ZERO appears in several
// tables, but each field looks only in its own, so the same word gives Blend::Zero or
// StencilOp::Zero depending on the field.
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
const Names<Comparison> kComparisons = {{"NEVER", Comparison::Never},
                                        {"LESS", Comparison::Less},
                                        {"EQUAL", Comparison::Equal},
                                        {"LESS_EQUAL", Comparison::LessEqual},
                                        {"GREATER", Comparison::Greater},
                                        {"NOT_EQUAL", Comparison::NotEqual},
                                        {"GREATER_EQUAL", Comparison::GreaterEqual},
                                        {"ALWAYS", Comparison::Always}};
const Names<StencilOp> kStencilOps = {{"KEEP", StencilOp::Keep},        {"ZERO", StencilOp::Zero},
                                      {"REPLACE", StencilOp::Replace},  {"INCR_SAT", StencilOp::IncrSat},
                                      {"DECR_SAT", StencilOp::DecrSat}, {"INVERT", StencilOp::Invert},
                                      {"INCR", StencilOp::Incr},        {"DECR", StencilOp::Decr}};
const Names<Filter> kFilters = {
    {"MIN_MAG_MIP_POINT", Filter::MinMagMipPoint},
    {"MIN_MAG_POINT_MIP_LINEAR", Filter::MinMagPointMipLinear},
    {"MIN_POINT_MAG_LINEAR_MIP_POINT", Filter::MinPointMagLinearMipPoint},
    {"MIN_POINT_MAG_MIP_LINEAR", Filter::MinPointMagMipLinear},
    {"MIN_LINEAR_MAG_MIP_POINT", Filter::MinLinearMagMipPoint},
    {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", Filter::MinLinearMagPointMipLinear},
    {"MIN_MAG_LINEAR_MIP_POINT", Filter::MinMagLinearMipPoint},
    {"MIN_MAG_MIP_LINEAR", Filter::MinMagMipLinear},
    {"ANISOTROPIC", Filter::Anisotropic},
    {"COMPARISON_MIN_MAG_MIP_POINT", Filter::ComparisonMinMagMipPoint},
    {"COMPARISON_MIN_MAG_POINT_MIP_LINEAR", Filter::ComparisonMinMagPointMipLinear},
    {"COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT", Filter::ComparisonMinPointMagLinearMipPoint},
    {"COMPARISON_MIN_POINT_MAG_MIP_LINEAR", Filter::ComparisonMinPointMagMipLinear},
    {"COMPARISON_MIN_LINEAR_MAG_MIP_POINT", Filter::ComparisonMinLinearMagMipPoint},
    {"COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR", Filter::ComparisonMinLinearMagPointMipLinear},
    {"COMPARISON_MIN_MAG_LINEAR_MIP_POINT", Filter::ComparisonMinMagLinearMipPoint},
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
    // The prefix test uses the upper-cased copy, so "FLOAT4(" and "float4(" both pass. The numbers
    // are cut from the original value: offset 7 skips "float4(", and size - 8 also drops the
    // closing parenthesis.
    const std::string upper = Upper(value);
    if (upper.rfind("FLOAT4(", 0) == 0 && upper.back() == ')')
    {
        std::string inner = value.substr(7, value.size() - 8);
        for (int i = 0; i < 4; ++i)
        {
            // The first three numbers must each be followed by a comma and the fourth must not.
            // "float4(1,2,3)" fails at i = 2 with no comma left, and "float4(1,2,3,4,5)" fails at
            // i = 3 because a comma remains.
            const size_t comma = inner.find(',');
            if ((comma == std::string::npos) != (i == 3) || !Number(inner.substr(0, comma), &out[i]))
                return false;
            inner = comma == std::string::npos ? std::string() : inner.substr(comma + 1);
        }
        return true;
    }
    // For any other form, one number such as "0.5" fills all four channels.
    float v = 0;
    if (!Number(value, &v))
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = v;
    return true;
}

// One field of a state block: its name as effect files spell it, whether it takes a render-target
// index (BlendEnable[0..7]), and how its value is written into the descriptor.
template <typename Desc>
struct Field
{
    // Make matches this name exactly, while Find matches it without regard to case.
    const char* name;
    // Make passes the clamped render-target index to every set function; only the indexed fields
    // use it to pick an array element.
    bool indexed;
    // Parses the value into its member of d and returns false for a value it refuses; the
    // captureless lambdas in the tables convert to this pointer.
    bool (*set)(const std::string& value, uint32_t index, Desc* d);
    const char* accepts = nullptr; // for messages, where more than the type limits the value
};

// The device filters with at most 16 samples: Direct3D 10's range is 1..16.
constexpr double kMaxAnisotropy = 16;

// A mask written as a number and kept in its low bits.
template <typename T>
bool Mask(const std::string& value, T* out, uint32_t bits)
{
    // The number must fit in 32 bits unsigned. Bits beyond the allowed ones are dropped rather
    // than refused: 255 written to RenderTargetWriteMask keeps 15, and 256 written to
    // StencilReadMask keeps 0.
    uint32_t mask = 0;
    if (!Number(value, &mask))
        return false;
    *out = static_cast<T>(mask & bits);
    return true;
}

// BlendEnable and RenderTargetWriteMask are the only blend fields that take a render-target index;
// each writes the element of its array at that index.
const Field<BlendDesc> kBlendFields[] = {
    {"AlphaToCoverageEnable", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Bool(v, &d->alphaToCoverageEnable);
     }},
    {"BlendEnable", true,
     [](const std::string& v, uint32_t i, BlendDesc* d) {
         return Bool(v, &d->blendEnable[i]);
     }},
    {"SrcBlend", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Lookup(v, kBlends, &d->srcBlend);
     }},
    {"DestBlend", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Lookup(v, kBlends, &d->destBlend);
     }},
    {"BlendOp", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Lookup(v, kBlendOps, &d->blendOp);
     }},
    {"SrcBlendAlpha", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Lookup(v, kBlends, &d->srcBlendAlpha);
     }},
    {"DestBlendAlpha", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Lookup(v, kBlends, &d->destBlendAlpha);
     }},
    {"BlendOpAlpha", false,
     [](const std::string& v, uint32_t, BlendDesc* d) {
         return Lookup(v, kBlendOps, &d->blendOpAlpha);
     }},
    {"RenderTargetWriteMask", true,
     [](const std::string& v, uint32_t i, BlendDesc* d) {
         // Only the low four bits are kept.
         return Mask(v, &d->renderTargetWriteMask[i], 15u);
     }},
};

const Names<DepthWriteMask> kDepthWriteMasks = {{"ZERO", DepthWriteMask::Zero}, {"ALL", DepthWriteMask::All}};

// Front-face and back-face stencil settings are separate fields that fill the frontFace and
// backFace members from the same op and comparison tables.
const Field<DepthStencilDesc> kDepthStencilFields[] = {
    {"DepthEnable", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Bool(v, &d->depthEnable);
     }},
    {"DepthWriteMask", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kDepthWriteMasks, &d->depthWriteMask);
     }},
    {"DepthFunc", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kComparisons, &d->depthFunc);
     }},
    {"StencilEnable", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Bool(v, &d->stencilEnable);
     }},
    {"StencilReadMask", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         // Both stencil masks keep only their low eight bits.
         return Mask(v, &d->stencilReadMask, 0xFFu);
     }},
    {"StencilWriteMask", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Mask(v, &d->stencilWriteMask, 0xFFu);
     }},
    {"FrontFaceStencilFail", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kStencilOps, &d->frontFace.stencilFailOp);
     }},
    {"FrontFaceStencilDepthFail", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kStencilOps, &d->frontFace.stencilDepthFailOp);
     }},
    {"FrontFaceStencilPass", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kStencilOps, &d->frontFace.stencilPassOp);
     }},
    {"FrontFaceStencilFunc", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kComparisons, &d->frontFace.stencilFunc);
     }},
    {"BackFaceStencilFail", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kStencilOps, &d->backFace.stencilFailOp);
     }},
    {"BackFaceStencilDepthFail", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kStencilOps, &d->backFace.stencilDepthFailOp);
     }},
    {"BackFaceStencilPass", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kStencilOps, &d->backFace.stencilPassOp);
     }},
    {"BackFaceStencilFunc", false,
     [](const std::string& v, uint32_t, DepthStencilDesc* d) {
         return Lookup(v, kComparisons, &d->backFace.stencilFunc);
     }},
};

const Names<FillMode> kFillModes = {{"WIREFRAME", FillMode::Wireframe}, {"SOLID", FillMode::Solid}};
const Names<CullMode> kCullModes = {{"NONE", CullMode::None}, {"FRONT", CullMode::Front}, {"BACK", CullMode::Back}};

const Field<RasterizerDesc> kRasterizerFields[] = {
    {"FillMode", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Lookup(v, kFillModes, &d->fillMode);
     }},
    {"CullMode", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Lookup(v, kCullModes, &d->cullMode);
     }},
    {"FrontCounterClockwise", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Bool(v, &d->frontCounterClockwise);
     }},
    {"DepthBias", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         // Number's default range is that of depthBias's own type, so a negative bias is accepted
         // only if that type is signed.
         return Number(v, &d->depthBias);
     }},
    {"DepthBiasClamp", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Number(v, &d->depthBiasClamp);
     }},
    {"SlopeScaledDepthBias", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Number(v, &d->slopeScaledDepthBias);
     }},
    {"DepthClipEnable", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Bool(v, &d->depthClipEnable);
     }},
    {"ScissorEnable", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Bool(v, &d->scissorEnable);
     }},
    {"MultisampleEnable", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Bool(v, &d->multisampleEnable);
     }},
    {"AntialiasedLineEnable", false,
     [](const std::string& v, uint32_t, RasterizerDesc* d) {
         return Bool(v, &d->antialiasedLineEnable);
     }},
};

const Field<SamplerDesc> kSamplerFields[] = {
    {"Filter", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Lookup(v, kFilters, &d->filter);
     }},
    {"AddressU", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Lookup(v, kAddressModes, &d->addressU);
     }},
    {"AddressV", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Lookup(v, kAddressModes, &d->addressV);
     }},
    {"AddressW", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Lookup(v, kAddressModes, &d->addressW);
     }},
    {"MipLODBias", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Number(v, &d->mipLODBias);
     }},
    {"MaxAnisotropy", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) { return Number(v, &d->maxAnisotropy, 1, kMaxAnisotropy); },
     "a number from 1 to 16"},
    {"ComparisonFunc", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Lookup(v, kComparisons, &d->comparisonFunc);
     }},
    {"BorderColor", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Float4(v, d->borderColor);
     }},
    {"MinLOD", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Number(v, &d->minLOD);
     }},
    {"MaxLOD", false,
     [](const std::string& v, uint32_t, SamplerDesc* d) {
         return Number(v, &d->maxLOD);
     }},
};

// Writes a block's assignments into a descriptor that starts at Direct3D 10's defaults. The
// names were checked against the same table while the block was read.
template <typename Desc, size_t N>
bool Make(const StateBlock& block, const Field<Desc> (&fields)[N], Desc* d, std::string* error)
{
    *d = Desc();
    // Assignments are applied in order, so a field assigned twice keeps its last value.
    for (const StateAssignment& a : block.assignments)
    {
        // An index at or beyond kStateRenderTargets is clamped to the last target, so
        // BlendEnable[9] writes blendEnable[7].
        const uint32_t index = a.index < kStateRenderTargets ? a.index : kStateRenderTargets - 1;
        // Names are compared exactly and with case, so an assignment that matches no table name
        // sets nothing and raises no error. A refused value gives a message such as "MaxAnisotropy
        // = 32 (a number from 1 to 16)", where the text in parentheses appears only for fields
        // with accepts.
        for (const Field<Desc>& field : fields)
            if (a.name == field.name && !field.set(a.value, index, d))
            {
                *error = a.name + " = " + a.value + (field.accepts ? std::string(" (") + field.accepts + ")" : "");
                return false;
            }
    }
    return true;
}

// Comparing lengths first keeps strncasecmp over a.size() bytes from matching a mere prefix:
// "Blend" does not match "BlendEnable".
bool SameNoCase(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// Returns the table's own spelling in info, so a caller that stores that name gets the spelling
// Make compares exactly.
template <size_t N, typename Desc>
bool Find(const Field<Desc> (&fields)[N], const std::string& name, StateFieldInfo* info)
{
    for (const Field<Desc>& field : fields)
        if (SameNoCase(name, field.name))
        {
            *info = {field.name, field.indexed};
            return true;
        }
    return false;
}
} // namespace

// Every enumerator returns inside the switch; only a value outside the enum reaches the empty
// string.
const char* StateKindName(StateKind kind)
{
    switch (kind)
    {
    case StateKind::Sampler: return "sampler";
    case StateKind::Blend: return "blend";
    case StateKind::DepthStencil: return "depth-stencil";
    case StateKind::Rasterizer: return "rasterizer";
    }
    return "";
}

// Sampler breaks out of the switch and shares the code after it with any value outside the enum,
// so both search the sampler table.
bool FindStateField(StateKind kind, const std::string& name, StateFieldInfo* info)
{
    switch (kind)
    {
    case StateKind::Blend: return Find(kBlendFields, name, info);
    case StateKind::DepthStencil: return Find(kDepthStencilFields, name, info);
    case StateKind::Rasterizer: return Find(kRasterizerFields, name, info);
    case StateKind::Sampler: break;
    }
    return Find(kSamplerFields, name, info);
}

// Each wrapper only picks its kind's table; Make does not compare the block's kind with that
// table.
bool MakeBlendDesc(const StateBlock& block, BlendDesc* desc, std::string* error)
{
    return Make(block, kBlendFields, desc, error);
}

bool MakeDepthStencilDesc(const StateBlock& block, DepthStencilDesc* desc, std::string* error)
{
    return Make(block, kDepthStencilFields, desc, error);
}

bool MakeRasterizerDesc(const StateBlock& block, RasterizerDesc* desc, std::string* error)
{
    return Make(block, kRasterizerFields, desc, error);
}

bool MakeSamplerDesc(const StateBlock& block, SamplerDesc* desc, std::string* error)
{
    return Make(block, kSamplerFields, desc, error);
}

// Wraps the assignment in a one-entry block and builds a descriptor that is then discarded, so the
// check uses exactly the parsing that builds the real descriptor and takes its error text from
// Make.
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
    // As in FindStateField, Sampler and any value outside the enum take the sampler path below.
    case StateKind::Sampler: break;
    }
    SamplerDesc desc;
    return MakeSamplerDesc(block, &desc, error);
}
} // namespace gpu::fx
