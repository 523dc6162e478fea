// The engine's folders form layers, each allowed to include only the layers below it: the show
// (app, demo) over the scene effects, the scene, lighting, the full-screen passes, core and the
// platform. Every #include between two top-level folders of the engine is checked to point down,
// whichever way it is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Higher numbers sit higher: a file may include its own folder and any folder with a lower number.
const std::map<std::string, int> kLayers = {
    {"app", 8},        {"demo", 7}, {"effects", 6},  {"scene", 5},  {"lighting", 4},
    {"fullscreen", 3}, {"core", 2}, {"platform", 1}, {"extern", 0},
};

struct Include
{
    std::string file;
    int line;
    std::string written; // as the file writes it, with its quotes or brackets
    std::string target;  // the top-level folder it lands in
};

// Every include of an engine source file that lands outside the file's own top-level folder.
// The root is on the include path, so a quoted path is found next to the including file first
// and else from the root, and a path in angle brackets from the root; "../" is resolved. Angle
// brackets naming no folder of the engine are system and library headers.
std::vector<Include> IncludesBetweenLayers(const fs::path& sourceRoot)
{
    static const std::regex include(R"(^\s*#\s*include\s*((["<])([^">]*)[">]))");
    const fs::path root = sourceRoot.lexically_normal();
    std::vector<Include> found;
    for (const auto& [folder, layer] : kLayers)
    {
        (void)layer;
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
        {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line)
            {
                std::smatch match;
                if (!std::regex_search(text, match, include))
                    continue;
                const bool quoted = match[2] == "\"";
                const fs::path beside = entry.path().parent_path() / match[3].str();
                const fs::path path =
                    (quoted && fs::exists(beside) ? beside : root / match[3].str()).lexically_normal();
                const fs::path inRoot = path.lexically_relative(root);
                const std::string target = inRoot.empty() ? std::string() : inRoot.begin()->string();
                if ((!quoted && kLayers.count(target) == 0) || target == folder)
                    continue;
                found.push_back({fs::relative(entry.path(), root).string(), line, match[1], target});
            }
        }
    }
    return found;
}

TEST(Layering, EveryIncludeBetweenTopLevelFoldersPointsDown)
{
    const fs::path root = VESK_SOURCE_DIR;
    const std::vector<Include> includes = IncludesBetweenLayers(root);
    // The scan sees the engine's cross-folder includes at all (a wrong root would find none).
    ASSERT_GT(includes.size(), 100u);
    for (const Include& include : includes)
    {
        const std::string from = include.file.substr(0, include.file.find('/'));
        const auto target = kLayers.find(include.target);
        ASSERT_NE(target, kLayers.end()) << include.file << ":" << include.line << " includes " << include.written
                                         << ", which lies in no layer of the engine";
        EXPECT_LT(target->second, kLayers.at(from))
            << include.file << ":" << include.line << " includes " << include.written << ", which lies in "
            << include.target << "/, a layer above " << from << "/";
    }
}

// The engine writes its includes from the root in quotes; the other ways of writing one are read
// too, so that none of them can point up unseen. A small tree holds one of each.
TEST(Layering, EveryWayOfWritingAnIncludeIsRead)
{
    const fs::path root = fs::temp_directory_path() / ("vesk-layering-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* file : {"core/CoreLog.h", "platform/gpu/Local.h", "platform/Up.h", "app/Shell.h"})
    {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "#pragma once\n";
    }
    std::ofstream(root / "platform/gpu/Probe.cpp") << "#include \"core/CoreLog.h\"\n"
                                                      "#include <core/CoreLog.h>\n"
                                                      "#include \"../../core/CoreLog.h\"\n"
                                                      "  #  include \"../../app/Shell.h\"\n"
                                                      "#include \"Local.h\"\n"
                                                      "#include \"../Up.h\"\n"
                                                      "#include <platform/gpu/Local.h>\n"
                                                      "#include <vector>\n"
                                                      "#include <SDL.h>\n"
                                                      "#include \"../../../outside.h\"\n";
    std::vector<std::string> found;
    for (const Include& include : IncludesBetweenLayers(root))
        found.push_back(include.file + ":" + std::to_string(include.line) + " " + include.written + " -> " +
                        include.target);
    fs::remove_all(root);
    const std::vector<std::string> expected = {
        "platform/gpu/Probe.cpp:1 \"core/CoreLog.h\" -> core",
        "platform/gpu/Probe.cpp:2 <core/CoreLog.h> -> core",
        "platform/gpu/Probe.cpp:3 \"../../core/CoreLog.h\" -> core",
        "platform/gpu/Probe.cpp:4 \"../../app/Shell.h\" -> app",
        "platform/gpu/Probe.cpp:10 \"../../../outside.h\" -> ..",
    };
    EXPECT_EQ(found, expected);
}
} // namespace
