#include "tests/demo/ShowTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>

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

ShowTree::ShowTree(const std::string& missing, const std::string& replacement)
{
    static std::atomic<int> counter{0};
    m_root = fs::path(::testing::TempDir()) /
             ("vesk_show_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(m_root);
    fs::create_directories(Bin());
    std::ofstream(Bin() / "config.txt") << "160 90 0";
    const fs::path missingPath(missing);
    for (const auto& entry : fs::directory_iterator(VESK_SHOW_DIR))
    {
        const fs::path name = entry.path().filename();
        if (name == "bin")
            continue;
        if (missing.empty() || name != *missingPath.begin())
        {
            fs::create_directory_symlink(entry.path(), m_root / name);
            continue;
        }
        fs::create_directories(m_root / name);
        for (const auto& file : fs::directory_iterator(entry.path()))
            if (file.path().filename() != missingPath.filename())
                fs::create_symlink(file.path(), m_root / name / file.path().filename());
        if (!replacement.empty())
            std::ofstream(m_root / missingPath, std::ios::binary) << replacement;
    }
}

ShowTree::~ShowTree()
{
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}
