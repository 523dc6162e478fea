// Resolution of the #include files of effect sources: the interface the effect's creator hands
// in, and the adapter that lets the effect compiler call it.
#pragma once

#include "core/CoreResult.h"
#include "platform/gpu/fx/IncludeCallback.h"

#include <cstdint>
#include <string>

class CoreIncludeHandler
{
public:
    virtual ~CoreIncludeHandler() = default;
    // 0 with the file's bytes (no terminating zero) and their count, or nonzero when the file
    // cannot be provided.
    virtual CoreResult Open(gpu::fx::IncludeType includeType, std::string fileName, const void** data,
                            uint32_t* bytes) = 0;
    virtual void Close(const void* data) = 0;
};

// Made for one compile around the caller's handler (not owned): a nonzero result of Open fails
// the include, and with it the compile.
class CoreD3DIncludeHandler : public gpu::fx::IncludeCallback
{
public:
    explicit CoreD3DIncludeHandler(CoreIncludeHandler* handler) : m_handler(handler) {}

    bool Open(gpu::fx::IncludeType type, const std::string& fileName, const void** data, std::size_t* bytes) override;
    void Close(const void* data) override;

private:
    CoreIncludeHandler* m_handler;
};
