// Effects compiled ahead on worker threads: the show's effect files, compiled several at a time,
// give the descriptions a compile in place gives, and a description is only handed out for a
// successful compile of the very text the loader read, once.
#include "core/effect/EffectPrecompiler.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/IncludeHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using gpu::fx::EffectDesc;

// Everything the runtime builds an effect from, as text, so a difference shows where it is.
std::string Summary(const EffectDesc& desc)
{
    std::ostringstream out;
    for (const auto& technique : desc.techniques)
        for (const auto& pass : technique.passes)
        {
            out << technique.name << "/" << pass.name << " states " << pass.blendStateIndex << " "
                << pass.depthStencilStateIndex << " " << pass.rasterizerStateIndex << "\n";
            for (const std::string& glsl : pass.glsl)
                out << glsl << "\n";
            for (const auto& t : pass.textures)
                out << "unit " << t.unit << " texture " << t.texture << " sampler " << t.sampler << "\n";
            for (const auto& input : pass.inputSignature)
                out << "input " << input.semanticName << input.semanticIndex << " at " << input.location << "\n";
        }
    for (const auto& v : desc.variables)
        out << v.name << " " << int(v.varClass) << " " << int(v.type) << " block " << v.cbuffer << " offset "
            << v.offset << " size " << v.size << " strides " << v.arrayStride << " " << v.matrixStride << "\n";
    for (const auto& block : desc.cbuffers)
        out << block.name << " binding " << block.binding << " size " << block.size << " used " << block.used << "\n";
    for (const auto& state : desc.states)
        out << state.name << " " << state.assignments.size() << "\n";
    return out.str();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return CoreEffect::ReadSource(in);
}

// A small effect that compiles.
const char* const kGoodEffect = "float4 Color;\n"
                                "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                                "float4 PS() : SV_Target { return Color; }\n"
                                "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
                                " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n";

class EffectPrecompilerTest : public ::testing::Test
{
protected:
    void SetUp() override { m_folder = Effect::ShaderFolder; }
    void TearDown() override { Effect::ShaderFolder = m_folder; }

private:
    std::string m_folder;
};

TEST_F(EffectPrecompilerTest, ShowEffectsCompiledTogetherMatchTheirCompileInPlace)
{
    const fs::path folder = fs::path(VESK_SOURCE_DIR) / "shader";
    Effect::ShaderFolder = folder.string() + "/";
    std::vector<EffectPrecompiler::File> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".fx")
            files.push_back({entry.path().filename().string(), entry.path().string()});
    ASSERT_GE(files.size(), 2u);

    EffectPrecompiler precompiler;
    precompiler.Start(files, 3);
    for (const auto& file : files)
    {
        const std::string source = ReadFile(file.path);
        EffectDesc ahead;
        ASSERT_TRUE(precompiler.Take(file.name, source, &ahead)) << file.name;
        IncludeHandler includes;
        EffectDesc inPlace;
        std::string messages;
        ASSERT_TRUE(CoreEffect::Compile(source, file.name, &includes, &inPlace, &messages)) << messages;
        EXPECT_EQ(Summary(ahead), Summary(inPlace)) << file.name;
    }
}

TEST_F(EffectPrecompilerTest, HandsOutOnlySuccessfulCompilesOfTheTextReadAndOnlyOnce)
{
    const fs::path folder = fs::temp_directory_path() / ("vesk-precompile-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Effect::ShaderFolder = folder.string() + "/";
    const std::string good = kGoodEffect;
    std::ofstream(folder / "Good.fx") << good;
    std::ofstream(folder / "Edited.fx") << good;
    std::ofstream(folder / "Broken.fx") << "#include \"Missing.fxh\"\n" << good;
    std::vector<EffectPrecompiler::File> files;
    for (const char* name : {"Good.fx", "Edited.fx", "Broken.fx", "Absent.fx", "Good.fx"})
        files.push_back({name, (folder / name).string()});
    EffectPrecompiler precompiler;
    precompiler.Start(files, 2);

    struct Case
    {
        const char* name;
        std::string source; // as the loader read it
        bool handedOut;
    };
    const Case cases[] = {
        {"Good.fx", ReadFile(folder / "Good.fx"), true},
        {"Good.fx", ReadFile(folder / "Good.fx"), false}, // taken already
        {"Edited.fx", ReadFile(folder / "Edited.fx") + "float4 Added;\n", false},
        {"Broken.fx", ReadFile(folder / "Broken.fx"), false},
        {"Absent.fx", "", false},
        {"Unlisted.fx", ReadFile(folder / "Good.fx"), false},
    };
    for (const Case& c : cases)
    {
        EffectDesc desc;
        EXPECT_EQ(precompiler.Take(c.name, c.source, &desc), c.handedOut) << c.name;
        EXPECT_EQ(desc.techniques.empty(), !c.handedOut) << c.name;
    }
    fs::remove_all(folder);
}

// A compile that throws on the worker (out of memory, or no thread for its entry points) is not
// handed out, so the loader compiles that file in place, and the worker goes on with the next.
// A worker that stopped instead would leave Take waiting for ever, so the files are taken on a
// thread of their own and the test waits for it a limited time.
TEST_F(EffectPrecompilerTest, ACompileThatThrowsIsLeftToTheLoader)
{
    const fs::path folder = fs::temp_directory_path() / ("vesk-precompile-throw-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<std::string> names = {"NoMemory.fx", "Good.fx", "NoThread.fx", "AlsoGood.fx"};
    std::vector<EffectPrecompiler::File> files;
    std::vector<std::string> sources;
    for (const std::string& name : names)
    {
        std::ofstream(folder / name) << kGoodEffect;
        files.push_back({name, (folder / name).string()});
        sources.push_back(ReadFile(folder / name));
    }
    // Shared with the taking thread, which keeps them alive if it is left behind waiting.
    struct Taking
    {
        EffectPrecompiler precompiler{[](const EffectPrecompiler::File& file, std::string* source, EffectDesc* desc) {
            if (file.name == "NoMemory.fx")
                throw std::bad_alloc();
            if (file.name == "NoThread.fx")
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return EffectPrecompiler::ReadAndCompile(file, source, desc);
        }};
        std::atomic<size_t> taken{0};
    };
    const auto taking = std::make_shared<Taking>();
    taking->precompiler.Start(files, 1); // one worker meets every failure

    std::packaged_task<std::vector<bool>()> takeAll([taking, names, sources] {
        std::vector<bool> handedOut;
        for (size_t i = 0; i < names.size(); ++i, ++taking->taken)
        {
            EffectDesc desc;
            handedOut.push_back(taking->precompiler.Take(names[i], sources[i], &desc));
        }
        return handedOut;
    });
    std::future<std::vector<bool>> handedOut = takeAll.get_future();
    std::thread taker(std::move(takeAll));
    // Far above what the four small compiles take, even in the sanitizer build.
    const std::chrono::seconds limit(60);
    if (handedOut.wait_for(limit) != std::future_status::ready)
    {
        // Joining the taker, or ending the precompiler under it, would wait as long as it does:
        // it is left to end with the process.
        taker.detach();
        fs::remove_all(folder);
        const size_t waiting = std::min<size_t>(taking->taken, names.size() - 1);
        FAIL() << "Take(\"" << names[waiting] << "\") still waits after " << limit.count()
               << " s: the worker did not go on with the files after a compile that threw";
    }
    taker.join();
    const std::vector<bool> results = handedOut.get();
    for (size_t i = 0; i < names.size(); ++i)
    {
        const bool throws = names[i] == "NoMemory.fx" || names[i] == "NoThread.fx";
        EXPECT_EQ(results[i], !throws) << names[i];
    }
    fs::remove_all(folder);
}
} // namespace
