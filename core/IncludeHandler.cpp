/*
 * Answers include requests for effect code from Effect::ShaderFolder. Open rejects names that
 * could leave that folder, copies the file's text into a new buffer and hands it back with its
 * length. Close frees that buffer with delete[].
 */
#include "core/IncludeHandler.h"

#include "core/CoreLog.h"
#include "core/DataPath.h"
#include "core/Effect.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace
{
// A name from an effect file is only ever a file of the shader folder.
bool StaysInFolder(const std::string& name)
{
    const std::string native = DataPath::Native(name);
    if (native.empty() || native[0] == '/')
        return false;
    size_t start = 0;
    while (start <= native.size())
    {
        size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        // Any slash-separated part equal to ".." rejects the name, so "a/../b" fails while "a..b"
        // passes.
        if (native.compare(start, end - start, "..") == 0)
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
    const std::string path = DataPath::Native(Effect::ShaderFolder + fileName);
    std::ifstream in;
    if (StaysInFolder(fileName) && std::filesystem::is_regular_file(path))
        in.open(path);
    if (!in.is_open())
    {
        if (m_logsMisses)
            CoreLog::Info("Could not open include %s", fileName.c_str());
        return 5;
    }
    std::string text;
    std::string line;
    // getline drops each line end, so "\n" is added back, and a last line without one gains one.
    while (std::getline(in, line))
        text += line + "\n";
    // An empty file still gets a one-byte buffer, which is returned with a size of 0.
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
