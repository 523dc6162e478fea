// The effect registry's include handler: every #include of an effect source names a file in
// the shader folder (whatever the include's kind or the including file), read as text.
#pragma once

#include "core/effect/CoreIncludeHandler.h"

class IncludeHandler : public CoreIncludeHandler
{
public:
    // logsMisses false: a file that cannot be opened is only reported through the result (for
    // compiles on worker threads, which do not write the log).
    explicit IncludeHandler(bool logsMisses = true) : m_logsMisses(logsMisses) {}

    // 5 with "Could not open include <name>" when the file cannot be read, or when the name
    // would leave the shader folder (an absolute path or a ".." step); 7 when the buffer cannot
    // be allocated. An empty file gives a buffer of size 0.
    CoreResult Open(gpu::fx::IncludeType includeType, std::string fileName, const void** data,
                    uint32_t* bytes) override;
    void Close(const void* data) override;

private:
    bool m_logsMisses;
};
