/*
 * Checks how the app's config file is read. ParseConfig takes width, height and full-screen flag
 * in that order and stops at the first value it cannot use, leaving that value and all later ones
 * at 1280, 720 and 1; the problem text names the value. LoadConfig is checked through what it
 * logs, captured by swapping the CoreLog sink, which each test sets back to null at its end.
 * ConfigSizeProblem is checked through its refusal of sizes under 160 x 90.
 */
#include "app/Config.h"
#include "core/CoreLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <unistd.h>

namespace
{
// An input text and the three values expected after parsing it.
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

// "800 x 0" keeps width 800, but once x fails the height and flag keep their defaults even though
// a 0 follows. "99999999999 5 0" overflows the width and so keeps all three defaults. In the last
// case any whitespace separates values, and words after the third value change nothing.
INSTANTIATE_TEST_SUITE_P(Table, ConfigParse,
                         ::testing::Values(ConfigCase{"", 1280, 720, 1}, ConfigCase{"800 600 0", 800, 600, 0},
                                           ConfigCase{"1024", 1024, 720, 1}, ConfigCase{"abc", 1280, 720, 1},
                                           ConfigCase{"800 x 0", 800, 720, 1},
                                           ConfigCase{"99999999999 5 0", 1280, 720, 1},
                                           ConfigCase{"640\n480\n\t1 trailing words", 640, 480, 1}));

// Values that cannot be used: each keeps its default (and so does every value after it), and the
// reader says which value was wrong.
TEST(ConfigValues, BadValuesAreNamedAndKeepTheirDefaults)
{
    struct Case
    {
        const char* text;
        int width, height, fullscreen;
        const char* problem;
    };
    // problem is the exact text expected; an empty one means nothing was wrong.
    const Case cases[] = {
        {"", 1280, 720, 1, "it holds no values"},
        {" \n\t", 1280, 720, 1, "it holds no values"},
        {"abc", 1280, 720, 1, "the width \"abc\" is not a whole number"},
        {"\x7f\x01\xfe garbage", 1280, 720, 1, "the width \"\x7f\x01\xfe\" is not a whole number"},
        // The byte-order mark an editor saves is no part of the width.
        {"\xEF\xBB\xBF"
         "320 180 0",
         320, 180, 0, ""},
        {"nan nan 0", 1280, 720, 1, "the width \"nan\" is not a whole number"},
        {"99999999999 180 0", 1280, 720, 1, "the width \"99999999999\" is out of range"},
        {"800 -99999999999 0", 800, 720, 1, "the height \"-99999999999\" is out of range"},
        {"800x600 0", 1280, 720, 1, "the width \"800x600\" is not a whole number"},
        {"800 600.5 0", 800, 720, 1, "the height \"600.5\" is not a whole number"},
        {"1024", 1024, 720, 1, "the height is missing"},
        {"320 1", 320, 1, 1, "the full-screen flag is missing"},
        {"800 600 yes", 800, 600, 1, "the full-screen flag \"yes\" is not a whole number"},
        {"800 600 2", 800, 600, 2, "the full-screen flag 2 is neither 0 nor 1"},
        {"800 600 -1", 800, 600, -1, "the full-screen flag -1 is neither 0 nor 1"},
        {"800 600 0 1", 800, 600, 0, "\"1\" after the three values is ignored"},
        {"800 600 0\n", 800, 600, 0, ""},
    };
    for (const Case& c : cases)
    {
        // Names the input in the output when a case fails.
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        // Starting from "unset" shows that ParseConfig writes problem every time, the empty result
        // included.
        std::string problem = "unset";
        const Config config = ParseConfig(in, &problem);
        EXPECT_EQ(config.width, c.width);
        EXPECT_EQ(config.height, c.height);
        EXPECT_EQ(config.fullscreen, c.fullscreen);
        EXPECT_EQ(problem, c.problem);
    }
}

// The log names the file, what is wrong in it and what is used instead.
TEST(ConfigLoad, AFileWithBadValuesIsReportedWithTheValuesUsed)
{
    std::string log;
    // The sink captures log by reference, so it is reset to null before log goes out of scope.
    CoreLog::SetSink([&log](const char* text, size_t length) { log.append(text, length); });
    // The process id keeps runs in parallel from writing to one file.
    const std::string path = ::testing::TempDir() + "config_" + std::to_string(::getpid()) + ".txt";
    const std::pair<const char*, std::string> cases[] = {
        {"abc", " (the width \"abc\" is not a whole number): using full screen at 1280 x 720\n"},
        {"640 480 0 extra", " (\"extra\" after the three values is ignored): using a window at 640 x 480\n"},
        {"", " (it holds no values): using full screen at 1280 x 720\n"},
    };
    for (const auto& [text, tail] : cases)
    {
        log.clear();
        // The stream is a temporary, closed and flushed at the end of the statement, before
        // LoadConfig opens the file.
        std::ofstream(path) << text;
        const Config config = LoadConfig(path.c_str());
        // fromFile stays true even when values were bad, because the file was read.
        EXPECT_TRUE(config.fromFile);
        // The tail names the problem, then the mode and size in use: full screen for the defaults,
        // a window when the flag read 0.
        EXPECT_EQ(log, "Core Information: Cannot use all of " + path + tail) << text;
    }
    log.clear();
    std::ofstream(path) << "640 480 0\n";
    LoadConfig(path.c_str());
    EXPECT_EQ(log, "") << "a good file says nothing";
    std::remove(path.c_str());
    CoreLog::SetSink(nullptr);
}

// Sizes no one could see are refused; the show's own smallest size is not.
TEST(ConfigSize, SizesBelowTheSmallestTheShowPlaysAtAreRefused)
{
    struct Case
    {
        int width, height;
        bool usable;
    };
    // 160 x 90 is the boundary: one pixel less on either side is refused, and 20000 x 20000 still
    // passes.
    const Case cases[] = {{160, 90, true},  {1280, 720, true}, {20000, 20000, true}, {320, 1, false},
                          {159, 90, false}, {160, 89, false},  {0, 600, false},      {-5, -5, false}};
    for (const Case& c : cases)
    {
        Config config;
        config.width = c.width;
        config.height = c.height;
        // The second argument is only the name put into the message.
        const std::string problem = ConfigSizeProblem(config, "config.txt");
        if (c.usable)
            EXPECT_EQ(problem, "") << c.width << " x " << c.height;
        else
            EXPECT_EQ(problem, "config.txt asks for a client size of " + std::to_string(c.width) + " x " +
                                   std::to_string(c.height) + ", below the smallest the show plays at (160 x 90)");
    }
}

TEST(ConfigLoad, MissingOrUnreadableFileKeepsAllDefaults)
{
    std::string log;
    CoreLog::SetSink([&log](const char* text, size_t length) { log.append(text, length); });
    // No file is the usual case and says nothing; a folder in its place cannot be read and says so.
    const std::string folder = ::testing::TempDir();
    // Both paths fall back to every default with fromFile false; only the folder is logged.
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
