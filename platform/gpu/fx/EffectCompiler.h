// The effect compiler: turns the text of an HLSL effect file (Direct3D 10 effect syntax) into
// an EffectDesc: techniques and passes with one GLSL 450 program each, state-object initialisers,
// every global with its Direct3D 10 class and type codes, uniform blocks with the byte offsets
// HLSL packs them at, texture units and each pass's vertex input signature.
//
// Steps: includes expanded through the caller's callback (Preprocessor); technique, pass and
// state syntax scanned out (Scanner); each distinct entry point compiled once from HLSL to
// SPIR-V (shaderc, in parallel); SPIR-V converted per pass and stage to GLSL by SPIRV-Cross.
// GLSL conventions the runtime relies on:
//  - every uniform block k is "layout(binding = cbuffers[k].binding, std140) uniform fxcb<k>_block
//    { vec4 fxcb<k>[size / 16]; }": the runtime uploads the block's bytes as the CPU copy holds
//    them, each variable at its HLSL offset; a scalar bool is read as the bits of its word,
//    "floatBitsToUint(fxcb<k>[register].<component>)", the text PassDesc::foldable lists;
//  - every texture read through a sampler is its own sampler2D/... at layout(binding = unit),
//    listed in PassDesc::textures (one texture read through two samplers takes two units);
//  - vertex inputs have layout(location = InputElement::location); stage interfaces are
//    matched by HLSL semantic; pixel outputs SV_TargetN are at location N.
// It creates no GL object and needs no GL context.
#pragma once

#include "platform/gpu/fx/EffectDesc.h"
#include "platform/gpu/fx/IncludeCallback.h"

#include <string>

namespace gpu::fx
{
class EffectCompiler
{
public:
    // Compiles `source`, named `sourceName` in messages. `includes` may be null (then every
    // #include fails). Returns true on success. `messages` receives the compiler's diagnostics,
    // warnings included, one "file:line: error|warning: text" per line. On failure `desc` is empty.
    static bool Compile(const std::string& source, const std::string& sourceName, IncludeCallback* includes,
                        EffectDesc* desc, std::string* messages);
};
} // namespace gpu::fx
