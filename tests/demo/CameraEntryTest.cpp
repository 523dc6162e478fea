/*
 * Tests how camera keys are read from text and the camera moves made from them. CameraKey::Parse
 * reads raw numbers, Main::LoadCameraPath adds the file checks and log lines and takes a file
 * whole or not at all, and ScriptEntryCamera turns keys into either a fitted path or a timed move
 * to one key. The file cases capture the log through a sink set in SetUp and write their text to a
 * file of their own, which is removed in TearDown.
 */
#include "core/CoreLog.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "demo/CameraKey.h"
#include "demo/Main.h"
#include "demo/Script.h"
#include "demo/ScriptEntryCamera.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Flattens a key into its ten numbers in file order, time, eye, look-at and up, so whole keys
// compare in one EXPECT_EQ and a failure prints every value.
std::vector<float> Numbers(const CameraKey& k)
{
    return {k.Time, k.Eye.x, k.Eye.y, k.Eye.z, k.LookAt.x, k.LookAt.y, k.LookAt.z, k.Up.x, k.Up.y, k.Up.z};
}

// The up vector is +Y unless a case needs another one.
CameraKey Key(float time, Vec3 eye, Vec3 at, Vec3 up = Vec3(0, 1, 0))
{
    CameraKey k;
    k.Time = time;
    k.Eye = eye;
    k.LookAt = at;
    k.Up = up;
    return k;
}

// Checks the camera's eye, basis vectors and all sixteen view matrix entries, the values a
// degenerate path could turn into NaN or infinity.
bool IsFinite(const CoreCamera& c)
{
    for (const Vec3* v : {&c.Eye, &c.Right, &c.Up, &c.Forward})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
            return false;
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            if (!std::isfinite(c.View.m[r][col]))
                return false;
    return true;
}

class CameraKeyFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each entry is kept as its own string, so m_log[0] is the first line the loader writes.
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.emplace_back(text, length); });
    }
    void TearDown() override
    {
        CoreLog::SetSink(nullptr);
        std::remove(m_path.c_str());
    }
    // Written in binary so the text reaches the loader byte for byte; the key vector starts empty,
    // so the result holds only what the file gave.
    std::vector<CameraKey> Load(const std::string& text)
    {
        std::ofstream(m_path, std::ios::binary) << text;
        std::vector<CameraKey> keys;
        Main::LoadCameraPath(m_path.c_str(), keys);
        return keys;
    }

    // CTest runs the cases of this fixture in parallel processes: each gets its own file.
    std::string m_path = ::testing::TempDir() + "camera_keys_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                         std::to_string(::getpid()) + ".txt";
    std::vector<std::string> m_log;
};

// Each case is read twice: by Parse on the raw text, and by the file loader, which takes a file
// whole or not at all.
TEST_F(CameraKeyFileTest, ParsingTable)
{
    const std::string k1 = "0 1 2 3 4 5 6 0 1 0", k2 = "10 11 12 13 14 15 16 0 1 0";
    const std::vector<float> n1 = {0, 1, 2, 3, 4, 5, 6, 0, 1, 0}, n2 = {10, 11, 12, 13, 14, 15, 16, 0, 1, 0};
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::vector<float>> keys;
        bool usableFile; // whether the file reader takes it (else it takes nothing)
    };
    // For Parse, a line end after the last key gives one more key equal to the last; text with no
    // numbers gives one key of zeros; a failed or short read keeps the earlier key's values in the
    // fields it did not reach, as in 20, 21 followed by 12 to 16.
    const std::vector<Case> cases = {
        {"line end after the last key repeats it", k1 + "\n" + k2 + "\n", {n1, n2, n2}, true},
        {"no line end after the last key", k1 + "\n" + k2, {n1, n2}, true},
        {"tabs and several keys on a line", k1 + "\t" + k2, {n1, n2}, true},
        {"decimals and exponents", "0.5 -1.25 2e2 .5 0 0 1 0 1 0", {{0.5f, -1.25f, 200, 0.5f, 0, 0, 1, 0, 1, 0}}, true},
        // The reading rounds on text the file reader refuses before reading it.
        {"a bad token keeps earlier values and ends the reading",
         k1 + "\n" + k2 + "\n20 21 abc 23 24 25 26 0 1 0\n30 31 32 33 34 35 36 0 1 0\n",
         {n1, n2, {20, 21, 12, 13, 14, 15, 16, 0, 1, 0}},
         false},
        {"only white space", " \n\t \n", {std::vector<float>(10, 0.0f)}, false},
        {"empty file", "", {std::vector<float>(10, 0.0f)}, false},
        {"short last key keeps the earlier values", k1 + " 7 8", {n1, {7, 8, 2, 3, 4, 5, 6, 0, 1, 0}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::istringstream text(c.text);
        std::vector<CameraKey> keys;
        CameraKey::Parse(text, keys);
        ASSERT_EQ(keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(Numbers(keys[i]), c.keys[i]) << "key " << i;

        m_log.clear();
        const std::vector<CameraKey> fromFile = Load(c.text);
        // A refused file adds no key even where Parse returns some.
        EXPECT_EQ(fromFile.size(), c.usableFile ? c.keys.size() : 0u);
        // A usable file of one key adds a line that says so.
        const size_t single = c.usableFile && c.keys.size() == 1 ? 1 : 0;
        // A usable file logs only the loading line, plus the single-key line when it holds one
        // key; a refused file logs the loading line and one error line.
        ASSERT_EQ(m_log.size(), c.usableFile ? 1u + single : 2u);
        EXPECT_EQ(m_log[0], "Core Information: Loading camera positions from file: " + m_path + "\n");
    }
}

// Each case starts from one key already in the vector, to show that a refused file leaves the
// caller's keys as they were.
TEST_F(CameraKeyFileTest, BrokenFilesAreReportedWithTheirLineAndGiveNoKeys)
{
    const std::string key = "0 1 2 3 4 5 6 0 1 0\n";
    struct Case
    {
        std::string text;
        const char* where; // line and reason as logged
    } cases[] = {
        {"", "line 1: the file holds no camera key"},
        {key + "5 nan 2 3 4 5 6 0 1 0\n", "line 2: \"nan\" is not a finite number"},
        {key + "5 1 2 3 4 5 6 inf 1 0\n", "line 2: \"inf\" is not a finite number"},
        {key + "3 1 2 3 4 5 6 0 1 0\n5 1 2 3 4 5 6 0 1e39 0\n", "line 3: \"1e39\" is beyond the range of a float"},
        // Numbers that read but cannot make a path.
        {key + "5 1 2 3e38 4 5 6 0 1 0\n", "line 2: \"3e38\" is outside -1000000..1000000"},
        {key + "5 1 2 3 4 5 6 0 -1000001 0\n", "line 2: \"-1000001\" is outside -1000000..1000000"},
        {key + "0 1 2 3 4 5 6 0 1 0\n", "line 2: the time 0 of key 2 is not after the time of key 1 (0)"},
        {"10 1 2 3 4 5 6 0 1 0\n20 1 2 3 4 5 6 0 1 0\n\n15 1 2 3 4 5 6 0 1 0\n",
         "line 4: the time 15 of key 3 is not after the time of key 2 (20)"},
        {key + "5 7 8 9\n7 8 9\n0 1 0\n", "line 3: the eye of key 2 is on its look-at point"},
        {"0 1,5 2 3 4 5 6 0 1 0\n", "line 1: \"1,5\" is not a number"},
        {key + "5 1 2 3 4 5 6\n0 0 0\n", "line 3: the up vector of key 2 is zero"},
        {key + "5 1 2", "line 2: the last key has 3 of its 10 numbers"},
    };
    // 3e38 reads as a float but is outside the loader's range of one million either way, while
    // 1e39 does not fit a float at all.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        m_log.clear();
        std::vector<CameraKey> keys = {Key(1, Vec3(1, 2, 3), Vec3(4, 5, 6))};
        std::ofstream(m_path, std::ios::binary) << c.text;
        Main::LoadCameraPath(m_path.c_str(), keys);
        EXPECT_EQ(keys.size(), 1u) << "nothing is added";
        ASSERT_EQ(m_log.size(), 2u);
        EXPECT_EQ(m_log[1], "Core Information: Error reading camera position file: " + m_path + ", " + c.where +
                                "; no camera keys taken from it\n");
    }
}

TEST_F(CameraKeyFileTest, AByteOrderMarkBeforeTheKeysIsSkipped)
{
    // The three bytes of the UTF-8 byte order mark come before the first number.
    const std::vector<CameraKey> keys = Load("\xEF\xBB\xBF"
                                             "0 1 2 3 4 5 6 0 1 0\n10 11 12 13 14 15 16 0 1 0");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(Numbers(keys[0]), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 0, 1, 0}));
    // Only the loading line is written: the file holds two keys, so the single-key line is not
    // added.
    EXPECT_EQ(m_log.size(), 1u);
}

// A token of megabytes is shown cut in the message, so the entry still holds the file name, the
// reason and what became of the file (an entry is cut at CoreLog::EntryCapacity).
TEST_F(CameraKeyFileTest, AHugeTokenIsShownCutWithTheFileAndTheReason)
{
    // 5 << 20 is 5242880, the byte count each message gives for the token it cuts to 80
    // characters.
    const size_t size = 5 << 20;
    struct Case
    {
        std::string token; // the second key's time
        std::string where;
    } const cases[] = {
        {std::string(size, 'x'), "line 2: \"" + std::string(80, 'x') + "...\" (5242880 bytes) is not a number"},
        {std::string(size, '9'), "line 2: \"" + std::string(80, '9') + "...\" (5242880 bytes) is not a finite number"},
        {std::string(size - 1, '0') + "5", "line 2: the time " + std::string(80, '0') +
                                               "... (5242880 bytes) of key 2 is not after the time of key 1 (10)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        m_log.clear();
        EXPECT_TRUE(Load("10 1 2 3 4 5 6 0 1 0\n" + c.token + " 1 2 3 4 5 6 0 1 0\n").empty());
        ASSERT_EQ(m_log.size(), 2u);
        EXPECT_EQ(m_log[1], "Core Information: Error reading camera position file: " + m_path + ", " + c.where +
                                "; no camera keys taken from it\n");
    }
}

TEST_F(CameraKeyFileTest, ASingleKeyIsTakenAndSaidToHoldItsPose)
{
    const std::string text = "3 1 2 3 4 5 6 0 1 0\n";
    const std::vector<CameraKey> keys = Load(text);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(Numbers(keys[0]), (std::vector<float>{3, 1, 2, 3, 4, 5, 6, 0, 1, 0}));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_EQ(m_log[1], "Core Information: Camera position file " + m_path +
                            " holds a single key: the camera is set to its pose and stays there\n");
    // The path made of it poses the camera there at once and is done.
    CoreCamera camera;
    camera.SetPerspective(0.8f, 1.5f, 1.0f, 1000.0f);
    // Built with start time 0 from a single key, the path poses the camera at once on its first
    // Execute and finishes there.
    ScriptEntryCamera entry(0.0f, keys, &camera);
    entry.Execute(0.0f, 0.0f);
    EXPECT_TRUE(entry.IsFinished());
    EXPECT_EQ(camera.Eye.x, 1.0f);
    EXPECT_EQ(camera.Eye.z, 3.0f);
    EXPECT_TRUE(IsFinite(camera));
}

// Each path is expected to give its own reason in parentheses after the path in the error line.
TEST_F(CameraKeyFileTest, MissingFileOrFolderLogsAndAddsNothing)
{
    // Opening a folder succeeds on Linux: it must still count as no file.
    const std::string folder = ::testing::TempDir() + "camera_folder_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string missing = ::testing::TempDir() + "no_such_camera_file.txt";
    for (const auto& [path, reason] :
         {std::make_pair(missing, "no such file"), std::make_pair(folder, "it is a directory")})
    {
        m_log.clear();
        std::vector<CameraKey> keys = {Key(1, Vec3(1, 2, 3), Vec3(4, 5, 6))};
        Main::LoadCameraPath(path.c_str(), keys);
        EXPECT_EQ(keys.size(), 1u);
        ASSERT_EQ(m_log.size(), 2u);
        EXPECT_EQ(m_log[1], "Core Information: Error opening camera position file: " + path + " (" + reason + ")\n");
    }
    // The folder is not under m_path, so TearDown does not remove it.
    std::filesystem::remove(folder);
}

// The end time is the largest time before the last key whose time exceeds every earlier one: for
// {0, 30, 10, 20} that key is 30 and the largest before it is 0; with no such key, as with one key
// or equal times, it is -1, and the all-negative case expects -1 too.
TEST(CameraPathTest, EndTimeIsTheMaximumBeforeItsLastRise)
{
    struct Case
    {
        std::vector<float> times;
        float endTime;
    };
    const Case cases[] = {
        {{0, 10, 20, 30}, 20}, {{0, 10, 20, 30, 30}, 20}, {{5}, -1}, {{0, 30, 10, 20}, 0},
        {{0, 20, 10, 30}, 20}, {{-5, -2, 0}, -1},         {{}, -1},  {{7, 7, 7}, -1},
    };
    CoreCamera camera;
    for (const Case& c : cases)
    {
        std::vector<CameraKey> keys;
        for (float t : c.times)
            keys.push_back(Key(t, Vec3(t, 0, 0), Vec3(t, 0, 1)));
        // Each case builds a fresh entry, so all of them can share the one camera.
        EXPECT_EQ(ScriptEntryCamera(0.0f, keys, &camera).GetEndTime(), c.endTime) << "keys " << c.times.size();
    }
}

TEST(CameraPathTest, PathFollowsTheFitAndFinishesAtTheEndTime)
{
    // Eye x equals the key time; eye y, the look-at point and up are fitted too.
    std::vector<CameraKey> keys;
    // Eye x equals the time, so the end time of 20 shows in eye x at the end of the path.
    for (float t : {0.0f, 10.0f, 20.0f, 30.0f})
        keys.push_back(Key(t, Vec3(t, 2 * t, 5), Vec3(t, 2 * t + 1, 100), Vec3(0, 1, 0.01f * t)));
    CoreCamera camera;
    camera.SetPerspective(0.8f, 1.5f, 1.0f, 1000.0f);

    Script script;
    // The entry starts at clock 2, so Update(2) runs it at local time 0.
    script.AddEntry(new ScriptEntryCamera(2.0f, keys, &camera));
    script.Update(2.0f); // local time 0: the mean pose of all keys
    // The means of the four keys: eye x (0 + 10 + 20 + 30) / 4 = 15, eye y 30, up z 0.01 * 15 =
    // 0.15, and the view points at the mean look-at point (15, 31, 100).
    EXPECT_NEAR(camera.Eye.x, 15.0f, 1e-5f);
    EXPECT_NEAR(camera.Eye.y, 30.0f, 1e-5f);
    EXPECT_NEAR(camera.Eye.z, 5.0f, 1e-5f);
    EXPECT_NEAR(camera.WorldUp.z, 0.15f, 1e-6f);
    Vec3 expectedForward = Vec3(15, 31, 100) - camera.Eye;
    Vec3Normalize(&expectedForward, &expectedForward);
    EXPECT_NEAR(Vec3Dot(&camera.Forward, &expectedForward), 1.0f, 1e-6f);

    struct Step
    {
        float dt, eyeX, tolerance;
        unsigned entriesLeft;
    };
    // The pose follows the fit, not the keys, so at local 5 eye x is about 10.58 rather than 5;
    // the entry leaves the script only once local time reaches the end time of 20.
    const Step steps[] = {
        {5.0f, 10.58f, 0.01f, 1}, // local 5
        {5.0f, 10.0f, 1e-4f, 1},  // local 10
        {9.5f, 19.5f, 0.5f, 1},   // local 19.5: not yet finished
        {0.5f, 20.0f, 1e-4f, 0},  // local 20: the end time, the last pose
    };
    for (const Step& s : steps)
    {
        script.Update(s.dt);
        EXPECT_NEAR(camera.Eye.x, s.eyeX, s.tolerance) << "clock " << script.GetClock();
        EXPECT_EQ(script.GetEntryCount(), s.entriesLeft) << "clock " << script.GetClock();
    }
}

TEST(CameraPathTest, PathsWithoutAUsableFitNeverMakeTheCameraNonFinite)
{
    const CameraKey zero = Key(0, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0));
    const CameraKey a = Key(4, Vec3(1, 2, 3), Vec3(1, 2, 10)), b = Key(4, Vec3(3, 2, 1), Vec3(3, 2, 10));
    // Times this close make the fit's penalty weight overflow a float.
    const CameraKey near0 = Key(0, a.Eye, a.LookAt), near1 = Key(5e-11f, b.Eye, b.LookAt),
                    near2 = Key(1e-10f, Vec3(2, 2, 2), Vec3(2, 2, 10));
    struct Case
    {
        const char* name;
        std::vector<CameraKey> keys;
        Vec3 eye;
    };
    // Equal times give the mean of the eyes (1, 2, 3) and (3, 2, 1), that is (2, 2, 2), and the
    // three near times also give the mean of their eyes.
    const Case cases[] = {
        {"no keys: the camera stays", {}, Vec3(7, 8, 9)},
        {"one key: its pose", {a}, a.Eye},
        {"equal times: the mean pose", {a, b}, Vec3(2, 2, 2)},
        {"one key of zeros: the view direction stays", {zero}, Vec3(0, 0, 0)},
        {"times within 1e-10 s: the mean pose", {near0, near1, near2}, Vec3(2, 2, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CoreCamera camera;
        camera.SetPerspective(0.8f, 1.5f, 1.0f, 1000.0f);
        // The camera looks along +Z before the entry runs, so the Forward check shows that a key
        // of zeros leaves that direction as it was.
        camera.LookAt(Vec3(7, 8, 9), Vec3(7, 8, 10), Vec3(0, 1, 0));
        ScriptEntryCamera entry(0.0f, c.keys, &camera);
        entry.Execute(0.0f, 0.0f);
        EXPECT_TRUE(entry.IsFinished());
        EXPECT_TRUE(IsFinite(camera));
        // Comparing through Numbers checks all three eye components exactly in one message.
        EXPECT_EQ(Numbers(Key(0, camera.Eye, Vec3())), Numbers(Key(0, c.eye, Vec3())));
        EXPECT_NEAR(camera.Forward.z, 1.0f, 1e-6f);
    }
}

TEST(CameraLinearTest, MovesFromTheCapturedPoseToTheTarget)
{
    CoreCamera camera;
    camera.SetPerspective(0.8f, 1.5f, 1.0f, 1000.0f);
    camera.LookAt(Vec3(0, 0, 0), Vec3(0, 0, 5), Vec3(0, 1, 0));
    const CameraKey target = Key(99.0f, Vec3(10, 20, 30), Vec3(10, 20, 31), Vec3(0, 1, 0));

    // The start pose is taken from the camera as it stands, with eye (0, 0, 0) and look-at eye
    // plus forward, (0, 0, 1), and the move lasts 0.02.
    ScriptEntryCamera entry(0.0f, &target, 0.02f, &camera);
    entry.Execute(0.01f, 0.01f); // halfway between (eye, eye + forward) and the target
    EXPECT_FALSE(entry.IsFinished());
    // Halfway to the eye (10, 20, 30) gives (5, 10, 15).
    EXPECT_NEAR(camera.Eye.x, 5.0f, 1e-5f);
    EXPECT_NEAR(camera.Eye.y, 10.0f, 1e-5f);
    EXPECT_NEAR(camera.Eye.z, 15.0f, 1e-5f);
    entry.Execute(0.03f, 0.02f); // past the duration: the target, finished
    EXPECT_TRUE(entry.IsFinished());
    EXPECT_EQ(Numbers(Key(0, camera.Eye, Vec3())), Numbers(Key(0, target.Eye, Vec3())));
    EXPECT_NEAR(camera.Forward.z, 1.0f, 1e-6f);

    // A move of no duration jumps to the target at once.
    for (float duration : {0.0f, -1.0f})
    {
        // Each duration gets a copy of the camera, so the zero and the negative case start from
        // the same pose.
        CoreCamera other = camera;
        const CameraKey elsewhere = Key(0.0f, Vec3(-4, 0, 0), Vec3(-4, 0, -1), Vec3(0, 1, 0));
        ScriptEntryCamera instant(0.0f, &elsewhere, duration, &other);
        instant.Execute(0.0f, 0.0f);
        EXPECT_TRUE(instant.IsFinished());
        // A move of zero or negative duration must still leave every camera value finite.
        EXPECT_TRUE(IsFinite(other));
        EXPECT_EQ(other.Eye.x, -4.0f);
        EXPECT_NEAR(other.Forward.z, -1.0f, 1e-6f);
    }
}
} // namespace
