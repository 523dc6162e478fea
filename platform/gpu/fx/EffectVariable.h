// One global variable of a live effect. Numeric values go into the effect's CPU copy of their
// uniform block at the offsets HLSL packs them at (the pass that next applies uploads a changed
// block); textures hold the shader-resource view set last; state objects and samplers carry no
// value of their own. The typed setters mirror the effect framework's variable interfaces: each
// checks that the variable is of its kind, converts between float, int and bool components as
// the declared type asks, and clips array writes to the declared length.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"
#include "platform/gpu/fx/EffectDesc.h"

#include <string>

namespace gpu
{
class ShaderResourceView;
}

namespace gpu::fx
{
// The CPU copy of one uniform block and whether it changed since its last upload.
struct UniformBlock
{
    std::string bytes;
    bool dirty = true;
};

class EffectVariable
{
public:
    EffectVariable(const VariableDesc& desc, UniformBlock* block);
    ~EffectVariable();
    EffectVariable(const EffectVariable&) = delete;
    EffectVariable& operator=(const EffectVariable&) = delete;

    const VariableDesc& Desc() const { return m_desc; }
    const std::string& Name() const { return m_desc.name; }

    bool IsScalar() const { return IsNumeric() && m_desc.varClass == VarClass::Scalar; }
    bool IsVector() const { return IsNumeric() && m_desc.varClass == VarClass::Vector; }
    bool IsMatrix() const
    {
        return IsNumeric() && (m_desc.varClass == VarClass::MatrixRows || m_desc.varClass == VarClass::MatrixColumns);
    }
    bool IsShaderResource() const;
    // Declared array length; 1 for a variable that is not an array.
    uint32_t Elements() const { return m_desc.elements ? m_desc.elements : 1; }

    // Scalars (arrays: one value per element).
    Result SetFloat(float value);
    Result SetInt(int value);
    Result SetBool(bool value);
    Result SetFloatArray(const float* values, uint32_t offset, uint32_t count);
    Result SetIntArray(const int* values, uint32_t offset, uint32_t count);
    Result GetFloat(float* value) const;
    Result GetInt(int* value) const;
    Result GetFloatArray(float* values, uint32_t offset, uint32_t count) const;
    // Vectors: four values per element whatever the declared width; only that width is used.
    Result SetFloatVector(const float* values);
    Result SetIntVector(const int* values);
    Result SetFloatVectorArray(const float* values, uint32_t offset, uint32_t count);
    Result GetFloatVector(float* values) const;
    Result GetFloatVectorArray(float* values, uint32_t offset, uint32_t count) const;
    // Matrices: sixteen values per element, row-major, rows used as the row-vector convention
    // has them (mul(v, M) in the shader gives v·M).
    Result SetMatrix(const float* values);
    Result SetMatrixArray(const float* values, uint32_t offset, uint32_t count);
    Result GetMatrix(float* values) const;
    Result GetMatrixArray(float* values, uint32_t offset, uint32_t count) const;
    // Textures: the view (or null) is held with a reference until replaced.
    Result SetResource(ShaderResourceView* view);
    ShaderResourceView* GetResource() const { return m_resource; }

private:
    bool IsNumeric() const;
    // Copies `count` elements between the caller's values (row-major, `rowStride` values per row,
    // `elementStride` per element) and the block, from element `offset` on, clipped to the array.
    Result Access(bool write, bool integers, void* values, uint32_t rowStride, uint32_t elementStride, uint32_t offset,
                  uint32_t count, bool (EffectVariable::*kind)() const) const;

    VariableDesc m_desc;
    UniformBlock* m_block; // null for non-numeric variables and blocks no pass reads
    Ref<ShaderResourceView> m_resource;
};

// The typed interfaces are views of the same object.
using EffectScalarVariable = EffectVariable;
using EffectVectorVariable = EffectVariable;
using EffectMatrixVariable = EffectVariable;
using EffectShaderResourceVariable = EffectVariable;
} // namespace gpu::fx
