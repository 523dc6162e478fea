// Vocabulary of the GPU layer: result codes, formats, bind and usage flags, and the
// descriptors of resources, views and state objects. The descriptors carry Direct3D 10's
// defaults as member initialisers, so a default-constructed desc means what it means there.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

namespace gpu
{
// HRESULT-like result: 0 success, failures have the high bit set.
using Result = int32_t;
// Success is any non-negative value; kOk is just the usual one.
constexpr Result kOk = 0;
// Each failure constant is written as its unsigned bit pattern and cast, so the set high bit makes
// it negative as an int32_t and Failed reports it.
constexpr Result kFail = static_cast<Result>(0x80004005u);
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result kInvalidArg = static_cast<Result>(0x80070057u);
constexpr Result kInvalidCall = static_cast<Result>(0x887A0001u);
// Checks the sign only: kFail or kInvalidArg (high bit set) fail, while 0 and any positive code
// pass.
inline bool Failed(Result r)
{
    return r < 0;
}

// Texel and vertex formats; the numbers are those of the Direct3D 10 format list.
enum class Format : uint32_t
{
    // The default format of the texture, view, input-element and signature descs below; the values
    // further down jump wherever this list names no format, so a number cast into Format may match
    // no enumerator.
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS = 1,
    R32G32B32A32_FLOAT = 2,
    R32G32B32A32_UINT = 3,
    R32G32B32A32_SINT = 4,
    R32G32B32_FLOAT = 6,
    R32G32B32_UINT = 7,
    R16G16B16A16_TYPELESS = 9,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_UINT = 12,
    R32G32_TYPELESS = 15,
    R32G32_FLOAT = 16,
    R32G32_UINT = 17,
    R10G10B10A2_UNORM = 24,
    R11G11B10_FLOAT = 26,
    R8G8B8A8_TYPELESS = 27,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_UNORM_SRGB = 29,
    R8G8B8A8_UINT = 30,
    R8G8B8A8_SNORM = 31,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R32_TYPELESS = 39,
    D32_FLOAT = 40,
    R32_FLOAT = 41,
    R32_UINT = 42,
    R32_SINT = 43,
    R24G8_TYPELESS = 44,
    D24_UNORM_S8_UINT = 45,
    R24_UNORM_X8_TYPELESS = 46,
    X24_TYPELESS_G8_UINT = 47,
    R8G8_UNORM = 49,
    R16_TYPELESS = 53,
    R16_FLOAT = 54,
    D16_UNORM = 55,
    R16_UNORM = 56,
    R16_UINT = 57,
    R8_UNORM = 61,
    R8_UINT = 62,
    B8G8R8A8_UNORM = 87,
};

namespace Bind
{
// Bit flags ORed into a desc's bindFlags, e.g. a texture sampled and rendered to takes
// ShaderResource | RenderTarget = 0x28.
constexpr uint32_t VertexBuffer = 0x1;
constexpr uint32_t IndexBuffer = 0x2;
constexpr uint32_t ConstantBuffer = 0x4;
constexpr uint32_t ShaderResource = 0x8;
constexpr uint32_t StreamOutput = 0x10;
constexpr uint32_t RenderTarget = 0x20;
constexpr uint32_t DepthStencil = 0x40;
} // namespace Bind

// A single value, not flags; Default is 0, so a zeroed usage field already means Default.
enum class Usage : uint32_t
{
    Default = 0,
    Immutable = 1,
    Dynamic = 2,
    Staging = 3,
};

namespace CpuAccess
{
// Bits for cpuAccessFlags; reading and writing together is Read | Write = 0x30000.
constexpr uint32_t Write = 0x10000;
constexpr uint32_t Read = 0x20000;
} // namespace CpuAccess

namespace Misc
{
// Bits for miscFlags, combined the same way as the bind flags.
constexpr uint32_t GenerateMips = 0x1;
constexpr uint32_t Shared = 0x2;
constexpr uint32_t TextureCube = 0x4;
} // namespace Misc

// Initial data of one subresource (mip + slice × mip levels).
struct SubresourceData
{
    const void* sysMem = nullptr;
    uint32_t sysMemPitch = 0;      // bytes from one row to the next
    uint32_t sysMemSlicePitch = 0; // bytes from one depth slice to the next (3D)
};

struct Texture1DDesc
{
    uint32_t width = 0;
    uint32_t mipLevels = 1; // 0: the full chain
    // A single, non-array texture unless raised.
    uint32_t arraySize = 1;
    Format format = Format::UNKNOWN;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct Texture2DDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1; // 0: the full chain
    uint32_t arraySize = 1;
    Format format = Format::UNKNOWN;
    // One sample with quality 0 is the non-multisampled case; both fields belong together.
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct Texture3DDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    // Width, height and depth start at 0 and must be set by the caller; only the mip count has a
    // usable default.
    uint32_t depth = 0;
    uint32_t mipLevels = 1; // 0: the full chain
    Format format = Format::UNKNOWN;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct BufferDesc
{
    // Size of the whole buffer in bytes; 0 until set.
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

// The shader-resource and render-target dimensions share numbers for the kinds both have, but
// DsvDimension has no Buffer and starts one lower (Texture2D is 4 here, 3 there), so the three
// enums cannot be cast into each other.
enum class SrvDimension : uint32_t
{
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
    TextureCube = 9,
};

enum class RtvDimension : uint32_t
{
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
};

enum class DsvDimension : uint32_t
{
    Unknown = 0,
    Texture1D = 1,
    Texture1DArray = 2,
    Texture2D = 3,
    Texture2DArray = 4,
    Texture2DMS = 5,
    Texture2DMSArray = 6,
};

constexpr uint32_t kAll = 0xFFFFFFFFu; // "every remaining mip level / slice"

// Views: the fields that do not apply to the dimension are ignored. For 3D render targets the
// slice fields count depth slices.
struct ShaderResourceViewDesc
{
    Format format = Format::UNKNOWN;
    SrvDimension viewDimension = SrvDimension::Unknown;
    uint32_t mostDetailedMip = 0;
    // With kAll the view runs from mostDetailedMip to the last level, e.g. levels 2 to 4 of a
    // five-level texture when mostDetailedMip is 2.
    uint32_t mipLevels = kAll;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = kAll;
};

struct RenderTargetViewDesc
{
    Format format = Format::UNKNOWN;
    RtvDimension viewDimension = RtvDimension::Unknown;
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = kAll;
};

struct DepthStencilViewDesc
{
    Format format = Format::UNKNOWN;
    DsvDimension viewDimension = DsvDimension::Unknown;
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = kAll;
};

// Numbering starts at 1 and skips 12 and 13, so a zeroed Blend is no valid factor; the member
// initialisers in BlendDesc supply real ones.
enum class Blend : uint32_t
{
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
    Src1Color = 16,
    InvSrc1Color = 17,
    Src1Alpha = 18,
    InvSrc1Alpha = 19,
};

enum class BlendOp : uint32_t
{
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

namespace ColorWrite
{
constexpr uint8_t Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15;
}

struct BlendDesc
{
    bool alphaToCoverageEnable = false;
    // Blending is switched per colour target (eight, as kMaxRenderTargets), while the factors and
    // operations below are one set shared by every target.
    bool blendEnable[8] = {false, false, false, false, false, false, false, false};
    // One, Zero and Add give src × 1 + dest × 0, so the default writes the source colour
    // unchanged.
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    // Every target's mask starts at 15, ColorWrite::All: all four channels written.
    uint8_t renderTargetWriteMask[8] = {15, 15, 15, 15, 15, 15, 15, 15};
};

enum class Comparison : uint32_t
{
    // Comparison also starts at 1; a zeroed value names no function.
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class StencilOp : uint32_t
{
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class DepthWriteMask : uint32_t
{
    Zero = 0,
    All = 1,
};

struct DepthStencilOpDesc
{
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    // Always with every op Keep lets each fragment pass the stencil test and leaves the stencil
    // buffer as it was.
    Comparison stencilFunc = Comparison::Always;
};

struct DepthStencilDesc
{
    // Depth testing is on by default (Less, with writes); a pass that must not test or write depth
    // has to clear depthEnable itself.
    bool depthEnable = true;
    DepthWriteMask depthWriteMask = DepthWriteMask::All;
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    // 0xFF lets all eight stencil bits be read and written.
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

enum class FillMode : uint32_t
{
    Wireframe = 2,
    Solid = 3,
};

enum class CullMode : uint32_t
{
    None = 1,
    Front = 2,
    Back = 3,
};

struct RasterizerDesc
{
    FillMode fillMode = FillMode::Solid;
    // Back faces are culled, and with frontCounterClockwise false the front faces are the
    // clockwise ones.
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

// Filter codes as Direct3D 10 numbers them: each code is an OR of the bits below.
namespace FilterBit
{
// Each linear bit sits apart from the others, so filter codes are plain ORs:
// MinLinearMagPointMipLinear is 0x10 | 0x01 = 0x11 and Anisotropic is 0x40 | 0x15 = 0x55.
constexpr uint32_t MipLinear = 0x01;
constexpr uint32_t MagLinear = 0x04;
constexpr uint32_t MinLinear = 0x10;
constexpr uint32_t Anisotropic = 0x40;
constexpr uint32_t Comparison = 0x80;
constexpr uint32_t AnyLinear = MipLinear | MagLinear | MinLinear;
} // namespace FilterBit

enum class Filter : uint32_t
{
    MinMagMipPoint = 0,
    MinMagPointMipLinear = FilterBit::MipLinear,
    MinPointMagLinearMipPoint = FilterBit::MagLinear,
    MinPointMagMipLinear = FilterBit::MagLinear | FilterBit::MipLinear,
    MinLinearMagMipPoint = FilterBit::MinLinear,
    MinLinearMagPointMipLinear = FilterBit::MinLinear | FilterBit::MipLinear,
    MinMagLinearMipPoint = FilterBit::MinLinear | FilterBit::MagLinear,
    MinMagMipLinear = FilterBit::AnyLinear,
    Anisotropic = FilterBit::Anisotropic | FilterBit::AnyLinear,
    ComparisonMinMagMipPoint = FilterBit::Comparison,
    ComparisonMinMagPointMipLinear = FilterBit::Comparison | FilterBit::MipLinear,
    ComparisonMinPointMagLinearMipPoint = FilterBit::Comparison | FilterBit::MagLinear,
    ComparisonMinPointMagMipLinear = FilterBit::Comparison | FilterBit::MagLinear | FilterBit::MipLinear,
    ComparisonMinLinearMagMipPoint = FilterBit::Comparison | FilterBit::MinLinear,
    ComparisonMinLinearMagPointMipLinear = FilterBit::Comparison | FilterBit::MinLinear | FilterBit::MipLinear,
    ComparisonMinMagLinearMipPoint = FilterBit::Comparison | FilterBit::MinLinear | FilterBit::MagLinear,
    ComparisonMinMagMipLinear = FilterBit::Comparison | FilterBit::AnyLinear,
    ComparisonAnisotropic = FilterBit::Comparison | FilterBit::Anisotropic | FilterBit::AnyLinear,
};

// Whether a filter code has all of the given bits.
constexpr bool HasFilterBits(Filter filter, uint32_t bits)
{
    // Every requested bit must be present: Anisotropic (0x55) against AnyLinear (0x15) gives 0x15,
    // true, but MinMagLinearMipPoint (0x14) gives 0x14, false; asking for 0 is always true.
    return (static_cast<uint32_t>(filter) & bits) == bits;
}

enum class AddressMode : uint32_t
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
    MirrorOnce = 5,
};

struct SamplerDesc
{
    // By default sampling is linear in min, mag and mip, with every coordinate clamped.
    Filter filter = Filter::MinMagMipLinear;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    AddressMode addressW = AddressMode::Clamp;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    Comparison comparisonFunc = Comparison::Never;
    float borderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The LOD range spans every float, so neither end limits the level chosen.
    float minLOD = -FLT_MAX;
    float maxLOD = FLT_MAX;
};

enum class InputClassification : uint32_t
{
    PerVertex = 0,
    PerInstance = 1,
};

// The same bit pattern as kAll, with its own meaning here: it is only read in alignedByteOffset.
constexpr uint32_t kAppendAligned = 0xFFFFFFFFu;

struct InputElementDesc
{
    // A raw pointer: the desc holds no copy of the name.
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::UNKNOWN;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0; // kAppendAligned: right after the previous element of the slot
    InputClassification inputSlotClass = InputClassification::PerVertex;
    uint32_t instanceDataStepRate = 0;
};

// One input of a vertex program: the semantic it was declared with and its attribute location.
struct SignatureElement
{
    // Unlike InputElementDesc, the name is held as its own std::string copy.
    std::string semanticName;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
};

enum class PrimitiveTopology : uint32_t
{
    // Undefined is 0, so a zeroed topology names none of the real ones.
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

// Top-left origin, y down, as the render targets are addressed.
struct Viewport
{
    float topLeftX = 0.0f;
    float topLeftY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // The depth range defaults to the full 0 to 1, while width and height start at 0 and must be
    // set.
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct Rect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Box
{
    // Box adds front and back for the depth extent; its fields are unsigned, while Rect's are
    // signed.
    uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

namespace ClearFlag
{
constexpr uint32_t Depth = 0x1;
constexpr uint32_t Stencil = 0x2;
} // namespace ClearFlag

// The limit of eight matches the per-target arrays in BlendDesc.
constexpr uint32_t kMaxRenderTargets = 8;
constexpr uint32_t kMaxViewports = 16;
constexpr uint32_t kMaxShaderResources = 32;
constexpr uint32_t kMaxSamplers = 32;
constexpr uint32_t kMaxConstantBuffers = 16;
constexpr uint32_t kMaxVertexBuffers = 16;

struct SwapChainDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    // 60 over 1 gives a refresh rate of 60.
    uint32_t refreshNumerator = 60;
    uint32_t refreshDenominator = 1;
    Format format = Format::R8G8B8A8_UNORM_SRGB;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    // One buffer in a window, in an sRGB format, unless the caller asks otherwise.
    uint32_t bufferCount = 1;
    bool windowed = true;
    uint32_t flags = 0;
};

namespace SwapChainFlag
{
constexpr uint32_t AllowModeSwitch = 0x2;
}

// D3D-style subresource index.
inline uint32_t CalcSubresource(uint32_t mipSlice, uint32_t arraySlice, uint32_t mipLevels)
{
    // Slices are laid out whole mip chain after whole mip chain: mip 2 of slice 3 in a five-level
    // texture is 2 + 3 × 5 = 17; nothing checks the ranges, and a large product wraps in 32 bits.
    return mipSlice + arraySlice * mipLevels;
}
} // namespace gpu
