// Rewrites a SPIR-V module so that every uniform block holds float data only: integer and bool
// members become floats of the same size and every load from them is followed by a bit cast
// back. The bytes in the buffer stay the same; the rewrite only lets SPIRV-Cross flatten each
// block into an array of vec4, the one GLSL form that reads every HLSL packing offset as is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gpu::fx
{
class SpirvPatcher
{
public:
    // Returns false with a reason when the module uses integers in a block in a way the rewrite
    // does not cover (integer members inside structs, whole integer arrays loaded at once).
    static bool FloatUniformBlocks(std::vector<uint32_t>* words, std::string* reason);
};
} // namespace gpu::fx
