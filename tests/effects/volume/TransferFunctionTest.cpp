// Transfer functions: the table the ramps build (entries computed by hand from the keys), the
// byte conversion with its clamp, and the ".btf" reader's table of good and refused files.
#include "effects/volume/TransferFunction.h"

#include "core/CoreLog.h"
#include "tests/effects/volume/BtfFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace
{
using Entry = std::array<uint8_t, 4>;

Entry EntryOf(const std::vector<uint8_t>& table, int i)
{
    // Each entry is four bytes (red, green, blue, alpha), so entry i starts at byte 4i.
    return {table[i * 4], table[i * 4 + 1], table[i * 4 + 2], table[i * 4 + 3]};
}

std::vector<uint8_t> Table(const TransferFunction& tf)
{
    std::vector<uint8_t> table(TransferFunction::TableBytes);
    tf.ToRGBA8(table.data());
    return table;
}

// Reads the bytes as a binary stream and records a test failure if the load is refused, while
// still returning the function.
TransferFunction Loaded(const std::string& bytes)
{
    TransferFunction tf;
    std::istringstream in(bytes, std::ios::binary);
    EXPECT_TRUE(tf.Load(in));
    return tf;
}

TEST(TransferFunctionTest, TableEntriesFollowTheKeys)
{
    struct Probe
    {
        int index;
        Entry expected;
    };
    struct Case
    {
        const char* name;
        std::string file;
        std::vector<Probe> probes;
    };
    // The default keys ramp grey from 0 at entry 0 to 1 at entry 4095, with alpha 0. Entry 2048
    // gives 2048/4095·255 = 127.5, which is cut to 127.
    const Case cases[] = {
        {"default keys",
         BtfBytes({}, {}),
         {{0, {0, 0, 0, 0}}, {2048, {127, 127, 127, 0}}, {4094, {254, 254, 254, 0}}, {4095, {255, 255, 255, 0}}}},
        {"one colour and one alpha key",
         BtfBytes({{1000, 1, 0, 0}}, {{2000, 1}}),
         {{500, {127, 0, 0, 63}},
          {999, {254, 0, 0, 127}},
          {1000, {255, 0, 0, 127}},
          {2000, {255, 82, 82, 255}},
          {4095, {255, 255, 255, 0}}}},
        {"a colour key at 0 stays", BtfBytes({{0, 0, 1, 0}}, {}), {{0, {0, 255, 0, 0}}}},
        {"the later of two keys at one position wins",
         BtfBytes({{1000, 0, 0, 1}, {1000, 1, 0, 0}}, {}),
         {{1000, {255, 0, 0, 0}}}},
        {"values outside [0, 1] are clamped", BtfBytes({{100, 1.5f, -0.1f, 2.0f}}, {}), {{100, {255, 0, 255, 0}}}},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> table = Table(Loaded(c.file));
        for (const Probe& p : c.probes)
            EXPECT_EQ(EntryOf(table, p.index), p.expected) << c.name << ", entry " << p.index;
    }
}

TEST(TransferFunctionTest, KeyOrderInTheFileDoesNotMatter)
{
    const std::vector<BtfColorKey> colors = {{300, 0.2f, 0.4f, 0.6f}, {1200, 0.9f, 0.1f, 0.3f}, {3000, 0, 1, 0}};
    const std::vector<BtfAlphaKey> alphas = {{500, 0.5f}, {2500, 0.25f}};
    const std::vector<BtfColorKey> colorsReversed(colors.rbegin(), colors.rend());
    const std::vector<BtfAlphaKey> alphasReversed(alphas.rbegin(), alphas.rend());
    // Keys read in reverse order must give the same table, so the keys are ordered by position
    // after loading and not by file order.
    EXPECT_EQ(Table(Loaded(BtfBytes(colors, alphas))), Table(Loaded(BtfBytes(colorsReversed, alphasReversed))));
}

TEST(TransferFunctionTest, ByteConversionClampsAndTruncates)
{
    // The byte is the value clamped to [0, 1], multiplied by 255 and truncated: 0.5 gives 127.5,
    // which becomes 127. NaN gives 0.
    const std::pair<float, uint8_t> cases[] = {{0.0f, 0},
                                               {0.5f, 127},
                                               {1.0f, 255},
                                               {1.5f, 255},
                                               {-0.1f, 0},
                                               {2.0f, 255},
                                               {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [value, byte] : cases)
        EXPECT_EQ(TransferFunction::ToByte(value), byte) << value;
}

TEST(TransferFunctionTest, BadFilesAreRefusedWithTheKeysUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string truncated = BtfBytes({{1000, 1, 0, 0}}, {{2000, 1}});
    // Cutting three bytes leaves the last alpha key incomplete.
    truncated.resize(truncated.size() - 3);
    const struct
    {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"short header", std::string("\x01\x00\x00\x00\x00", 5)},
        {"short keys", truncated},
        {"more keys than the header says", BtfBytes({{1000, 1, 0, 0}, {2000, 0, 1, 0}}, {}, 1)},
        {"huge counts", BtfBytes({{1000, 1, 0, 0}}, {}, 0xFFFFFFFF, 0xFFFFFFFF)},
        {"position -5", BtfBytes({}, {{-5, 1}})},
        {"position 5000", BtfBytes({{5000, 1, 1, 1}}, {})},
        {"NaN colour", BtfBytes({{100, nan, 0, 0}}, {})},
        {"infinite alpha", BtfBytes({}, {{100, std::numeric_limits<float>::infinity()}})},
        {"colours too far apart to ramp", BtfBytes({{100, 3e38f, 0, 0}, {200, -3e38f, 0, 0}}, {})},
        {"alphas too far apart to ramp", BtfBytes({}, {{100, -3e38f}, {101, 3e38f}})},
    };
    // Refused loads write to the log, so the log is silenced here and restored with nullptr at the
    // end of the test.
    CoreLog::SetSink([](const char*, size_t) {});
    const std::string keysFile = BtfBytes({{700, 0.5f, 0.25f, 1}}, {{900, 0.75f}});
    for (const auto& c : cases)
    {
        // Each case starts from a known set of keys, so the checks after the refused Load can show
        // that nothing was replaced, added or removed.
        TransferFunction tf = Loaded(keysFile);
        const auto colors = tf.ColorKeys();
        const auto alphas = tf.AlphaKeys();
        std::istringstream in(c.file, std::ios::binary);
        EXPECT_FALSE(tf.Load(in)) << c.name;
        EXPECT_EQ(tf.ColorKeys().size(), colors.size()) << c.name;
        EXPECT_EQ(tf.ColorKeys().count(700), 1u) << c.name;
        EXPECT_EQ(tf.AlphaKeys().at(900), 0.75f) << c.name;
        EXPECT_EQ(tf.AlphaKeys().size(), alphas.size()) << c.name;
    }
    CoreLog::SetSink(nullptr);
}

// Files that are used all the same, each with a message naming the file, the key and the value,
// and what the table makes of it.
TEST(TransferFunctionTest, OddValuesAreUsedAndNamed)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string message;
        int index; // a table entry and what it holds
        Entry expected;
    };
    const Case cases[] = {
        {"alpha -5",
         BtfBytes({}, {{100, -5}}),
         "Transfer function file fire.btf: alpha key 0 (position 100) holds -5, outside 0..1: the table clamps such "
         "values to 0..1",
         100,
         {6, 6, 6, 0}},
        {"a colour of 3e38",
         BtfBytes({{2000, 0, 3e38f, 0}}, {}),
         "Transfer function file fire.btf: colour key 0 (position 2000) holds 3e+38, outside 0..1: the table clamps "
         "such values to 0..1",
         2000,
         {0, 255, 0, 0}},
        {"several values outside",
         BtfBytes({{10, 2, 0, 0}, {20, 0, -1, 0}}, {{30, 7}}),
         "Transfer function file fire.btf: colour key 0 (position 10) holds 2 (and 2 more), outside 0..1",
         30,
         {0, 0, 0, 255}},
        {"two colour keys at one position",
         BtfBytes({{1000, 0, 0, 1}, {1000, 1, 0, 0}}, {}),
         "Transfer function file fire.btf: colour key 1 is at position 1000 like an earlier one: the later key at a "
         "position is used",
         1000,
         {255, 0, 0, 0}},
        {"two alpha keys at one position",
         BtfBytes({}, {{500, 1}, {500, 0.5f}, {500, 0}}),
         "Transfer function file fire.btf: alpha key 1 is at position 500 like an earlier one (and 1 more): the "
         "later key at a position is used",
         500,
         {31, 31, 31, 0}},
    };
    std::string log;
    CoreLog::SetSink([&log](const char* text, size_t length) { log.append(text, length); });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        TransferFunction tf;
        std::istringstream in(c.file, std::ios::binary);
        EXPECT_TRUE(tf.Load(in, "fire.btf"));
        // Messages reach the sink with the "Core Information: " prefix before the text.
        EXPECT_NE(log.find("Core Information: " + c.message), std::string::npos) << log;
        EXPECT_EQ(EntryOf(Table(tf), c.index), c.expected);
    }
    // A file of ordinary keys says nothing.
    log.clear();
    TransferFunction tf;
    std::istringstream in(BtfBytes({{700, 0.5f, 0.25f, 1}}, {{900, 0.75f}}), std::ios::binary);
    EXPECT_TRUE(tf.Load(in, "fire.btf"));
    EXPECT_EQ(log, "");
    CoreLog::SetSink(nullptr);
}

TEST(TransferFunctionTest, PathsEmptyMissingAndReal)
{
    TransferFunction tf;
    // An empty path is accepted and leaves the two default colour keys.
    EXPECT_TRUE(tf.Load(std::string()));
    EXPECT_EQ(tf.ColorKeys().size(), 2u);
    EXPECT_FALSE(tf.Load("/nonexistent/vesk/none.btf"));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vesk-tf-" + std::to_string(::getpid()) + ".btf");
    std::ofstream(path, std::ios::binary) << BtfBytes({{1000, 1, 0, 0}}, {{2000, 1}});
    EXPECT_TRUE(tf.Load(path.string()));
    // The file's single key of each kind is added to the two defaults, so each list holds three
    // keys.
    EXPECT_EQ(tf.ColorKeys().size(), 3u);
    EXPECT_EQ(tf.AlphaKeys().size(), 3u);
    std::filesystem::remove(path);
}
} // namespace
