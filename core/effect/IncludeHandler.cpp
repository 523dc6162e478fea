/*
 * Reads each include as text from the shader folder into a new char buffer, which Close frees with
 * delete[]; an empty name, an absolute name or one with a ".." step is refused before any file is
 * opened.
 */
#include "core/effect/IncludeHandler.h"

#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/files/DataFile.h"

#include <cstring>
#include <fstream>
#include <new>

namespace
{
// A name from an effect file is only ever a file of the shader folder (either separator).
bool StaysInFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // Checks every step between separators, the last included; "a/../b" gives "a", then "..", and
    // is refused.
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace

CoreResult IncludeHandler::Open(gpu::fx::IncludeType, std::string fileName, const void** data, uint32_t* bytes)
{
    *data = nullptr;
    *bytes = 0;
    std::ifstream in;
    if (!StaysInFolder(fileName) || !DataFile::Open(in, Effect::ShaderFolder + fileName, std::ios::in, nullptr))
    {
        if (m_logsMisses)
            CoreLog::Info("Could not open include %s", fileName.c_str());
        return 5;
    }
    const std::string text = CoreEffect::ReadSource(in);
    // At least one byte is allocated, so an empty file still hands Close a non-null buffer to
    // free.
    char* buffer = new (std::nothrow) char[text.empty() ? 1 : text.size()];
    if (!buffer)
        return 7;
    std::memcpy(buffer, text.data(), text.size());
    *data = buffer;
    *bytes = static_cast<uint32_t>(text.size());
    return 0;
}

void IncludeHandler::Close(const void* data)
{
    delete[] static_cast<const char*>(data);
}
