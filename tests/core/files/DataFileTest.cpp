// Data paths reach the file layer as the show writes them: backslashes, relative to a working
// directory one level below the data folders. Every path of the table is opened from such a
// directory, and gives the file or the reason it cannot.
#include "core/files/DataFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

class DataFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vesk-data-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "run");
        fs::create_directories(m_root / "textures" / "flame");
        std::ofstream(m_root / "textures" / "wood.png") << "wood";
        std::ofstream(m_root / "textures" / "flame" / "flame1.png") << "flame";
        // What is no regular file: opening the pipe would wait for a writer for good.
        ASSERT_EQ(::mkfifo((m_root / "textures" / "pipe.png").c_str(), 0600), 0);
        fs::create_symlink("loop.png", m_root / "textures" / "loop.png");
        m_previous = fs::current_path();
        fs::current_path(m_root / "run");
    }
    void TearDown() override
    {
        fs::current_path(m_previous);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path m_root;
    fs::path m_previous;
};

TEST_F(DataFileTest, PathsInEitherFormOpenTheFileOrSayWhyNot)
{
    const struct
    {
        const char* path;
        const char* contents; // null: the path cannot be opened
        std::string reason;
    } cases[] = {
        {"..\\textures\\wood.png", "wood", ""},
        {"../textures/wood.png", "wood", ""},
        {"..\\textures/flame\\flame1.png", "flame", ""},
        {"..\\textures\\", nullptr, "it is a directory"},
        {"..\\textures\\flame", nullptr, "it is a directory"},
        {"..\\textures\\missing.png", nullptr, DataFile::NoSuchFile},
        {"..\\models\\island.FBX", nullptr, DataFile::NoSuchFile},
        {"..\\textures\\wood.png\\x", nullptr, std::strerror(ENOTDIR)},
        {"..\\textures\\pipe.png", nullptr, "it is a named pipe, not a regular file"},
        {"..\\textures\\loop.png", nullptr, "it is a loop of symbolic links"},
        {"/dev/null", nullptr, "it is a device, not a regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DataFile::Problem(c.path), c.reason);
        std::ifstream in;
        std::string reason = "untouched";
        const bool opened = DataFile::Open(in, c.path, std::ios::binary, &reason);
        EXPECT_EQ(opened, c.contents != nullptr);
        if (opened)
        {
            std::ostringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), c.contents);
            EXPECT_EQ(reason, "untouched");
        }
        else
        {
            EXPECT_EQ(reason, c.reason);
            EXPECT_TRUE(in.fail());
        }
    }
}
} // namespace
