// The generated head through its generated transfer function and the skull's cast, seen face on
// over black: the skull shows its form (its brightness varies across it, as a flat pale
// silhouette's does not) and the eye sockets are clearly darker than the forehead above them.
#include "effects/volume/VolumeModel.h"
#include "effects/volume/VolumeRenderer.h"

#include "core/CoreExc.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "tests/effects/volume/VolumeFixture.h"
#include "tools/content/CtHead.h"
#include "tools/content/TransferTables.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float kBox[6] = {0, 0, 0, 256, 256, 256};
// The face on the frame: the volume's x across, its z down (the crown lies in the low slices),
// its x from 38 to 218 and z from 52 to 187 in world units (the volume spans 0 … 256).
constexpr float kLeft = 38.0f, kRight = 218.0f, kTop = 52.0f, kBottom = 187.0f;

class SkullLookTest : public VolumeFixture
{
protected:
    void SetUp() override
    {
        VolumeFixture::SetUp();
        m_renderer = VolumeRenderer::Create(TheCore());
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vesk-skull-look-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(CtHead::Write(dir.string()));
        ASSERT_TRUE(TransferTables::WriteSkull(dir.string()));
        // A load that fails (by its exception or by handing back nothing) fails the test with
        // the reason instead of ending the run; the written files go either way.
        std::string failure = "no model was returned";
        try
        {
            m_skull.reset(VolumeModel::Load((dir / "cthead128x128x128.dat").string(),
                                            (dir / "zuv_cthead_skull.btf").string(), TheCore(), m_renderer, kBox));
        }
        catch (const CoreExc& e)
        {
            failure = e.what();
        }
        std::filesystem::remove_all(dir);
        ASSERT_NE(m_skull, nullptr) << "the skull did not load: " << failure;
        m_skull->SetLocalMatrix(Matrix::Identity());
    }
    void TearDown() override
    {
        m_skull.reset();
        if (m_renderer)
            m_renderer->Destroy();
        VolumeFixture::TearDown();
    }

    // The cast over black, looking along the volume's +y at the face (which looks towards low y).
    std::vector<float> CastFaceOn()
    {
        CoreCamera camera;
        camera.LookAt(Vec3(128, -400, 128), Vec3(128, 0, 128), Vec3(0, 0, -1));
        MatrixOrthoOffCenter(&camera.Projection, kLeft - 128, kRight - 128, 128 - kBottom, 128 - kTop, 1.0f, 1000.0f);
        PushFrame(kBlack, 1.0f);
        Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, camera.Eye);
        m_skull->Render(nullptr, 0, 0, nullptr, RenderPass::Main, nullptr);
        return ReadFrame();
    }

    float Brightness(const std::vector<float>& frame, uint32_t x, uint32_t y) const
    {
        const float* p = Pixel(frame, x, y);
        return (p[0] + p[1] + p[2]) / 3.0f;
    }

    // The mean brightness over the 3 × 3 pixels around a point of the volume given in voxels.
    float BrightnessAt(const std::vector<float>& frame, float voxelX, float voxelZ) const
    {
        const float x = ((voxelX + 0.5f) * 2.0f - kLeft) / (kRight - kLeft) * m_frameWidth;
        const float y = ((voxelZ + 0.5f) * 2.0f - kTop) / (kBottom - kTop) * m_frameHeight;
        float sum = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += Brightness(frame, uint32_t(x + dx), uint32_t(y + dy));
        return sum / 9.0f;
    }

    VolumeRenderer* m_renderer = nullptr;
    std::unique_ptr<VolumeModel> m_skull;
};

TEST_F(SkullLookTest, TheFaceShowsItsFormAndDarkEyeSockets)
{
    ASSERT_NE(m_skull, nullptr);
    const std::vector<float> frame = CastFaceOn();

    // Over the pixels the skull covers, the brightness spreads widely about its mean (a flat
    // pale skull: a deviation of about 0.07 of the mean).
    double sum = 0.0, squares = 0.0;
    int covered = 0;
    for (uint32_t y = 0; y < m_frameHeight; ++y)
        for (uint32_t x = 0; x < m_frameWidth; ++x)
        {
            const float b = Brightness(frame, x, y);
            if (Pixel(frame, x, y)[3] < 0.5f)
                continue;
            sum += b;
            squares += double(b) * b;
            ++covered;
        }
    ASSERT_GT(covered, int(m_frameWidth * m_frameHeight) / 4) << "the skull fills much of the frame";
    const double mean = sum / covered;
    const double deviation = std::sqrt(std::max(0.0, squares / covered - mean * mean));
    EXPECT_GT(deviation / mean, 0.25) << "mean " << mean << ", deviation " << deviation;

    // The sockets (centred at voxels x 49 and 79, z 66) against the forehead (x 64, z 44); in a
    // flat pale skull they differ by a seventh.
    const float forehead = BrightnessAt(frame, 64.0f, 44.0f);
    for (float socketX : {49.0f, 79.0f})
        EXPECT_LT(BrightnessAt(frame, socketX, 66.0f), 0.5f * forehead) << "socket at x " << socketX;
}
} // namespace
