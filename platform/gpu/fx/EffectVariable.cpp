/*
 * Implements value access for an effect variable. Every numeric setter and getter funnels into
 * Access, which checks the variable's kind through a member-function pointer and clips the element
 * range to the declared array length. It then walks elements, rows and columns, maps each
 * component to its byte offset in the block's CPU copy, and converts between the caller's floats
 * or ints and the stored float, int, unsigned or bool. Writes mark the block dirty so the next
 * applied pass uploads it. Texture variables instead keep a reference to the last view set.
 */
#include "platform/gpu/fx/EffectVariable.h"

#include "platform/gpu/Views.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace gpu::fx
{
namespace
{
// A float for an integer variable: truncated toward zero as a cast does, NaN as 0 and values
// beyond the type's range saturated, where a plain cast would be undefined.
int32_t ToInt(float f)
{
    if (std::isnan(f))
        return 0;
    // 2147483648.0f is 2^31 exactly, so anything at or above it exceeds INT32_MAX; the next lower
    // float, 2147483520, still fits, so the cast below stays defined.
    if (f >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    // -2^31 itself is INT32_MIN, so returning min for it gives the same as the cast; anything
    // lower saturates.
    if (f <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

uint32_t ToUInt(float f)
{
    if (std::isnan(f) || f <= 0.0f)
        return 0;
    if (f >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(f);
}
} // namespace

EffectVariable::EffectVariable(const VariableDesc& desc, UniformBlock* block) : m_desc(desc), m_block(block) {}

EffectVariable::~EffectVariable() = default;

// A bool, int, float, uint or uint8 variable counts as numeric only when its class comes no later
// than MatrixColumns in VarClass's order; every other type is not numeric, so the typed accessors
// refuse it.
bool EffectVariable::IsNumeric() const
{
    switch (m_desc.type)
    {
    case VarType::Bool:
    case VarType::Int:
    case VarType::Float:
    case VarType::UInt:
    case VarType::UInt8: return m_desc.varClass <= VarClass::MatrixColumns;
    default: return false;
    }
}

// Every texture and buffer type counts; samplers, strings, state objects, views and shaders do
// not, so SetResource refuses them.
bool EffectVariable::IsShaderResource() const
{
    switch (m_desc.type)
    {
    case VarType::Texture:
    case VarType::Texture1D:
    case VarType::Texture2D:
    case VarType::Texture3D:
    case VarType::TextureCube:
    case VarType::Buffer:
    case VarType::Texture1DArray:
    case VarType::Texture2DArray:
    case VarType::Texture2DMS:
    case VarType::Texture2DMSArray:
    case VarType::TextureCubeArray: return true;
    default: return false;
    }
}

Result EffectVariable::Access(bool write, bool integers, void* values, uint32_t rowStride, uint32_t elementStride,
                              uint32_t offset, uint32_t count, bool (EffectVariable::*kind)() const) const
{
    // The kind check uses the caller's predicate, so SetFloat on a vector variable fails with
    // kInvalidArg before any storage is touched; a null values pointer fails the same way.
    if (!(this->*kind)() || !values)
        return kInvalidArg;
    const uint32_t elements = Elements();
    // An offset past the end is an error unless nothing was asked for: offset 5 of a 4-element
    // array with count 0 returns kOk.
    if (offset >= elements)
        return count == 0 ? kOk : kInvalidArg;
    // Clipping example: a 4-element array written from offset 3 with count 10 writes only element
    // 3 and still returns kOk.
    if (count > elements - offset)
        count = elements - offset;
    // A block that no pass reads has no storage: the value cannot reach any shader.
    if (!m_block || m_desc.offset == kNoOffset)
        return kOk;
    const bool columns = m_desc.varClass == VarClass::MatrixColumns;
    const bool matrix = m_desc.varClass == VarClass::MatrixRows || columns;
    const bool storedFloat = m_desc.type == VarType::Float;
    const bool storedBool = m_desc.type == VarType::Bool;
    const bool storedUnsigned = m_desc.type == VarType::UInt || m_desc.type == VarType::UInt8;
    std::string& bytes = m_block->bytes;
    for (uint32_t e = 0; e < count; ++e)
    {
        // Elements sit arrayStride bytes apart from the variable's offset; with offset 16 and
        // stride 16, element 2 starts at byte 48.
        const uint32_t base = m_desc.offset + (offset + e) * m_desc.arrayStride;
        for (uint32_t r = 0; r < m_desc.rows; ++r)
            for (uint32_t c = 0; c < m_desc.columns; ++c)
            {
                // Each component takes four bytes. Scalars and vectors pack columns contiguously;
                // a column-major matrix puts columns matrixStride apart, so the caller's row r,
                // column c lands at c*matrixStride + r*4, and row-major swaps the roles. With
                // matrixStride 16, row 1 column 2 of a column-major float4x4 is at base+36.
                const uint32_t at = !matrix   ? base + c * 4
                                    : columns ? base + c * m_desc.matrixStride + r * 4
                                              : base + r * m_desc.matrixStride + c * 4;
                // A component that would run past the block's copy is skipped rather than growing
                // the copy.
                if (at + 4 > bytes.size())
                    continue;
                // Index into the caller's array: for matrices (rowStride 4, elementStride 16),
                // element 1 row 2 column 3 is values[16+8+3] = values[27].
                const size_t index = static_cast<size_t>(e) * elementStride + r * rowStride + c;
                char* slot = &bytes[at];
                // Only the side that changes kind converts: a float variable keeps the float's
                // bits, an int variable the int's.
                if (write)
                {
                    if (storedFloat)
                    {
                        const float f = integers ? static_cast<float>(static_cast<const int*>(values)[index])
                                                 : static_cast<const float*>(values)[index];
                        std::memcpy(slot, &f, 4);
                    }
                    else
                    {
                        int32_t i = 0;
                        if (integers)
                            i = static_cast<const int*>(values)[index];
                        else
                        {
                            const float f = static_cast<const float*>(values)[index];
                            // Floats written to a bool become 1 for any nonzero value, so 0.5f
                            // stores 1 and -0.0f stores 0.
                            if (storedBool)
                                i = f != 0.0f;
                            else if (storedUnsigned)
                            {
                                const uint32_t u = ToUInt(f);
                                // The unsigned result is stored by its bit pattern through the
                                // int, so 3e9f stores 3000000000 unchanged.
                                std::memcpy(&i, &u, 4);
                            }
                            else
                                i = ToInt(f);
                        }
                        // Bools are normalised to 0 or 1 even when written as ints, so SetInt(7)
                        // on a bool variable stores 1.
                        if (storedBool)
                            i = i != 0;
                        std::memcpy(slot, &i, 4);
                    }
                }
                else if (storedFloat)
                {
                    float f = 0;
                    std::memcpy(&f, slot, 4);
                    // Reading a float variable as an int truncates and saturates as writes do:
                    // 2.9f reads as 2, NaN as 0.
                    if (integers)
                        static_cast<int*>(values)[index] = ToInt(f);
                    else
                        static_cast<float*>(values)[index] = f;
                }
                else
                {
                    int32_t i = 0;
                    std::memcpy(&i, slot, 4);
                    if (integers)
                        static_cast<int*>(values)[index] = i;
                    else if (storedUnsigned)
                        static_cast<float*>(values)[index] = static_cast<float>(static_cast<uint32_t>(i));
                    else
                        static_cast<float*>(values)[index] = static_cast<float>(i);
                }
            }
    }
    // Only writes mark the block for upload; reads leave its dirty flag as it was.
    if (write)
        m_block->dirty = true;
    return kOk;
}

Result EffectVariable::SetFloat(float value)
{
    // Scalar wrappers pass one value per element (row and element strides of 1), so array element
    // k maps to values[k].
    return Access(true, false, &value, 1, 1, 0, 1, &EffectVariable::IsScalar);
}

Result EffectVariable::SetInt(int value)
{
    return Access(true, true, &value, 1, 1, 0, 1, &EffectVariable::IsScalar);
}

Result EffectVariable::SetBool(bool value)
{
    // SetBool goes through the int path, so a float variable receives 1.0f or 0.0f and an int
    // variable 1 or 0.
    int v = value ? 1 : 0;
    return Access(true, true, &v, 1, 1, 0, 1, &EffectVariable::IsScalar);
}

Result EffectVariable::SetFloatArray(const float* values, uint32_t offset, uint32_t count)
{
    return Access(true, false, const_cast<float*>(values), 1, 1, offset, count, &EffectVariable::IsScalar);
}

Result EffectVariable::SetIntArray(const int* values, uint32_t offset, uint32_t count)
{
    return Access(true, true, const_cast<int*>(values), 1, 1, offset, count, &EffectVariable::IsScalar);
}

Result EffectVariable::GetFloat(float* value) const
{
    return Access(false, false, value, 1, 1, 0, 1, &EffectVariable::IsScalar);
}

Result EffectVariable::GetInt(int* value) const
{
    return Access(false, true, value, 1, 1, 0, 1, &EffectVariable::IsScalar);
}

Result EffectVariable::GetFloatArray(float* values, uint32_t offset, uint32_t count) const
{
    return Access(false, false, values, 1, 1, offset, count, &EffectVariable::IsScalar);
}

Result EffectVariable::SetFloatVector(const float* values)
{
    // Vector wrappers use strides of 4, so each element takes four caller values whatever the
    // declared width; a float3 array reads values 0-2, then 4-6, and so on.
    return Access(true, false, const_cast<float*>(values), 4, 4, 0, 1, &EffectVariable::IsVector);
}

Result EffectVariable::SetIntVector(const int* values)
{
    return Access(true, true, const_cast<int*>(values), 4, 4, 0, 1, &EffectVariable::IsVector);
}

Result EffectVariable::SetFloatVectorArray(const float* values, uint32_t offset, uint32_t count)
{
    return Access(true, false, const_cast<float*>(values), 4, 4, offset, count, &EffectVariable::IsVector);
}

Result EffectVariable::GetFloatVector(float* values) const
{
    return Access(false, false, values, 4, 4, 0, 1, &EffectVariable::IsVector);
}

Result EffectVariable::GetFloatVectorArray(float* values, uint32_t offset, uint32_t count) const
{
    return Access(false, false, values, 4, 4, offset, count, &EffectVariable::IsVector);
}

Result EffectVariable::SetMatrix(const float* values)
{
    // Matrix wrappers take 16 values per element with rows 4 apart; a 3x4 matrix reads only the
    // first three rows of each 16.
    return Access(true, false, const_cast<float*>(values), 4, 16, 0, 1, &EffectVariable::IsMatrix);
}

Result EffectVariable::SetMatrixArray(const float* values, uint32_t offset, uint32_t count)
{
    return Access(true, false, const_cast<float*>(values), 4, 16, offset, count, &EffectVariable::IsMatrix);
}

Result EffectVariable::GetMatrix(float* values) const
{
    return Access(false, false, values, 4, 16, 0, 1, &EffectVariable::IsMatrix);
}

Result EffectVariable::GetMatrixArray(float* values, uint32_t offset, uint32_t count) const
{
    return Access(false, false, values, 4, 16, offset, count, &EffectVariable::IsMatrix);
}

Result EffectVariable::SetResource(ShaderResourceView* view)
{
    // The kind check comes first, so a refused call leaves the previously held view in place.
    if (!IsShaderResource())
        return kInvalidArg;
    m_resource = Ref<ShaderResourceView>::Share(view);
    return kOk;
}
} // namespace gpu::fx
