// Construction failures of both simulations: a missing effect name stops construction with the
// message naming it, and a device failure at any object of the grid reports that object's
// message and leaves nothing behind.
#include "SimulationFixture.h"

#include "core/CoreExc.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "tests/core/files/ImageFixtures.h"

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

namespace
{
using namespace simtest;

// Returns the whole file as raw bytes, so the regular expressions below see it unchanged.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SimulationFailureTest : public SimulationFixture
{
protected:
    // A 4 x 4 white FireBase.bmp, written into the texture folder before any model is built.
    void SetUp() override
    {
        SimulationFixture::SetUp();
        fixtures::BmpSpec spec;
        spec.width = 4;
        spec.height = 4;
        spec.pixels.assign(4 * 4 * 3, 255);
        std::ofstream(s_folder / "FireBase.bmp", std::ios::binary) << fixtures::MakeBmp(spec);
    }
    // Removes the hook and restores the real shader folder, so later tests neither fail device
    // calls nor compile the edited copies left in the temporary folder.
    void TearDown() override
    {
        gpu::Device::SetFailureHook(nullptr);
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        SimulationFixture::TearDown();
    }

    // Builds the fire (water: false) and returns the message it throws, "" when it builds.
    static std::string Build(bool fire)
    {
        const float box[6] = {0, 0, 0, 10, 10, 10};
        try
        {
            // Each model is a temporary, built and destroyed at once; reaching the final return
            // means construction threw nothing.
            if (fire)
                FireSimulationModel("fire", TheCore(), nullptr, 64, 64, 64, box, nullptr);
            else
                FluidSimulationModel("water", TheCore(), nullptr, 64, 64, 64, box, nullptr);
        }
        catch (const CoreExc& e)
        {
            return e.what();
        }
        return "";
    }
};

TEST_F(SimulationFailureTest, AMissingNameStopsConstructionNamingIt)
{
    struct Case
    {
        bool fire;
        const char* pattern; // renamed away in a copy of the effect file
        const char* replacement;
        const char* message;
    };
    const Case cases[] = {
        {true, R"(\bSphere\b)", "Ball", "Could't find variable 'Sphere'"},
        {true, R"(\bTextureTempScalar1\b)", "Unused", "Could't find variable 'TextureTempScalar1'"},
        {true, R"(SLICE_TECHNIQUE\(FillSphereVelocity\b)", "SLICE_TECHNIQUE(Other",
         "Could't find technique 'FillSphereVelocity'"},
        {false, R"(\bBoxMax\b)", "PoolTop", "Could't find variable 'BoxMax'"},
        {false, R"(SLICE_TECHNIQUE\(Project\b)", "SLICE_TECHNIQUE(Other", "Could't find technique 'Project'"},
    };
    const std::string source = VESK_SOURCE_DIR "/shader/";
    // The two include files are copied unchanged, so each edited effect compiles from the
    // temporary folder against the same includes.
    for (const char* include : {"States.fxh", "SimulationGrid.fxh"})
        std::ofstream(s_folder / include, std::ios::binary) << ReadText(source + include);
    Effect::ShaderFolder = s_folder.string() + "/";
    for (const Case& c : cases)
    {
        const char* file = c.fire ? "FireSimulation.fx" : "FluidSimulation.fx";
        // Replaces every match, so each case removes all uses of the one name and leaves the file
        // otherwise intact.
        const std::string text = std::regex_replace(ReadText(source + file), std::regex(c.pattern), c.replacement);
        std::ofstream(s_folder / file, std::ios::binary) << text;
        EXPECT_EQ(Build(c.fire), std::string(c.message) + " in " + Effect::PathOf(file) +
                                     " (the file compiled without it: is it cut short or edited?)");
        // A failed construction must leave no effect registered.
        EXPECT_TRUE(Effect::Registry.empty()) << c.message;
    }
}

TEST_F(SimulationFailureTest, ADeviceFailureReportsItsObjectAndLeavesNothingBehind)
{
    struct Case
    {
        const char* call;
        int occurrence; // counted from the grid's first object
        const char* message;
        const char* log;
    };
    // The occurrence counts only calls of that name: CreateTexture3D 9 fails the ninth 3D texture.
    // An empty message means construction still succeeds, and only the log shows the failure.
    const Case cases[] = {
        {"CreateBuffer", 1, "Couldn't create VertexBuffer for quads.", ""},
        {"CreateBuffer", 2, "Couldn't create IndexBuffer for quads.", ""},
        {"CreateTexture3D", 1, "Error creating 3D texture", ""},
        {"CreateTexture3D", 9, "Error creating 3D texture", ""},
        {"CreateRenderTargetView", 4, "Error creating RenderTargetView 3D texture",
         "Could not create RenderTargetView, HRESULT ="},
        {"CreateShaderResourceView", 6, "Error creating ShaderResourceView 3D texture",
         "Could not create Shader Resource View, HRESULT ="},
        {"CreateInputLayout", 1, "", "Error creating the InputLayout, HRESULT ="},
    };
    for (bool fire : {true, false})
    {
        // Held here, so that the constructor's own look-up makes no device object.
        Effect* effect = Effect::Get(fire ? "FireSimulation.fx" : "FluidSimulation.fx");
        ASSERT_NE(effect, nullptr);
        // The baseline is taken after the effect is held, so each case must return to exactly this
        // count.
        const uint32_t live = Device()->LiveObjectCount();
        for (const Case& c : cases)
        {
            // Cleared per case, so the search below sees only this case's log.
            m_log.clear();
            int seen = 0;
            const std::string call = c.call;
            // The hook fails a call only when its name matches and the count of matching calls
            // reaches the case's occurrence.
            gpu::Device::SetFailureHook([&](const char* name) { return name == call && ++seen == c.occurrence; });
            EXPECT_EQ(Build(fire), c.message) << c.call << " " << c.occurrence;
            // Removed before the checks, so no later device call fails.
            gpu::Device::SetFailureHook(nullptr);
            EXPECT_NE(m_log.find(c.log), std::string::npos) << m_log;
            EXPECT_EQ(Device()->LiveObjectCount(), live) << c.call << " " << c.occurrence;
        }
        Effect::Release(effect);
    }
}
} // namespace
