/*
 * Bridges the effect compiler's include callback to the engine's handler, turning a nonzero result
 * into failure and widening the byte count.
 */
#include "core/effect/CoreIncludeHandler.h"

bool CoreD3DIncludeHandler::Open(gpu::fx::IncludeType type, const std::string& fileName, const void** data,
                                 std::size_t* bytes)
{
    uint32_t size = 0;
    if (m_handler->Open(type, fileName, data, &size) != 0)
        return false;
    *bytes = size;
    return true;
}

void CoreD3DIncludeHandler::Close(const void* data)
{
    m_handler->Close(data);
}
