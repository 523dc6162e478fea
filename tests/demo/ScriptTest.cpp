#include "demo/Script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Call
{
    std::string name;
    float localTime;
    float dt;
};

// Records every call and finishes after a given number of them.
class RecordingEntry : public ScriptEntry
{
public:
    RecordingEntry(std::string name, float start, int callsUntilFinished, std::vector<Call>& calls, int& deletions)
        : ScriptEntry(start),
          m_name(std::move(name)),
          m_remaining(callsUntilFinished),
          m_calls(calls),
          m_deletions(deletions)
    {
    }
    ~RecordingEntry() override { ++m_deletions; }

    void Execute(float localTime, float dt) override
    {
        m_calls.push_back({m_name, localTime, dt});
        if (--m_remaining == 0)
            m_finished = true;
    }

private:
    std::string m_name;
    int m_remaining;
    std::vector<Call>& m_calls;
    int& m_deletions;
};

class ScriptTest : public ::testing::Test
{
protected:
    void Add(Script& script, const char* name, float start, int calls)
    {
        script.AddEntry(new RecordingEntry(name, start, calls, m_calls, m_deletions));
    }
    // The calls made by one update, as "name@localTime".
    std::vector<std::string> Update(Script& script, float dt)
    {
        m_calls.clear();
        script.Update(dt);
        std::vector<std::string> made;
        for (const Call& c : m_calls)
        {
            EXPECT_EQ(c.dt, dt);
            made.push_back(c.name + "@" + std::to_string(c.localTime).substr(0, 4));
        }
        return made;
    }
    using Names = std::vector<std::string>;

    std::vector<Call> m_calls;
    int m_deletions = 0;
};

TEST_F(ScriptTest, DueEntriesRunInInsertionOrderUntilFinished)
{
    Script script;
    EXPECT_EQ(Update(script, 0.5f), Names{}); // empty: only the clock moves
    EXPECT_EQ(script.GetClock(), 0.5f);
    EXPECT_EQ(script.GetEntryCount(), 0u);

    Add(script, "late", 1.0f, 2);   // added first, starts later
    Add(script, "now", 0.0f, 1);    // in the past: runs once at the next update
    Add(script, "exact", 0.75f, 1); // due exactly when the clock reaches it
    Add(script, "never", 100.0f, 1);
    EXPECT_EQ(script.GetEntryCount(), 4u);

    EXPECT_EQ(Update(script, 0.25f), (Names{"now@0.75", "exact@0.00"}));
    EXPECT_EQ(script.GetEntryCount(), 2u);
    EXPECT_EQ(m_deletions, 2);
    EXPECT_EQ(Update(script, 0.25f), (Names{"late@0.00"}));
    EXPECT_EQ(Update(script, 0.5f), (Names{"late@0.50"}));
    EXPECT_EQ(Update(script, 0.5f), Names{});
    EXPECT_EQ(script.GetEntryCount(), 1u); // the entry that is never due keeps the timeline alive
    EXPECT_EQ(m_deletions, 3);
}

TEST_F(ScriptTest, SameStartTimeRunsInInsertionOrderEvenAfterAFinish)
{
    Script script;
    Add(script, "a", 0.0f, 1);
    Add(script, "b", 0.0f, 2);
    Add(script, "c", 0.0f, 1);
    // A first update with dt 0 runs every entry that starts at 0, at local time 0.
    EXPECT_EQ(Update(script, 0.0f), (Names{"a@0.00", "b@0.00", "c@0.00"}));
    EXPECT_EQ(Update(script, 0.125f), (Names{"b@0.12"}));
    EXPECT_EQ(script.GetEntryCount(), 0u);
}

TEST_F(ScriptTest, DestructionDeletesRemainingEntriesOnce)
{
    {
        Script script;
        Add(script, "a", 0.0f, 1);
        Add(script, "b", 5.0f, 1);
        Add(script, "c", 0.0f, 3);
        script.Update(1.0f);
        EXPECT_EQ(m_deletions, 1);
    }
    EXPECT_EQ(m_deletions, 3);
}
} // namespace
