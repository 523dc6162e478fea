// Plain records that describe a compiled effect file: techniques and passes with their GLSL
// programs and state calls, state-object initialisers, every global variable with its
// Direct3D 10 class and type codes, the uniform blocks and each pass's vertex input signature.
// No GL objects live here; the effect runtime builds programs and state objects from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gpu::fx
{
// Variable classes, numbered as Direct3D 10 numbers them.
enum class VarClass : uint32_t
{
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,    // row_major matrix: each row fills one 16-byte register
    MatrixColumns = 3, // column_major matrix (HLSL's default): each column fills one register
    Object = 4,
    Struct = 5,
};

// Variable types, numbered as Direct3D 10 numbers them.
enum class VarType : uint32_t
{
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
    PixelShader = 15,
    VertexShader = 16,
    PixelFragment = 17,
    VertexFragment = 18,
    UInt = 19,
    UInt8 = 20,
    GeometryShader = 21,
    Rasterizer = 22,
    DepthStencil = 23,
    Blend = 24,
    Buffer = 25,
    CBuffer = 26,
    TBuffer = 27,
    Texture1DArray = 28,
    Texture2DArray = 29,
    RenderTargetView = 30,
    DepthStencilView = 31,
    Texture2DMS = 32,
    Texture2DMSArray = 33,
    TextureCubeArray = 34,
};

// Component type of a texture's elements (Texture2D<uint> is UInt) or of a vertex input.
enum class ComponentType : uint32_t
{
    Float,
    Int,
    UInt,
};

enum class Stage : uint32_t
{
    Vertex = 0,
    Geometry = 1,
    Pixel = 2,
};
constexpr int kStageCount = 3;

enum class StateKind : uint32_t
{
    Sampler,
    Blend,
    DepthStencil,
    Rasterizer,
};

// One "Name[index] = value;" line of a state-object initialiser. The name is spelled as the
// canonical field name ("BlendEnable", "DepthFunc", ...) whatever case the file used; the value
// is the source text with blanks removed ("TRUE", "LESS_EQUAL", "0x0F", "float4(0,0,0,1)").
struct StateAssignment
{
    std::string name;
    uint32_t index = 0;
    std::string value;
    int line = 0;
};

// A SamplerState, SamplerComparisonState, BlendState, DepthStencilState or RasterizerState
// global with its initialiser (no assignments when it was declared without one).
struct StateBlock
{
    StateKind kind = StateKind::Sampler;
    std::string name;
    bool comparison = false; // SamplerComparisonState
    int variable = -1;       // index into EffectDesc::variables
    std::vector<StateAssignment> assignments;
};

// What a pass's SetVertexShader / SetGeometryShader / SetPixelShader call named.
struct ShaderRef
{
    bool set = false;    // the pass called SetXShader at all
    std::string profile; // "vs_4_0"; empty for NULL
    std::string entry;   // entry point name; empty for NULL (no shader in that stage)
    std::string where;   // "file:line" of the CompileShader that names it, for messages
};

// A texture bound to one texture unit of a pass's program, with the sampler it is read
// through. The same texture read through two samplers takes two units.
struct TextureBinding
{
    int texture = -1; // variable index of the texture
    int sampler = -1; // variable index of the sampler; -1 for reads without a sampler (Load, Buffer)
    uint32_t unit = 0;
};

// One vertex-shader input: HLSL semantic split into name and index ("TEXCOORD1" -> TEXCOORD, 1),
// the attribute location the program reads it from, and its type. The HLSL compiler reports
// semantic names in upper case ("Position" arrives as "POSITION"); HLSL semantics ignore case,
// so input layouts are matched without regard to it. System values (SV_VertexID) are not listed.
struct InputElement
{
    std::string semanticName;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    ComponentType componentType = ComponentType::Float;
    uint32_t components = 4;
};

// A bool global of a uniform block that a pass's GLSL reads, and the text of that read: the
// runtime links one program per combination of such bools' values with each read replaced by
// its value, so that the GL compiler drops the code the bool switches off. A software
// rasteriser runs both sides of a branch, so the switched-off side would otherwise cost every
// pixel.
struct FoldableBool
{
    int variable = -1; // index into EffectDesc::variables
    std::string read;  // "floatBitsToUint(fxcb0[12].z)"
};

// A pass reading more bools than this is linked as one program that reads them all.
constexpr size_t kMaxFoldableBools = 2;

struct PassDesc
{
    std::string name;
    int line = 0;
    ShaderRef shaders[kStageCount];

    // SetBlendState(state, float4(factor), sampleMask); empty state name means NULL.
    bool blendSet = false;
    std::string blendState;
    int blendStateIndex = -1; // into EffectDesc::states, -1 for NULL
    float blendFactor[4] = {0, 0, 0, 0};
    uint32_t sampleMask = 0xFFFFFFFFu;

    // SetDepthStencilState(state, stencilRef)
    bool depthStencilSet = false;
    std::string depthStencilState;
    int depthStencilStateIndex = -1;
    uint32_t stencilRef = 0;

    // SetRasterizerState(state)
    bool rasterizerSet = false;
    std::string rasterizerState;
    int rasterizerStateIndex = -1;

    // Filled by the compiler: GLSL 450 source per stage (empty when the stage has no shader),
    // the texture units of the linked program and the vertex shader's input signature.
    std::string glsl[kStageCount];
    std::vector<TextureBinding> textures;
    std::vector<InputElement> inputSignature;
    std::vector<FoldableBool> foldable; // at most kMaxFoldableBools
};

struct TechniqueDesc
{
    std::string name;
    int line = 0;
    std::vector<PassDesc> passes;
};

// A uniform block: "$Global" for the loose numeric globals, else one per cbuffer. The runtime
// keeps `size` bytes per block, writes each variable at its offset and binds the buffer at
// `binding` (GL uniform-buffer binding point) for every pass.
struct CBufferDesc
{
    std::string name;
    uint32_t binding = 0;
    uint32_t size = 0;          // bytes, a multiple of 16
    bool used = false;          // some pass reads it; an unread block has no size or offsets
    std::vector<int> variables; // members in declaration order
};

constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// One global variable, in the order the effect file declares it (cbuffer members in their
// place; the cbuffers themselves are listed in EffectDesc::cbuffers, not here).
//
// Writing a numeric value into the block's bytes at `offset`:
//  - scalars and vectors: components are consecutive floats/ints (bool = 32-bit 0 or 1);
//  - array element i starts at offset + i * arrayStride (every element starts a 16-byte
//    register, so float[11] takes 11 registers with one float used in each);
//  - MatrixRows: row r of the row-major CPU matrix goes to offset + r * matrixStride;
//    MatrixColumns: column c goes to offset + c * matrixStride, i.e. the CPU matrix is
//    written transposed. Either way the shader's mul(v, M) then computes v * M.
// A variable whose block no pass reads has offset kNoOffset: there is nothing to write.
struct VariableDesc
{
    std::string name;
    std::string typeName; // HLSL type as written: "float4x4", "Texture2D", "SamplerState"
    VarClass varClass = VarClass::Object;
    VarType type = VarType::Void;
    uint32_t rows = 1;     // 1 for scalars and vectors, R for an RxC matrix
    uint32_t columns = 1;  // components of a vector, C for an RxC matrix
    uint32_t elements = 0; // array length; 0 when not an array
    std::string semantic;  // "WORLD" in "float4x4 World : WORLD;", else empty
    int line = 0;
    std::string file;

    // Numeric variables: block, byte offset of element 0, bytes spanned (HLSL packing: the last
    // element is not padded), distance between array elements and between matrix registers.
    // A row_major matrix stores rows in consecutive 16-byte registers, a column_major one columns.
    int cbuffer = -1;
    uint32_t offset = kNoOffset;
    uint32_t size = 0;
    uint32_t arrayStride = 0;
    uint32_t matrixStride = 0;
    std::vector<double> initialValues; // numbers of "= ..." in declaration order, if any

    // Textures: element component type; states and samplers: index into EffectDesc::states;
    // strings: the literal.
    ComponentType componentType = ComponentType::Float;
    int state = -1;
    std::string stringValue;
};

struct EffectDesc
{
    std::vector<TechniqueDesc> techniques;
    std::vector<VariableDesc> variables;
    std::vector<CBufferDesc> cbuffers;
    std::vector<StateBlock> states;
};
} // namespace gpu::fx
