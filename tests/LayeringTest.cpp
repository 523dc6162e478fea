// The engine's folders form layers, each allowed to include only the layers below it: the show
// (app, demo) over the scene effects, the scene, lighting, the full-screen passes, core and the
// platform. Every #include between two top-level folders of the engine is checked to point down.
#include <gtest/gtest.h>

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
    std::string target;
};

// Every quoted include of an engine source file whose first path part names another layer.
std::vector<Include> IncludesBetweenLayers(const fs::path& root)
{
    static const std::regex include(R"(^\s*#\s*include\s*"([A-Za-z_]+)/[^"]*")");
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
                if (std::regex_search(text, match, include) && match[1] != folder)
                    found.push_back({fs::relative(entry.path(), root).string(), line, match[1]});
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
        ASSERT_NE(target, kLayers.end()) << include.file << ":" << include.line << " includes from \"" << include.target
                                         << "/\", which is no layer of the engine";
        EXPECT_LT(target->second, kLayers.at(from)) << include.file << ":" << include.line << " includes \""
                                                    << include.target << "/\", a layer above " << from << "/";
    }
}
} // namespace
