// The show's start-up failures, each in a process of its own: a data tree beside the program
// with one file taken away, and the program's messages and exit checked.
#include "tests/demo/ShowTree.h"
#include "tools/fbx/FbxScene.h"
#include "tools/fbx/FbxWriter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace
{
struct Outcome
{
    bool exited = false; // ended by itself rather than by a signal
    int code = -1;
    std::string output;
};

class ShowProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ShowTree::Available())
            GTEST_SKIP() << "the show's data tree is not built";
    }

    // Runs the program from the tree's bin folder for at most `seconds` (then it is asked to
    // quit as a window manager would).
    static Outcome Run(const ShowTree& tree, int seconds)
    {
        const std::string command = "cd '" + tree.Bin().string() +
                                    "' && ALSOFT_DRIVERS=null VESK_HEADLESS=1 timeout -s TERM " +
                                    std::to_string(seconds) + " '" + VESK_BIN_DIR + "/vesk' 2>&1";
        Outcome outcome;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return outcome;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            outcome.output.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        outcome.exited = WIFEXITED(status);
        outcome.code = WEXITSTATUS(status);
        return outcome;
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

TEST_F(ShowProcessTest, MissingFilesEndTheStartWithTheirMessages)
{
    struct Case
    {
        const char* missing;
        std::string replacement;
        int code;
        std::vector<const char*> messages;
    } cases[] = {
        {"audio/water.wav", "", 255, {"Error loading audio files!", "Engine initialization failed!"}},
        {"textures/loading.png", "", 1, {"Could not open texture file: ", "loading.png"}},
        {"models/island.FBX",
         "",
         255,
         {"Call to KFbxImporter::Initialize() failed.", "island.FBX", "Engine initialization failed!"}},
        {"models/ghostship.FBX",
         "",
         255,
         {"Call to KFbxImporter::Initialize() failed.", "ghostship.FBX", "Engine initialization failed!"}},
        {"transfer-functions/fire.btf",
         "",
         255,
         {"Cannot load transfer function file", "Engine initialization failed!"}},
        {"volume-models/cthead128x128x128.dat", "", 255, {"Cannot open volume file", "Engine initialization failed!"}},
        {"models/island.FBX",
         SceneWithoutModels(),
         255,
         {"The island scene has no model to hold the water", "Engine initialization failed!"}},
    };
    for (const Case& c : cases)
    {
        const ShowTree tree(c.missing, c.replacement);
        const Outcome outcome = Run(tree, 60);
        EXPECT_TRUE(outcome.exited) << c.missing << "\n" << outcome.output;
        EXPECT_EQ(outcome.code, c.code) << c.missing << "\n" << outcome.output;
        for (const char* message : c.messages)
            EXPECT_NE(outcome.output.find(message), std::string::npos) << c.missing << ": " << message << "\n"
                                                                        << outcome.output;
        EXPECT_EQ(outcome.output.find("Loading camera positions"), std::string::npos) << c.missing;
    }
}

TEST_F(ShowProcessTest, MissingCameraKeyFileKeepsTheShowRunning)
{
    const ShowTree tree("script/CamOutdoor.txt");
    const Outcome outcome = Run(tree, 8);
    // Still playing when asked to quit, then torn down in order.
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.code, 124) << outcome.output;
    EXPECT_NE(outcome.output.find("Error opening camera position file: ..\\script\\CamOutdoor.txt"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("CoreLog stopped"), std::string::npos) << outcome.output;
}
} // namespace
