// Effect files read from one folder, their #include lines answered from the same folder: for
// tests and benchmarks that compile effects without the engine's registry.
#pragma once

#include "platform/gpu/fx/EffectCompiler.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace fixtures
{
class FolderIncludes : public gpu::fx::IncludeCallback
{
public:
    // `folder` ends with a slash.
    explicit FolderIncludes(std::string folder) : m_folder(std::move(folder)) {}

    // The text of a file in the folder; empty when it cannot be read.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_folder + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Compiles an effect file of the folder, its includes with it.
    bool Compile(const std::string& name, gpu::fx::EffectDesc* desc, std::string* messages)
    {
        return gpu::fx::EffectCompiler::Compile(Read(name), name, this, desc, messages);
    }

    bool Open(gpu::fx::IncludeType, const std::string& name, const void** data, std::size_t* bytes) override
    {
        m_held = Read(name);
        *data = m_held.data();
        *bytes = m_held.size();
        return !m_held.empty();
    }
    void Close(const void*) override {}

private:
    std::string m_folder;
    std::string m_held; // the file last opened: the compiler copies it before opening the next
};
} // namespace fixtures
