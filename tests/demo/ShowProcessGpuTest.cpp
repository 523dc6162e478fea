// The show's failures as a user meets them, each in a process of its own: a data tree beside
// the program with one file taken away, cut short, garbled or replaced by a folder, the
// environment without a display, and signals at any moment, the failure's box up among them. The
// program's messages, which must name the file at fault, its exit and what it leaves behind are
// checked.
#include "tests/core/files/ImageFixtures.h"
#include "tests/demo/DisplayWindows.h"
#include "tests/demo/ShowTree.h"
#include "tests/effects/volume/BtfFile.h"
#include "tests/platform/audio/TestSounds.h"
#include "tools/fbx/FbxScene.h"
#include "tools/fbx/FbxWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Outcome
{
    bool exited = false; // ended by itself rather than by a signal
    int code = -1;
    std::string output;
};

// The living processes of a process group (a zombie has ended: it holds nothing and runs nothing),
// each with its command line.
std::vector<std::pair<pid_t, std::string>> GroupMembers(pid_t group)
{
    std::vector<std::pair<pid_t, std::string>> members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    while (const dirent* entry = ::readdir(proc))
    {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream statFile("/proc/" + std::string(entry->d_name) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // pid (name) state ppid pgrp ...: the name may hold anything, so read after its end.
        const size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(end + 1));
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (!(fields >> state >> ppid >> pgrp) || pgrp != group || state == 'Z' || state == 'X')
            continue;
        std::ifstream cmdlineFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(cmdlineFile)), std::istreambuf_iterator<char>());
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        members.emplace_back(pid, cmdline);
    }
    ::closedir(proc);
    return members;
}

// The program started from a tree's bin folder with its output on a pipe.
class Child
{
public:
    // environment: "-u NAME" options, then assignments, for env(1) in front of the program.
    Child(const ShowTree& tree, const std::string& environment)
        : Child(tree.Bin().string(), std::string(VESK_BIN_DIR) + "/vesk", environment)
    {
    }

    // The program at path started in folder.
    Child(const std::string& folder, const std::string& program, const std::string& environment)
    {
        const std::string command =
            "cd '" + folder + "' && exec env " + environment + " ALSOFT_DRIVERS=null '" + program + "' 2>&1";
        // Close-on-exec: programs started side by side must not hold each other's pipes open
        // (dup2 clears it on the copy that becomes standard output).
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
        {
            m_output = std::string("the program was not started: no pipe (") + std::strerror(errno) + ")\n";
            return;
        }
        const pid_t pid = ::fork();
        if (pid < 0)
        {
            m_output = std::string("the program was not started: no fork (") + std::strerror(errno) + ")\n";
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid == 0)
        {
            // A process group of its own: whatever the program starts can be found after it.
            ::setpgid(0, 0);
            ::dup2(fds[1], STDOUT_FILENO);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        m_pid = pid;
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~Child()
    {
        if (m_pid > 0 && !m_done)
        {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        // Nothing the program started may outlive the test, such as a box waiting for a person.
        if (m_pid > 0)
            for (const auto& member : GroupMembers(m_pid))
                ::kill(member.first, SIGKILL);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False when the program could not be started; the output says why.
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads output until it holds text, the program ends or the time is up; whether it holds it.
    bool WaitFor(const std::string& text, double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (m_output.find(text) == std::string::npos)
        {
            const int left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (left <= 0 || !ReadSome(left))
                return m_output.find(text) != std::string::npos;
        }
        return true;
    }

    bool Running()
    {
        if (m_done || m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_done = true;
            m_status = status;
        }
        return !m_done;
    }

    void Signal(int signal)
    {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }

    // Waits at most seconds for the end; the outcome, with exited false when it did not end.
    Outcome Finish(double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Running() && Clock::now() < until)
            ReadSome(50);
        while (ReadSome(0))
        {
        }
        Outcome outcome;
        outcome.output = m_output;
        if (m_done)
        {
            outcome.exited = WIFEXITED(m_status);
            outcome.code = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
        }
        return outcome;
    }

private:
    // False at the end of the output or when nothing came within the time.
    bool ReadSome(int milliseconds)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd < 0 || ::poll(&p, 1, milliseconds) <= 0)
            return false;
        std::array<char, 4096> buffer;
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n <= 0)
        {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_output.append(buffer.data(), static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_done = false;
    int m_status = 0;
    std::string m_output;
};

// The headless mode the tests ask for, and no desktop boxes.
const char* const kHeadless = "VESK_HEADLESS=1";

class ShowProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ShowTree::Available())
            GTEST_SKIP() << "the show's data tree is not built";
    }

    // Runs the program until its output holds `until` (when given) or for at most `seconds`,
    // then asks it to quit as `timeout` would.
    static Outcome Run(const ShowTree& tree, double seconds, const std::string& environment = kHeadless,
                       const std::string& until = "")
    {
        Child child(tree, environment);
        // "\x01" never comes: the run goes to its end. After `until` set-up needs a moment to end.
        if (child.WaitFor(until.empty() ? "\x01" : until, seconds) && !until.empty())
            child.WaitFor("\x01", 2.0);
        if (child.Running())
            child.Signal(SIGTERM);
        return child.Finish(60);
    }
};

// A scene file that reads well but holds no model: one empty node.
std::string SceneWithoutModels()
{
    fbx::Scene scene;
    fbx::Node node;
    node.name = "nothing";
    scene.AddNode(node);
    return fbx::FbxWriter().Write(scene);
}

std::string FirstHalf(const std::string& file)
{
    const std::string bytes = ShowTree::Read(file);
    return bytes.substr(0, bytes.size() / 2);
}

// 4 KiB of noise, the same every run. Its third byte is 2, which a TGA reader takes for its
// image type: the reason given must still be about the PNG the name promises.
std::string Noise()
{
    std::string bytes(4096, '\0');
    uint32_t state = 12345;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    bytes[2] = 2;
    return bytes;
}

// The file's text with `line` put in after the first line that holds `after`; `at` receives
// the new line's number.
std::string WithLineAfter(const std::string& file, const std::string& after, const std::string& line, int* at)
{
    std::string text = ShowTree::Read(file);
    const size_t found = text.find(after);
    const size_t end = text.find('\n', found);
    *at = static_cast<int>(std::count(text.begin(), text.begin() + end, '\n')) + 2;
    return text.insert(end + 1, line + "\n");
}

// The file's text with the first `from` replaced by `to`; `at` receives its line's number.
std::string Replaced(const std::string& file, const std::string& from, const std::string& to, int* at)
{
    std::string text = ShowTree::Read(file);
    const size_t found = text.find(from);
    *at = static_cast<int>(std::count(text.begin(), text.begin() + found, '\n')) + 1;
    return text.replace(found, from.size(), to);
}

TEST_F(ShowProcessTest, BrokenDataFilesAreReportedNamingTheFile)
{
    // Longest waits: set-up at 160 x 90 takes seconds (more on a busy machine). A show that plays
    // on is stopped once set-up is over.
    constexpr double kStart = 180, kPlaying = 180;
    const std::string setUpDone = "Loading camera positions from file: ..\\script\\CamIndoor.txt";
    const std::string garbage = "garbage, not what the file should hold\n";
    int skyPixelLine = 0, selfIncludeLine = 0;
    const std::string skyPixel = Replaced("shader/Skybox.fx", "SkyPS())", "SkyPixel())", &skyPixelLine);
    // Right after the line that includes the shared states: the cycle must be reported at its own
    // line, not at that include's.
    const std::string selfInclude = WithLineAfter("shader/PostProcess.fx", "#include \"States.fxh\"",
                                                  "#include \"PostProcess.fx\"", &selfIncludeLine);
    struct Case
    {
        std::string file;
        std::string replacement; // "": the file is missing
        int code;                // 255 set-up failed, 1 fatal error, 143 still playing when stopped
        std::vector<std::string> messages;
        double seconds = kStart;
        std::string environment = kHeadless;
        std::string until = "";               // stopped once the output holds it (with 143: set-up's end)
        std::vector<std::string> absent = {}; // what the output must not hold
    };
    std::vector<Case> cases = {
        // The title cards are read at set-up: one that is missing ends the show there, not when
        // it is due (10 s in).
        {"textures/programmer2.png",
         "",
         1,
         {"Could not open texture file: ../textures/programmer2.png (no such file)"}},
        {"audio/water.wav", "", 255, {"Error loading audio files!", "../audio/water.wav"}},
        {"audio/music_outdoor.mp3", garbage, 255, {"Error loading audio files!", "../audio/music_outdoor.mp3"}},
        {"textures/loading.png", "", 1, {"Could not open texture file: ../textures/loading.png"}},
        {"textures/loading.png", garbage, 1, {"Error creating texture. Path: ../textures/loading.png"}},
        {"textures/FireBase.bmp",
         ShowTree::Read("textures/FireBase.bmp").substr(0, 30),
         1,
         {"Error creating texture. Path: ../textures/FireBase.bmp"}},
        {"textures/waveanim/hm_3.tga", garbage, 143, {"../textures/waveanim/hm_3.tga", "CoreLog stopped"}, kPlaying},
        {"models/island.FBX", "", 255, {"Call to KFbxImporter::Initialize() failed.", "island.FBX"}},
        {"models/island.FBX",
         FirstHalf("models/island.FBX"),
         255,
         {"Call to KFbxImporter::Initialize() failed.", "Error returned: Corrupt file", "island.FBX"}},
        {"models/island.FBX",
         SceneWithoutModels(),
         255,
         {"The island scene has no model to hold the water", "island.FBX"}},
        {"models/island.FBX", ShowTree::Folder, 255, {"Call to KFbxImporter::Initialize() failed.", "island.FBX"}},
        {"models/ghostship.FBX", "", 255, {"Call to KFbxImporter::Initialize() failed.", "ghostship.FBX"}},
        {"models/ghostship.FBX", garbage, 255, {"Call to KFbxImporter::Initialize() failed.", "ghostship.FBX"}},
        // The treasure room is not needed to start: the show plays without it.
        {"models/schatzraum.FBX",
         FirstHalf("models/schatzraum.FBX"),
         143,
         {"Error returned", "schatzraum.FBX"},
         kPlaying},
        {"script/CamOutdoor.txt",
         "0 1,5 2 3 4 5 6 0 1 0\n",
         143,
         {"Error reading camera position file: ..\\script\\CamOutdoor.txt, line 1: \"1,5\" is not a number"},
         kPlaying},
        {"script/CamIndoor.txt",
         ShowTree::Folder,
         143,
         {"Error opening camera position file: ..\\script\\CamIndoor.txt (it is a directory)"},
         kPlaying},
        {"shader/PostProcess.fx", FirstHalf("shader/PostProcess.fx"), 255, {"PostProcess.fx"}},
        {"shader/FireSimulation.fx", FirstHalf("shader/FireSimulation.fx"), 255, {"FireSimulation.fx"}},
        {"volume-models/cthead128x128x128.dat",
         "",
         255,
         {"Cannot open volume file: ../volume-models/cthead128x128x128.dat (no such file)"}},
        {"volume-models/cthead128x128x128.dat",
         FirstHalf("volume-models/cthead128x128x128.dat"),
         255,
         {"Cannot open volume file: ../volume-models/cthead128x128x128.dat"}},
        {"transfer-functions/fire.btf",
         "",
         255,
         {"Cannot load transfer function file: ../transfer-functions/fire.btf"}},
        {"transfer-functions/zuv_cthead_skull.btf",
         garbage,
         255,
         {"Cannot load transfer function file: ../transfer-functions/zuv_cthead_skull.btf"}},
        {"spherecache/fit2/Pillar01.sph",
         garbage,
         143,
         {"Sphere cache file ../spherecache/fit2/Pillar01.sph is damaged"},
         kPlaying},
        // Set-up is cut short by the stop: the log line comes first.
        {"bin/config.txt",
         ShowTree::Folder,
         143,
         {"Cannot read config.txt (it is a directory)"},
         kStart,
         kHeadless,
         "Cannot read config.txt"},
        {"bin/config.txt",
         "20000 20000 0",
         1,
         {"cannot create the window", "client size 20000 x 20000, from config.txt"}},
        // Values that read but cannot be used as they stand: named with the file, and either
        // replaced by what is used instead or refused.
        {"bin/config.txt",
         "abc",
         143,
         {"Cannot use all of config.txt (the width \"abc\" is not a whole number): using full screen at 1280 x 720"},
         kStart,
         kHeadless,
         "Cannot use all of config.txt"},
        {"bin/config.txt",
         "320 1",
         1,
         {"cannot create the window: config.txt asks for a client size of 320 x 1, below the smallest the show "
          "plays at (160 x 90)"}},
        // A byte-order mark before the values is no part of the width: they are used as written.
        {"bin/config.txt",
         "\xEF\xBB\xBF"
         "320 180 0",
         143,
         {setUpDone},
         kStart,
         kHeadless,
         "",
         {"Cannot use all of config.txt"}},
        // A size the memory cannot hold: the device's code alone (8007000e) would not say that the
        // size from config.txt asked too much. The address space is capped for the program alone.
        {"bin/config.txt",
         "16384 16384 0",
         255,
         {"Out of memory for the 16384 x 16384 render targets (client size from config.txt)"},
         kStart,
         std::string(kHeadless) + " sh -c 'ulimit -v 6000000 && exec env \"$@\"' sh"},
        {"script/CamOutdoor.txt",
         "10 1 2 3 4 5 6 0 1 0\n5 1 2 3 4 5 6 0 1 0\n",
         143,
         {"Error reading camera position file: ..\\script\\CamOutdoor.txt, line 2: the time 5 of key 2 is not after "
          "the time of key 1 (10); no camera keys taken from it"},
         kPlaying},
        {"transfer-functions/fire.btf",
         BtfBytes({}, {{100, -5.0f}}),
         143,
         {"Transfer function file ../transfer-functions/fire.btf: alpha key 0 (position 100) holds -5, outside 0..1"},
         kPlaying},
        {"",
         "",
         1,
         {"no display", "VESK_HEADLESS=1"},
         kStart,
         "-u DISPLAY -u WAYLAND_DISPLAY -u VESK_HEADLESS -u SDL_VIDEODRIVER"},
        {"",
         "",
         255,
         {"cannot create the OpenGL context", "the show needs OpenGL 4.5 core"},
         kStart,
         "VESK_HEADLESS=1 MESA_GL_VERSION_OVERRIDE=3.3"},
        // Broken cards, shaders that compile yet lack what is needed, and other failures whose
        // message must say what is wrong with which file.
        {"textures/programmer2.png",
         Noise(),
         1,
         {"Error creating texture. Path: ../textures/programmer2.png (not a PNG file: its signature is wrong)"}},
        {"textures/fin.png",
         FirstHalf("textures/fin.png"),
         1,
         {"Error creating texture. Path: ../textures/fin.png (a PNG file whose data is broken"}},
        // A normal map only adds relief: broken, like missing, it is left out and the show plays.
        {"textures/rock_n.png",
         Noise(),
         143,
         {"Normal map ../textures/rock_n.png cannot be read, drawn without it: Error creating texture. Path: "
          "../textures/rock_n.png (not a PNG file: its signature is wrong)"},
         kPlaying},
        // Damaged data the readers decode past is used as read, as before, and named: a JPEG (read
        // whatever the name says) whose compressed data is garbage, a sound whose header claims
        // 2 GiB and holds 1 KiB.
        {"textures/programmer1.png",
         fixtures::DamagedJpeg(),
         143,
         {"Texture ../textures/programmer1.png is damaged, used as decoded: Corrupt JPEG data: bad Huffman code"},
         kPlaying},
        {"audio/water.wav",
         testsounds::WavClaiming(0x80000000u, 1024),
         143,
         {"Sound ../audio/water.wav is damaged, played as read: its header gives 2147483648 data bytes, the file "
          "holds 1024"},
         kPlaying},
        {"shader/DebugModels.fx",
         "\n",
         255,
         {"D3D Buffer layout creation failed! ../shader/DebugModels.fx has no technique 'RenderDebugSphere' with a "
          "pass (it has no technique at all: is it empty or cut short?)"}},
        {"shader/CandleFlameRenderer.fx",
         "\n",
         255,
         {"Failed compiling the CandleFlameRenderer Shader! ../shader/CandleFlameRenderer.fx has no technique "
          "'Render' with a pass"}},
        {"shader/VolumeRenderer.fx",
         FirstHalf("shader/VolumeRenderer.fx"),
         255,
         {"Failed compiling the VolumeRenderer Shader! ../shader/VolumeRenderer.fx has no technique 'RenderBox' with "
          "a pass (it has no technique at all: is it empty or cut short?)"}},
        {"shader/Shader.fx", "", 255, {"Could not open shader file: ../shader/Shader.fx (no such file)"}},
        {"audio/water.wav",
         ShowTree::Folder,
         255,
         {"Error creating sound: ../audio/water.wav (it is a directory)", "Error loading audio files!"}},
        {"shader/Skybox.fx",
         skyPixel,
         255,
         {"Skybox.fx:" + std::to_string(skyPixelLine) +
          ": error: cannot compile entry point SkyPixel (ps_4_0): there is no function SkyPixel"}},
        {"shader/PostProcess.fx",
         selfInclude,
         255,
         {"PostProcess.fx:" + std::to_string(selfIncludeLine) +
          ": error: #include \"PostProcess.fx\": the file includes itself"}},
    };

    // No kind of file makes a loader wait or read what is no file: a named pipe (whose open
    // would wait for a writer for good), a folder and a link to itself in place of a file of each
    // loader are refused, naming the file and the reason. A sphere cache is then computed anew.
    const struct
    {
        std::string replacement;
        std::string reason;
    } kinds[] = {{ShowTree::Pipe, "it is a named pipe, not a regular file"},
                 {ShowTree::Folder, "it is a directory"},
                 {ShowTree::LinkLoop, "it is a loop of symbolic links"}};
    const struct
    {
        std::string file;
        int code;
        std::string before, after; // the message: before, the reason, after
    } loaders[] = {
        {"models/ghostship.FBX", 255,
         "Error returned: Unable to open file \"../models/ghostship.FBX\". (file ..\\models\\ghostship.FBX: ", ")"},
        {"textures/rock.png", 255, "Texture ../textures/rock.png cannot be read (", ")"},
        {"audio/knock.wav", 255, "Error creating sound: ../audio/knock.wav (", ")"},
        {"shader/Ocean.fx", 255, "Could not open shader file: ../shader/Ocean.fx (", ")"},
        {"script/CamOutdoor.txt", 143, "Error opening camera position file: ..\\script\\CamOutdoor.txt (", ")"},
        {"transfer-functions/fire.btf", 255,
         "Transfer function file ../transfer-functions/fire.btf cannot be opened: ", ""},
        {"volume-models/cthead128x128x128.dat", 255,
         "Cannot open volume file: ../volume-models/cthead128x128x128.dat (", ")"},
        {"spherecache/fit2/Pillar01.sph", 143, "Sphere cache file ../spherecache/fit2/Pillar01.sph cannot be read (",
         "): computing its spheres anew"},
    };
    for (const auto& loader : loaders)
        for (const auto& kind : kinds)
            cases.push_back({loader.file,
                             kind.replacement,
                             loader.code,
                             {loader.before + kind.reason + loader.after},
                             loader.code == 143 ? kPlaying : kStart});

    // Computed sphere sets are kept beside the scenes: one run that completes set-up makes them
    // for every later run, which otherwise would each compute them at once.
    {
        const ShowTree tree("");
        const Outcome primed = Run(tree, kStart, kHeadless, setUpDone);
        ASSERT_NE(primed.output.find(setUpDone), std::string::npos) << primed.output;
    }

    // The runs are independent: several at a time, the longest first, keep the whole table short.
    std::vector<std::unique_ptr<ShowTree>> trees;
    for (const Case& c : cases)
        trees.push_back(std::make_unique<ShowTree>(c.file, c.replacement));
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < cases.size(); i = next++)
            {
                const Case& c = cases[i];
                const std::string until = c.code == 143 && c.until.empty() ? setUpDone : c.until;
                outcomes[i] = Run(*trees[i], c.seconds, c.environment, until);
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        const Outcome& outcome = outcomes[i];
        const std::string what =
            c.file.empty() ? "with " + c.environment : c.file + (c.replacement.empty() ? " missing" : " replaced");
        EXPECT_TRUE(outcome.exited) << what << "\n" << outcome.output;
        EXPECT_EQ(outcome.code, c.code) << what << "\n" << outcome.output;
        // The sound device is closed before the end, in every way the program ends.
        EXPECT_EQ(outcome.output.find("alc_cleanup"), std::string::npos) << what << "\n" << outcome.output;
        for (const std::string& message : c.messages)
            EXPECT_NE(outcome.output.find(message), std::string::npos) << what << ": " << message << "\n"
                                                                       << outcome.output;
        for (const std::string& message : c.absent)
            EXPECT_EQ(outcome.output.find(message), std::string::npos) << what << ": " << message << "\n"
                                                                       << outcome.output;
        if (c.code == 255)
        {
            // The set-up failure's own message carries the reason, which names the file; where no
            // file is at fault, the reason is the case's own words.
            const size_t failed = outcome.output.find("Error: Engine initialization failed!\n\n");
            ASSERT_NE(failed, std::string::npos) << what << "\n" << outcome.output;
            std::vector<std::string> reasons = c.messages;
            if (!c.file.empty())
                reasons = {c.file.substr(c.file.find_last_of('/') + 1)};
            for (const std::string& reason : reasons)
                EXPECT_NE(outcome.output.find(reason, failed), std::string::npos) << what << ": " << reason << "\n"
                                                                                  << outcome.output;
            EXPECT_EQ(outcome.output.find("Loading camera positions"), std::string::npos) << what;
        }
    }
}

TEST_F(ShowProcessTest, PlaysFromAnyFolderWithTheDataBesideTheProgram)
{
    // The program lies in a tree's bin folder and is started through a link from a folder with
    // no show data beside it: it runs in its own folder, the link resolved, and reads the data
    // and config.txt found there. The extra word in config.txt shows which file was read.
    namespace fs = std::filesystem;
    const ShowTree tree("bin/config.txt", "160 90 0 here");
    fs::copy_file(fs::path(VESK_BIN_DIR) / "vesk", tree.Bin() / "vesk");
    const fs::path away = tree.Bin().parent_path() / "away" / "start";
    fs::create_directories(away);
    fs::create_symlink(tree.Bin() / "vesk", away / "vesk");

    const std::string setUpDone = "Loading camera positions from file: ..\\script\\CamIndoor.txt";
    Child child(away.string(), (away / "vesk").string(), kHeadless);
    child.WaitFor(setUpDone, 180);
    if (child.Running())
        child.Signal(SIGTERM);
    const Outcome outcome = child.Finish(60);
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.code, 143) << outcome.output;
    const std::string bin = fs::canonical(tree.Bin()).string();
    const std::string running = "Running in the program's folder " + bin + ": the working folder " +
                                fs::canonical(away).string() + " holds no show data (no ../shader)";
    EXPECT_NE(outcome.output.find(running), std::string::npos) << running << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find("Cannot use all of config.txt (\"here\" after the three values is ignored): using "
                                  "a window at 160 x 90"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find(setUpDone), std::string::npos) << outcome.output;
}

TEST_F(ShowProcessTest, MissingCameraKeyFileKeepsTheShowRunning)
{
    const ShowTree tree("script/CamOutdoor.txt");
    const Outcome outcome = Run(tree, 180, kHeadless, "Loading camera positions from file: ..\\script\\CamIndoor.txt");
    // Still playing when asked to quit, then torn down in order; the stop is the exit code.
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.code, 143) << outcome.output;
    EXPECT_NE(outcome.output.find("Error opening camera position file: ..\\script\\CamOutdoor.txt (no such file)"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("CoreLog stopped"), std::string::npos) << outcome.output;
}

TEST_F(ShowProcessTest, SignalsEndTheProgramPromptlyAtAnyMoment)
{
    struct Case
    {
        const char* name;
        const char* missing;
        const char* environment;
        const char* reached; // output that shows the moment has come
        double settle;       // seconds to wait after it
        int signal;
        const char* after; // output expected by the end, or ""
    };
    const Case cases[] = {
        {"during set-up", "", kHeadless, "CoreLog initiated", 0.5, SIGINT, ""},
        {"while the show plays", "", kHeadless, "Loading camera positions", 2.0, SIGTERM, "CoreLog stopped"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ShowTree tree(c.missing);
        Child child(tree, c.environment);
        ASSERT_TRUE(child.Started()) << child.Finish(0).output;
        ASSERT_TRUE(child.WaitFor(c.reached, 90)) << child.Finish(0).output;
        std::this_thread::sleep_for(std::chrono::duration<double>(c.settle));
        const auto sent = Clock::now();
        child.Signal(c.signal);
        // At once outside the main loop; after the teardown in it, which a busy machine slows: the
        // wait is as long as the bound, so that a slow end fails on the time it took, not on a kill.
        const double bound = c.after[0] == '\0' ? 5.0 : 30.0;
        const Outcome outcome = child.Finish(bound);
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_TRUE(outcome.exited) << outcome.output;
        EXPECT_EQ(outcome.code, 128 + c.signal) << outcome.output;
        EXPECT_LT(seconds, bound);
        EXPECT_NE(outcome.output.find(c.after), std::string::npos) << outcome.output;
    }
}

// The set-up failure's box is up when a signal ends the program. The window system shows the box
// from a process of its own that it forks: that process, and every window of the program, must
// end with the program, promptly. The box, wherever the program's window is, lies wholly on the
// screen.
TEST_F(ShowProcessTest, TheErrorBoxEndsWithTheProgram)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        GTEST_SKIP() << "no display to show the error box on: DISPLAY is not set";
    DisplayWindows screen(display);
    if (!screen.IsOpen())
        GTEST_SKIP() << "the display " << display << " cannot be opened";
    const int width = screen.ScreenWidth(), height = screen.ScreenHeight();
    struct Case
    {
        const char* name;
        std::string config; // bin/config.txt
        int signal;
        bool fillsScreen; // the window is as large as the screen
    };
    const Case cases[] = {
        // A box placed from a small window in the middle of the screen reached past its edge.
        {"a small window", "160 90 0", SIGTERM, false},
        // The window fills the screen, as in full screen.
        {"a window as large as the screen", std::to_string(width) + " " + std::to_string(height) + " 0", SIGINT, true},
    };
    // Boxes are for people: the headless mode and CI are off whatever the caller set, and the box
    // goes to the display watched here.
    const std::string environment =
        "-u VESK_HEADLESS -u CI -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY=" + std::string(display);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set-up stops at the ship's scene and shows the failure's box.
        const ShowTree tree("models/ghostship.FBX", FirstHalf("models/ghostship.FBX"));
        std::ofstream(tree.Bin() / "config.txt") << c.config;
        std::set<unsigned long> earlier;
        for (const DisplayWindows::Found& w : screen.Titled("Error"))
            earlier.insert(w.id);

        Child child(tree, environment);
        ASSERT_TRUE(child.Started()) << child.Finish(0).output;
        DisplayWindows::Found box;
        const auto until = Clock::now() + std::chrono::seconds(180);
        while (box.id == 0 && child.Running() && Clock::now() < until)
        {
            child.WaitFor("\x01", 0.1);
            for (const DisplayWindows::Found& w : screen.Titled("Error"))
                if (w.viewable && earlier.count(w.id) == 0)
                    box = w;
        }
        if (box.id == 0)
        {
            const Outcome outcome = child.Finish(0);
            // The box's text went to standard error: the window system could not show it here.
            if (outcome.output.find("Error: Engine initialization failed!") != std::string::npos)
            {
                GTEST_SKIP() << "no message box can be shown on the display " << display
                             << " (SDL's box needs an iso10646-1 font on the X server, as xfonts-base has)\n"
                             << outcome.output;
            }
            FAIL() << "no error box appeared\n" << outcome.output;
        }
        const std::vector<DisplayWindows::Found> windows = screen.OfProcess(child.Pid());
        ASSERT_FALSE(windows.empty()) << "the program's window is not on the display";
        const DisplayWindows::Found& window = windows.front();
        const std::string where = "box " + std::to_string(box.width) + " x " + std::to_string(box.height) + " at " +
                                  std::to_string(box.x) + ", " + std::to_string(box.y) + " on a screen of " +
                                  std::to_string(width) + " x " + std::to_string(height) + ", the window at " +
                                  std::to_string(window.x) + ", " + std::to_string(window.y);
        EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height) << where;
        // A box shown for a window is kept above it by a window manager: the window that fills
        // the screen keeps its box.
        const bool fills = window.x == 0 && window.y == 0 && window.width == width && window.height == height;
        if (c.fillsScreen && !fills)
        {
            GTEST_SKIP() << "the window does not fill the screen here (panels of a window manager?): " << where;
        }
        if (fills)
        {
            EXPECT_EQ(box.transientFor, window.id) << where;
        }
        std::string processes;
        for (const auto& member : GroupMembers(child.Pid()))
            processes += std::to_string(member.first) + " " + member.second + "\n";

        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto sent = Clock::now();
        child.Signal(c.signal);
        const Outcome outcome = child.Finish(10);
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_TRUE(outcome.exited) << outcome.output;
        EXPECT_EQ(outcome.code, 128 + c.signal) << outcome.output;
        EXPECT_LT(seconds, 5.0);

        // The window server lets go of a window once the last process holding its connection
        // has ended: allow it a moment.
        std::vector<std::pair<pid_t, std::string>> left;
        std::vector<unsigned long> shown;
        const auto settled = Clock::now() + std::chrono::seconds(5);
        do
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            left = GroupMembers(child.Pid());
            shown.clear();
            for (unsigned long id : {box.id, window.id})
                if (screen.Exists(id))
                    shown.push_back(id);
        } while ((!left.empty() || !shown.empty()) && Clock::now() < settled);
        std::string leftText;
        for (const auto& member : left)
            leftText += std::to_string(member.first) + " " + member.second + "\n";
        EXPECT_TRUE(left.empty()) << "processes of the program left after it:\n"
                                  << leftText << "while the box was up:\n"
                                  << processes;
        EXPECT_TRUE(shown.empty()) << shown.size() << " of its windows left on the screen (the box "
                                   << (screen.Exists(box.id) ? "among them" : "gone") << ")";
    }
}
} // namespace
