#include "app/Config.h"
#include "core/CoreLog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
struct ConfigCase
{
    const char* text;
    int width, height, fullscreen;
};

class ConfigParse : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(ConfigParse, ReadsValuesUntilTheFirstBadOne)
{
    const ConfigCase& c = GetParam();
    std::istringstream in(c.text);
    Config config = ParseConfig(in);
    EXPECT_EQ(config.width, c.width);
    EXPECT_EQ(config.height, c.height);
    EXPECT_EQ(config.fullscreen, c.fullscreen);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigParse,
                         ::testing::Values(ConfigCase{"", 1280, 720, 1}, ConfigCase{"800 600 0", 800, 600, 0},
                                           ConfigCase{"1024", 1024, 720, 1}, ConfigCase{"abc", 1280, 720, 1},
                                           ConfigCase{"800 x 0", 800, 720, 1},
                                           ConfigCase{"99999999999 5 0", 1280, 720, 1},
                                           ConfigCase{"640\n480\n\t1 trailing words", 640, 480, 1}));

TEST(ConfigLoad, MissingOrUnreadableFileKeepsAllDefaults)
{
    std::string log;
    CoreLog::SetSink([&log](const char* text, size_t length) { log.append(text, length); });
    // No file is the usual case and says nothing; a folder in its place cannot be read and says so.
    const std::string folder = ::testing::TempDir();
    for (const std::string& path : {std::string("/nonexistent/dir/config.txt"), folder})
    {
        log.clear();
        Config config = LoadConfig(path.c_str());
        EXPECT_EQ(config.width, 1280);
        EXPECT_EQ(config.height, 720);
        EXPECT_EQ(config.fullscreen, 1);
        EXPECT_FALSE(config.fromFile);
        if (path == folder)
            EXPECT_EQ(log, "Core Information: Cannot read " + folder +
                               " (it is a directory): using full screen at 1280 x 720\n");
        else
            EXPECT_EQ(log, "");
    }
    CoreLog::SetSink(nullptr);
}
} // namespace
