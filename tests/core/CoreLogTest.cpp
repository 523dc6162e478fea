#include "core/CoreLog.h"
#include "core/CoreExc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
// Captures entries and turns the fatal exit into an exception so a test can go on.
struct ExitCalled
{
    int code;
};

class CoreLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) { entries.emplace_back(text, length); });
        CoreLog::SetExitHook([](int code) { throw ExitCalled{code}; });
        CoreLog::SetMessageBoxHook(
            [this](const char* caption, const char* text) { boxes.emplace_back(std::string(caption) + "|" + text); });
    }
    void TearDown() override
    {
        CoreLog::Stop();
        CoreLog::SetSink(nullptr);
        CoreLog::SetExitHook(nullptr);
        CoreLog::SetMessageBoxHook(nullptr);
    }
    std::vector<std::string> entries;
    std::vector<std::string> boxes;
};

TEST_F(CoreLogTest, EntryFormsAndLifecycle)
{
    CoreLog::Stop(); // not started: writes nothing
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(CoreLog::Mode(), 0);

    CoreLog::Init();
    EXPECT_EQ(CoreLog::Mode(), 3);
    CoreLog::Info("x=%d %s", 5, "100%");
    CoreLog::Stop();
    EXPECT_EQ(CoreLog::Mode(), 0);

    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "CoreLog initiated\n");
    EXPECT_EQ(entries[1], "Core Information: x=5 100%\n");
    EXPECT_EQ(entries[2], "Core Information: CoreLog stopped\n\n");
}

TEST_F(CoreLogTest, ErrorWritesEntryThenExitsWithOne)
{
    CoreLog::Init();
    entries.clear();
    try
    {
        CoreLog::Error("bad %d", 7);
        FAIL() << "Error returned";
    }
    catch (const ExitCalled& e)
    {
        EXPECT_EQ(e.code, 1);
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "Core Error: bad 7\n");
    // The user sees the reason too, not only the diagnostic output.
    EXPECT_EQ(boxes, std::vector<std::string>{"Error|bad 7"});
}

TEST_F(CoreLogTest, RecentEntriesAreTheLastThreeTexts)
{
    for (const char* text : {"one", "two", "three", "four"})
        CoreLog::Info("%s", text);
    EXPECT_EQ(CoreLog::RecentEntries(), "two\nthree\nfour");
}

// Texture prefetch workers log from the image readers while the main thread logs set-up: every
// entry arrives whole and once, each thread's in its order, and the recent texts, read while
// the others log, are always whole entries and in the end the last ones written.
TEST_F(CoreLogTest, ThreadsLoggingAtOnceKeepEveryEntryWhole)
{
    CoreLog::Init();
    entries.clear();
    constexpr int kThreads = 6, kEntries = 400;
    std::atomic<bool> go{false};
    std::atomic<int> loggersDone{0};
    // What earlier entries left in the recent texts until the threads' entries push it out.
    const std::string earlier = CoreLog::RecentEntries() + "\n";
    std::vector<std::string> badRecent;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kEntries; ++i)
                CoreLog::Info("thread %d entry %d", t, i);
            ++loggersDone;
        });
    threads.emplace_back([&] {
        while (!go)
            std::this_thread::yield();
        while (loggersDone < kThreads)
        {
            std::istringstream recent(CoreLog::RecentEntries());
            int t = 0, i = 0;
            char rest = 0;
            for (std::string line; std::getline(recent, line);)
                if (std::sscanf(line.c_str(), "thread %d entry %d%c", &t, &i, &rest) != 2 &&
                    earlier.find(line + "\n") == std::string::npos)
                    badRecent.push_back(line);
        }
    });
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_TRUE(badRecent.empty()) << badRecent.size() << " broken recent lines, first: " << badRecent[0];
    ASSERT_EQ(entries.size(), size_t(kThreads * kEntries));
    std::vector<int> next(kThreads, 0);
    for (const std::string& entry : entries)
    {
        int t = -1, i = -1;
        char end = 0;
        ASSERT_EQ(std::sscanf(entry.c_str(), "Core Information: thread %d entry %d%c", &t, &i, &end), 3) << entry;
        ASSERT_EQ(end, '\n') << entry;
        ASSERT_TRUE(t >= 0 && t < kThreads) << entry;
        EXPECT_EQ(i, next[t]++) << "out of order or repeated: " << entry;
    }
    const size_t n = entries.size();
    const auto text = [&](size_t k) {
        return entries[k].substr(18, entries[k].size() - 19);
    };
    EXPECT_EQ(CoreLog::RecentEntries(), text(n - 3) + "\n" + text(n - 2) + "\n" + text(n - 1));
}

// A worker and the main thread failing at once: one box at a time, each with its own text.
TEST_F(CoreLogTest, FatalErrorsFromTwoThreadsShowOneBoxAtATime)
{
    CoreLog::Init();
    std::atomic<int> inBox{0};
    std::atomic<bool> overlapped{false};
    CoreLog::SetMessageBoxHook([&](const char*, const char* text) {
        if (++inBox > 1)
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        boxes.emplace_back(text);
        --inBox;
    });
    std::atomic<int> exits{0};
    const auto fail = [&](int which) {
        try
        {
            CoreLog::Error("failure %d", which);
        }
        catch (const ExitCalled& e)
        {
            exits += e.code;
        }
    };
    std::thread worker(fail, 1);
    fail(2);
    worker.join();
    EXPECT_EQ(exits, 2);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0], boxes[1]);
}

TEST_F(CoreLogTest, RecentEntriesKeepARepeatedEntryOnce)
{
    // A failure's message logged where it is caught and again where it is passed on must not
    // push out the entry before it, which names the file.
    for (const char* text : {"setting up", "Could not open shader file: ../shader/Shader.fx (no such file)",
                             "Error creating the material shader!", "Error creating the material shader!"})
        CoreLog::Info("%s", text);
    EXPECT_EQ(CoreLog::RecentEntries(), "setting up\nCould not open shader file: ../shader/Shader.fx (no such "
                                        "file)\nError creating the material shader!");
    ASSERT_EQ(entries.size(), 4u) << "every entry is still written";
    // Not next to each other: both count.
    CoreLog::Info("%s", "setting up");
    EXPECT_EQ(CoreLog::RecentEntries(), "Could not open shader file: ../shader/Shader.fx (no such "
                                        "file)\nError creating the material shader!\nsetting up");
}

TEST_F(CoreLogTest, ErrorBeforeInitShowsRawFormatInBox)
{
    try
    {
        CoreLog::Error("value %d", 3);
    }
    catch (const ExitCalled& e)
    {
        EXPECT_EQ(e.code, 1);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Critical Error, please call CoreLog::Init!|value %d");
    EXPECT_TRUE(entries.empty());
}

TEST_F(CoreLogTest, InfoWhileNotStartedDoesNotFail)
{
    CoreLog::Info("%s", "early");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "Core Information: early\n");
}

TEST_F(CoreLogTest, LongTextIsCutToOneEntryAtCharacterBoundary)
{
    // 'é' is two bytes: a cut in the middle of one would leave invalid UTF-8.
    std::string longText;
    for (int i = 0; i < 6000; ++i)
        longText += "\xC3\xA9";
    CoreLog::Info("%s", longText.c_str());
    ASSERT_EQ(entries.size(), 1u);
    const std::string& entry = entries[0];
    EXPECT_LT(entry.size(), CoreLog::EntryCapacity);
    EXPECT_EQ(entry.back(), '\n');
    EXPECT_EQ(entry.compare(0, 18, "Core Information: "), 0);
    const size_t textLength = entry.size() - 18 - 1;
    EXPECT_EQ(textLength % 2, 0u) << "cut inside a two-byte character";
}

TEST(CoreLogDeathTest, ErrorEndsProcessWithCodeOne)
{
    EXPECT_EXIT(
        {
            CoreLog::Init();
            CoreLog::Error("fatal %s", "thing");
        },
        ::testing::ExitedWithCode(1), "Core Error: fatal thing");
}

TEST(CoreExcTest, RethrownDerivedKindArrivesAsPlainCoreExc)
{
    try
    {
        try
        {
            throw CoreDirectXExc("device lost");
        }
        catch (CoreExc e) // clean up and pass on: the kind is not kept
        {
            throw CoreExc(e.what());
        }
    }
    catch (CoreExc e)
    {
        EXPECT_STREQ(e.what(), "device lost");
        EXPECT_TRUE(typeid(e) == typeid(CoreExc));
    }
    EXPECT_STREQ(CoreOutOfMemExc().what(), "");
}
} // namespace
