// First step of the effect compiler: expands #include lines through the caller's include
// callback into one text. "#line" directives mark where every file starts and resumes, so
// every later message can name the file and line the text came from.
#pragma once

#include "platform/gpu/fx/IncludeCallback.h"

#include <string>

namespace gpu::fx
{
class Preprocessor
{
public:
    // Expands `source` (named `sourceName` in messages). On failure appends a
    // "file:line: error: ..." line to `messages` and returns false.
    static bool Expand(const std::string& source, const std::string& sourceName, IncludeCallback* includes,
                       std::string* expanded, std::string* messages);

    // Text of a "#line" directive naming `file`, made safe for the HLSL preprocessor.
    static std::string LineDirective(int line, const std::string& file);
};
} // namespace gpu::fx
