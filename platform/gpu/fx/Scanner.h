// Second step of the effect compiler: reads the Direct3D 10 effect syntax that HLSL compilers
// do not know. It records technique10/pass blocks with their shader and state calls, state-object
// initialisers and every global declaration in order, and blanks the effect-only text out (newlines
// kept), so that what remains is plain HLSL whose line numbers still match the file. The work is
// split by job: Lexer (tokens), EffectParser (declarations, state objects, techniques and passes)
// and StateDescs (the one table of state fields).
#pragma once

#include "platform/gpu/fx/EffectDesc.h"

#include <string>

namespace gpu::fx
{
class Scanner
{
public:
    // Scans the expanded text of an effect (with "#line" directives from the Preprocessor). Fills
    // techniques, variables (class and type codes, array lengths, blocks; no offsets yet),
    // cbuffers and states of `desc`, and `hlsl` with the plain HLSL. On a syntax error appends
    // "file:line: error: ..." to `messages` and returns false.
    static bool Scan(const std::string& expanded, EffectDesc* desc, std::string* hlsl, std::string* messages);
};
} // namespace gpu::fx
