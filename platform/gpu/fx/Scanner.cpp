/*
 * Clears desc, runs EffectParser over the expanded text, and clears desc again on failure so
 * nothing parsed so far remains.
 */
#include "platform/gpu/fx/Scanner.h"

#include "platform/gpu/fx/EffectParser.h"

namespace gpu::fx
{
bool Scanner::Scan(const std::string& expanded, EffectDesc* desc, std::string* hlsl, std::string* messages)
{
    *desc = EffectDesc();
    EffectParser parser(expanded, desc, hlsl, messages);
    if (parser.Run())
        return true;
    *desc = EffectDesc();
    return false;
}
} // namespace gpu::fx
