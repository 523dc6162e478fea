// The loader's file-level failures, each with the lines it logs, without a device: Load gives
// null and makes no graph for a missing, unsupported, truncated or broken file.
#include <gtest/gtest.h>

#include "ImportFixtures.h"
#include "core/CoreLog.h"
#include "scene/import/SceneGraphLoader.h"
#include "tools/fbx/FbxWriter.h"

#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

// Returns text with the first occurrence of from replaced by to, or an empty string when from does
// not occur. An empty result writes no file, so a pattern that no longer matches the writer's
// output makes that case behave like "missing", and its expected lines then fail to match.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

TEST(SceneGraphLoaderFiles, BrokenFilesLogTheirReasonAndLoadNothing)
{
    // The process id in the folder name keeps parallel runs from sharing files. The folder is
    // removed at the end of the test.
    const fs::path folder = fs::temp_directory_path() / ("vesk_loader_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string good = fbx::FbxWriter().Write(fixtures::BoxScene("Box"));
    // The same scene in the binary encoding, so truncation is tested in both encodings.
    const std::string binary = fixtures::ToBinary(good);
    // This is the exact text the writer emits for the box node's translation. The "infinite
    // transform" case swaps its three zeros for 1e999,0,0, a value beyond the range of a double.
    const std::string translation = "\"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0";
    struct Case
    {
        const char* what;
        std::string bytes; // no file at all when empty
        // Fragments that must appear in the log in this order. Each fragment may be only part of a
        // line.
        std::vector<std::string> lines;
    } cases[] = {
        {"missing", "", {"Call to KFbxImporter::Initialize() failed.", "Error returned: Unable to open file \""}},
        {"old version",
         Replace(good, "FBXVersion: 7400", "FBXVersion: 6100"),
         {"Call to KFbxImporter::Initialize() failed.", "Error returned: FBX-DOM unsupported, old format version",
          "FBX version number for this FBX SDK is 7.7.0", "FBX version number for file ", " is 6.1.0"}},
        {"new version",
         Replace(good, "FBXVersion: 7400", "FBXVersion: 7800"),
         {"Call to KFbxImporter::Initialize() failed.", "Error returned: File version is not supported yet",
          "FBX version number for this FBX SDK is 7.7.0", "FBX version number for file ", " is 7.8.0"}},
        {"truncated text",
         good.substr(0, good.size() - 40),
         {"Call to KFbxImporter::Initialize() failed.", "Error returned: Corrupt file: file ends inside a block"}},
        {"truncated binary",
         binary.substr(0, binary.size() / 3),
         {"Call to KFbxImporter::Initialize() failed.", "Error returned: Corrupt file: "}},
        {"infinite transform",
         Replace(good, translation, Replace(translation, "0,0,0", "1e999,0,0")),
         {"FBX version number for file ", " is 7.4.0", "Take Information ", "    Number of takes: 0",
          "    Current take: \"\"", "Importing scene...",
          "Error importing scene: node \"Box\" has a transform that is not finite or too large"}},
        {"time property",
         fbx::FbxWriter().Write(fixtures::BoxScene("Box", {{"When", "KTime", "Time", "A+U", "0"}})),
         {"Importing scene...", "Error importing scene: Assimp internal assertion failed"}},
    };
    for (const Case& c : cases)
    {
        const fs::path path = folder / (std::string(c.what) + ".fbx");
        // Only the "missing" case has empty bytes, so its path never exists.
        if (!c.bytes.empty())
            std::ofstream(path, std::ios::binary) << c.bytes;
        std::string log;
        // The sink collects every log line of this one load. It is detached before the checks, so
        // nothing the checks print ends up in log.
        CoreLog::SetSink([&log](const char* text, size_t length) { log.append(text, length); });
        // The loader gets no device, so every case must fail before any GPU work.
        SceneGraphLoader loader(nullptr);
        loader.Init();
        EXPECT_EQ(loader.Load(path.string().c_str(), nullptr, nullptr), nullptr) << c.what;
        CoreLog::SetSink(nullptr);
        // from moves past each match, so the lines must occur in the listed order. A line that is
        // not found leaves from where it was, so the lines after it are still searched.
        size_t from = 0;
        for (const std::string& line : c.lines)
        {
            const size_t at = log.find(line, from);
            EXPECT_NE(at, std::string::npos) << c.what << ": no \"" << line << "\" in order in\n" << log;
            if (at != std::string::npos)
                from = at + line.size();
        }
        // No case may get as far as listing a take, not even "infinite transform", which logs
        // "Number of takes: 0".
        EXPECT_EQ(log.find("    Take 0"), std::string::npos) << c.what;
    }
    // Without Init nothing is read and nothing said.
    std::string log;
    CoreLog::SetSink([&log](const char* text, size_t length) { log.append(text, length); });
    // This loader is never given Init. It gets an existing file that would log version errors if
    // it were read.
    SceneGraphLoader idle(nullptr);
    EXPECT_EQ(idle.Load((folder / "old version.fbx").string().c_str(), nullptr, nullptr), nullptr);
    CoreLog::SetSink(nullptr);
    EXPECT_TRUE(log.empty()) << log;
    fs::remove_all(folder);
}

} // namespace
