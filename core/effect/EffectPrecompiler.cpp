#include "core/effect/EffectPrecompiler.h"

#include "core/effect/CoreEffect.h"
#include "core/effect/IncludeHandler.h"
#include "core/files/DataFile.h"

#include <algorithm>
#include <fstream>
#include <system_error>

EffectPrecompiler::~EffectPrecompiler()
{
    Clear();
}

void EffectPrecompiler::Start(const std::vector<File>& files, unsigned workers)
{
    Clear();
    m_jobs.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        m_jobs[i].file = files[i];
        // A name listed twice is compiled once, at its first place.
        m_jobs[i].first = m_results.count(files[i].name) == 0;
        if (m_jobs[i].first)
            m_results.emplace(files[i].name, m_jobs[i].result.get_future());
    }
    m_next = 0;
    const size_t threads = std::min<size_t>(std::max(workers, 1u), files.size());
    try
    {
        for (size_t t = 0; t < threads; ++t)
            m_workers.emplace_back(&EffectPrecompiler::Work, this);
    }
    catch (const std::system_error&)
    {
        // The workers that started share every file; with none, every file is compiled where
        // it is loaded.
        if (m_workers.empty())
            Clear();
    }
}

void EffectPrecompiler::Work()
{
    for (size_t i = m_next++; i < m_jobs.size(); i = m_next++)
        if (m_jobs[i].first)
            m_jobs[i].result.set_value(Compile(m_jobs[i].file));
}

EffectPrecompiler::Compiled EffectPrecompiler::Compile(const File& file) const
{
    Compiled compiled;
    try
    {
        compiled.ok = m_compile(file, &compiled.source, &compiled.desc);
    }
    catch (...)
    {
        // Nothing is lost by failing here: the loader compiles the file in place, on its own
        // thread, as if it had never been compiled ahead.
        compiled = Compiled();
    }
    return compiled;
}

bool EffectPrecompiler::ReadAndCompile(const File& file, std::string* source, gpu::fx::EffectDesc* desc)
{
    std::ifstream in;
    if (!DataFile::Open(in, file.path, std::ios::in, nullptr))
        return false;
    *source = CoreEffect::ReadSource(in);
    // The log belongs to the loading thread: a miss here only fails the compile, and the loader
    // then compiles the file again and logs it.
    IncludeHandler includes(false);
    std::string messages;
    return CoreEffect::Compile(*source, file.name, &includes, desc, &messages);
}

bool EffectPrecompiler::Take(const std::string& fileName, const std::string& source, gpu::fx::EffectDesc* desc)
{
    const auto it = m_results.find(fileName);
    if (it == m_results.end() || !it->second.valid())
        return false;
    Compiled compiled = it->second.get();
    if (!compiled.ok || compiled.source != source)
        return false;
    *desc = std::move(compiled.desc);
    return true;
}

void EffectPrecompiler::Clear()
{
    m_next = m_jobs.size();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    m_results.clear();
    m_jobs.clear();
}
