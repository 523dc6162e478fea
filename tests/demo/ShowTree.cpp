/*
 * Builds, for each instance, a temporary root that mirrors the built show's data tree, with one
 * file left out or replaced on request. Every top-level folder links to the built tree except the
 * one on the missing file's path. For that folder, Mirror creates real folders down to the file
 * and links everything else. The instance always gets its own bin folder, and the destructor
 * deletes the whole root.
 */
#include "tests/demo/ShowTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

bool ShowTree::HasData()
{
    return fs::exists(fs::path(VESK_SHOW_DIR) / "audio");
}

bool ShowTree::Available()
{
    return HasData() && fs::exists(fs::path(VESK_BIN_DIR) / "vesk");
}

std::string ShowTree::DataFolder()
{
    return VESK_SHOW_DIR;
}

// Each marker starts with a NUL byte, kept by the explicit length, since a constructor from a
// plain literal would stop there. A replacement is compared against these markers before it is
// written as file content.
const std::string ShowTree::Folder = std::string("\0folder", 7);
const std::string ShowTree::Pipe = std::string("\0pipe", 5);
const std::string ShowTree::LinkLoop = std::string("\0loop", 5);

std::string ShowTree::Read(const std::string& file)
{
    std::ifstream in(fs::path(VESK_SHOW_DIR) / file, std::ios::binary);
    std::ostringstream bytes;
    // Streaming rdbuf copies every byte of the file; a file that cannot be opened yields an empty
    // string.
    bytes << in.rdbuf();
    return bytes.str();
}

namespace
{
// Mirrors source into target: real folders along path (its first component names the entry of
// source to descend into), links for everything else, and path's own file left out.
void Mirror(const fs::path& source, const fs::path& target, fs::path::iterator part, fs::path::iterator end)
{
    // Example for "textures/waveanim/hm_3.tga": the constructor makes "textures" real and passes
    // part at "waveanim". Here waveanim becomes a real folder and every sibling a link. The
    // recursion then links every entry of waveanim except hm_3.tga, which is the last component
    // and so gets nothing.
    for (const auto& entry : fs::directory_iterator(source))
    {
        const fs::path name = entry.path().filename();
        if (part == end || name != *part)
            fs::create_symlink(entry.path(), target / name);
        else if (std::next(part) != end && entry.is_directory())
        {
            fs::create_directory(target / name);
            Mirror(entry.path(), target / name, std::next(part), end);
        }
    }
}
} // namespace

ShowTree::ShowTree(const std::string& missing, const std::string& replacement)
{
    // The pid plus a per-process counter gives every instance its own root. remove_all clears
    // whatever an earlier run with the same name left behind.
    static std::atomic<int> counter{0};
    m_root =
        fs::path(::testing::TempDir()) / ("vesk_show_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    const fs::path missingPath(missing);
    for (const auto& entry : fs::directory_iterator(VESK_SHOW_DIR))
    {
        const fs::path name = entry.path().filename();
        // The built bin is never linked; the root gets its own bin further down.
        if (name == "bin")
            continue;
        if (missing.empty() || name != *missingPath.begin())
        {
            fs::create_directory_symlink(entry.path(), m_root / name);
            continue;
        }
        fs::create_directory(m_root / name);
        Mirror(entry.path(), m_root / name, std::next(missingPath.begin()), missingPath.end());
    }
    fs::create_directories(Bin());
    // Missing "bin/config.txt" skips the default configuration, so that file is absent or comes
    // from the replacement below.
    if (missingPath != "bin/config.txt")
        std::ofstream(Bin() / "config.txt") << "160 90 0";
    if (missing.empty() || replacement.empty())
        return;
    fs::create_directories((m_root / missingPath).parent_path());
    if (replacement == Folder)
        fs::create_directory(m_root / missingPath);
    else if (replacement == Pipe)
        EXPECT_EQ(::mkfifo((m_root / missingPath).c_str(), 0600), 0) << m_root / missingPath;
    else if (replacement == LinkLoop)
        fs::create_symlink(missingPath.filename(), m_root / missingPath);
    else
        std::ofstream(m_root / missingPath, std::ios::binary) << replacement;
}

ShowTree::~ShowTree()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}
