// Interface through which the effect compiler asks its caller for the text of an #include file.
// The engine's include handler adapts to it; tests hand in files from memory.
#pragma once

#include <cstddef>
#include <string>

namespace gpu::fx
{
enum class IncludeType
{
    Local = 0,  // #include "name"
    System = 1, // #include <name>
};

class IncludeCallback
{
public:
    virtual ~IncludeCallback() = default;

    // Provides the bytes of `fileName` (no terminating zero needed). Returns false when the file
    // cannot be provided; the compile then fails with a message naming the file.
    virtual bool Open(IncludeType type, const std::string& fileName, const void** data, std::size_t* bytes) = 0;

    // Called once for every successful Open, with the pointer it returned.
    virtual void Close(const void* data) = 0;
};
} // namespace gpu::fx
