// What the readers of text data files share: the byte-order mark skipped before the text, and
// the bounded form in which a message quotes a value from a file.
#include "platform/text/FileText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
TEST(FileTextTest, OnlyAWholeMarkAtTheStartIsSkipped)
{
    struct Case
    {
        std::string text;
        std::string after; // what a reader reads once the mark is skipped
    } const cases[] = {
        {"\xEF\xBB\xBF"
         "320 180 0",
         "320 180 0"},
        {"\xEF\xBB\xBF", ""},
        {"320 180 0", "320 180 0"},
        // Part of a mark, or one further in, is text: the reader meets it and says so.
        {"\xEF\xBB"
         "320",
         "\xEF\xBB"
         "320"},
        {"\xEF", "\xEF"},
        {"", ""},
        {"1 \xEF\xBB\xBF", "1 \xEF\xBB\xBF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        platform::SkipByteOrderMark(in);
        std::ostringstream rest;
        if (in.peek() != std::char_traits<char>::eof())
            rest << in.rdbuf();
        EXPECT_EQ(rest.str(), c.after);
        EXPECT_EQ(platform::ByteOrderMarkLength(c.text.data(), c.text.size()), c.text.size() - c.after.size());
    }
}

TEST(FileTextTest, LongValuesAreCutWithTheirLength)
{
    const std::string limit(platform::kShownValueBytes, '7');
    // A two-byte character straddling the cut goes whole with the rest.
    const std::string straddling = std::string(platform::kShownValueBytes - 1, 'a') + "\xC3\xA9" + "bc";
    struct Case
    {
        std::string value;
        std::string shown;
    } const cases[] = {
        {"abc", "abc"},
        {"", ""},
        {limit, limit},
        {limit + "8", limit + "... (81 bytes)"},
        {std::string(5 << 20, 'x'), std::string(platform::kShownValueBytes, 'x') + "... (5242880 bytes)"},
        {straddling, straddling.substr(0, platform::kShownValueBytes - 1) + "... (83 bytes)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(platform::ShownValue(c.value), c.shown);
    }
    EXPECT_EQ(platform::QuotedValue("abc"), "\"abc\"");
    EXPECT_EQ(platform::QuotedValue(limit + "8"), "\"" + limit + "...\" (81 bytes)");
}
} // namespace
