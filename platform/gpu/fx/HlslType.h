// Classifies an HLSL type name of an effect global into Direct3D 10's variable class and type
// codes, with the rows and columns of numeric types ("float4x3" -> matrix, float, 4 rows, 3 columns).
#pragma once

#include "platform/gpu/fx/EffectDesc.h"

#include <string>

namespace gpu::fx
{
struct HlslType
{
    VarClass varClass = VarClass::Object;
    VarType type = VarType::Void;
    uint32_t rows = 1;
    uint32_t columns = 1;
    ComponentType componentType = ComponentType::Float; // element type of textures

    // `name` is the type as written, `templateArgs` what stood between < and > ("float4",
    // "float,3"), `rowMajor` the packing in force. Returns false for a name that is no HLSL type
    // an effect global can have (structs are classified by the caller).
    static bool Classify(const std::string& name, const std::string& templateArgs, bool rowMajor, HlslType* out);

    bool IsNumeric() const { return varClass != VarClass::Object && varClass != VarClass::Struct; }
};
} // namespace gpu::fx
