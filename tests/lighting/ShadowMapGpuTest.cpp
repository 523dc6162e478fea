// Shadow maps on llvmpipe: a frame of splits clears each slice to "no occluder", keeps what a
// caster draws, blurs it across the caster's edge, generates the mips of the visible slices
// only and leaves the viewport as it found it; a second frame starts again at split 0.
#include "tests/core/effect/EffectFixture.h"

#include "core/CoreExc.h"
#include "core/math/CoreCamera.h"
#include "fullscreen/SlidingBoxBlur.h"
#include "lighting/ShadowMap.h"
#include "lighting/ShadowSplits.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// Draws the left half of the target with the moments of one occluder.
const char* const kCasterFx = R"(
float4 VS(uint id : SV_VertexID) : SV_Position
{
    const float2 corners[6] = { float2(-1, 1), float2(0, 1), float2(-1, -1), float2(-1, -1), float2(0, 1), float2(0, -1) };
    return float4(corners[id], 0.5, 1);
}
float4 PS() : SV_Target { return float4(0.25, 0.0625, 0, 0); }
// A small square of another occluder, where Offset puts it.
float2 Offset;
float4 VSSquare(uint id : SV_VertexID) : SV_Position
{
    const float2 corners[6] = { float2(0, 0.1), float2(0.1, 0.1), float2(0, 0), float2(0, 0), float2(0.1, 0.1), float2(0.1, 0) };
    return float4(corners[id] + Offset, 0.25, 1);
}
float4 PSSquare() : SV_Target { return float4(0.125, 0.015625, 0, 0); }
RasterizerState NoCull { CullMode = NONE; };
technique10 Square
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VSSquare()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PSSquare()));
        SetRasterizerState(NoCull);
    }
}
technique10 Cast
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PS()));
        SetRasterizerState(NoCull);
    }
}
)";

class ShadowMapGpuTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        for (const char* file : {"PostProcess.fx", "States.fxh"})
            std::filesystem::copy_file(std::string(VESK_SOURCE_DIR "/shader/") + file, s_folder / file,
                                       std::filesystem::copy_options::overwrite_existing);
        WriteShader("Caster.fx", kCasterFx);
        m_view.SetPerspective(1.0f, 1.0f, 1.0f, 100.0f);
        m_view.LookAt(Vec3(0, 5, 0), Vec3(0, 4, 20), Vec3(0, 1, 0));
        m_light.SetPerspective(1.2f, 1.0f, 10.0f, 400.0f);
        m_light.LookAt(Vec3(0, 200, 0), Vec3(0, 0, 40), Vec3(0, 1, 0));
    }

    // One frame: the caster draws into the splits listed, and where given the square into
    // every split at that offset.
    void Frame(ShadowMap& map, std::initializer_list<int> casterSplits, const float* square = nullptr)
    {
        Effect* caster = Effect::Get("Caster.fx");
        ASSERT_NE(caster, nullptr) << m_log;
        map.Update(&m_view, &m_light);
        for (int split = 0;; ++split)
        {
            map.BeginSplit();
            uint32_t count = 1;
            gpu::Viewport vp{};
            Device()->RSGetViewports(&count, &vp);
            EXPECT_EQ(vp.width, static_cast<float>(map.GetSize()));
            for (int s : casterSplits)
                if (s == split)
                {
                    Device()->IASetInputLayout(nullptr);
                    Device()->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
                    caster->m_effect->GetTechniqueByName("Cast")->m_passes[0]->m_pass->Apply(0);
                    Device()->Draw(6, 0);
                }
            if (square)
            {
                caster->m_effect->GetVariableByName<CoreEffectVectorVariable>("Offset")->m_vector->SetFloatVector(
                    square);
                Device()->IASetInputLayout(nullptr);
                Device()->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
                caster->m_effect->GetTechniqueByName("Square")->m_passes[0]->m_pass->Apply(0);
                Device()->Draw(6, 0);
            }
            const bool more = map.EndSplit();
            ASSERT_EQ(more, split + 1 < map.GetSplitCount());
            if (!more)
                break;
        }
        Effect::Release(caster);
    }

    // Channel 0 of texel (x, y) at a mip level of a slice.
    static float Moment(const ShadowMap& map, int slice, uint32_t mip, int x, int y)
    {
        const std::vector<float> texels = Read<float>(map.GetTextureArray(), mip + slice * map.GetMipLevels());
        const int width = map.GetSize() >> mip;
        return texels[(y * width + x) * 2];
    }

    CoreCamera m_view, m_light;
};

TEST_F(ShadowMapGpuTest, SplitsAreClearedDrawnBlurredAndMipped)
{
    ShadowMap map(Core::Instance, 64, 2);
    EXPECT_EQ(map.GetMipLevels(), 7u);
    gpu::ShaderResourceViewDesc arrayDesc;
    map.GetArrayView()->GetDesc(&arrayDesc);
    EXPECT_EQ(arrayDesc.arraySize, 2u) << "the scratch slice must stay out of the effects' view";

    const gpu::Viewport before{3, 4, 40, 30, 0, 1};
    Device()->RSSetViewports(1, &before);
    Frame(map, {1});
    uint32_t count = 1;
    gpu::Viewport after{};
    Device()->RSGetViewports(&count, &after);
    EXPECT_EQ(after.topLeftX, before.topLeftX);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);

    // Split 0 saw no caster: the clear value everywhere, in the top mip and the smallest.
    EXPECT_EQ(Moment(map, 0, 0, 10, 10), 0.5f);
    EXPECT_EQ(Moment(map, 0, 0, 60, 50), 0.5f);
    EXPECT_EQ(Moment(map, 0, 6, 0, 0), 0.5f);
    // Split 1: the occluder's moments on the left, the clear value on the right, a ramp
    // between as wide as the split's box.
    const int box = std::min(ShadowSplits::BlurBox(5.0f * map.GetCropScales()[1].first), ShadowSplits::MaxBlurWidth);
    ASSERT_LT(box, 28) << "the cameras should leave untouched texels on both sides";
    for (int y : {0, 31, 63})
    {
        EXPECT_EQ(Moment(map, 1, 0, 1, y), 0.25f) << y;
        EXPECT_EQ(Moment(map, 1, 0, 62, y), 0.5f) << y;
        const float edge = Moment(map, 1, 0, 32, y);
        EXPECT_GT(edge, 0.25f);
        EXPECT_LT(edge, 0.5f);
    }
    EXPECT_NEAR(Moment(map, 1, 6, 0, 0), 0.375f, 1e-3f) << "the smallest mip averages the slice";

    // The next frame starts at split 0 again; with no caster split 1 is empty once more.
    Frame(map, {});
    EXPECT_EQ(Moment(map, 1, 0, 1, 31), 0.5f);
    EXPECT_EQ(Moment(map, 1, 6, 0, 0), 0.5f);
}

// A square moving under a still light: each frame the map makes again only the part of its
// slices and mips the square's old and new places reach, yet every texel of every level is
// what a map drawing that frame alone holds. A texel set by hand far from the square outlives
// the frames that move it, so the rest was not made again; when nothing moves, nothing is. (Mip
// levels the device makes whole may carry the hand-set texel on: the few texels over it are
// not compared.)
TEST_F(ShadowMapGpuTest, MovedCastersRemakeOnlyThePartTheyReach)
{
    const int size = 256;
    ShadowMap moving(Core::Instance, size, 2);
    const float first[2] = {-0.5f, 0.2f}, second[2] = {-0.45f, 0.25f}, third[2] = {0.3f, -0.6f};
    Frame(moving, {1}, first);
    // Texel (250, 250) of split 0: nowhere near the square's places.
    const uint32_t levels = moving.GetMipLevels();
    const float sentinel[2] = {7.0f, 49.0f};
    const gpu::Box texel{250, 250, 0, 251, 251, 1};
    Device()->UpdateSubresource(moving.GetTextureArray(), 0, &texel, sentinel, 8, 0);
    for (const float* offset : {second, second, third})
    {
        Frame(moving, {1}, offset);
        ShadowMap whole(Core::Instance, size, 2);
        Frame(whole, {1}, offset);
        for (uint32_t slice = 0; slice < 2; ++slice)
            for (uint32_t level = 0; level < levels; ++level)
            {
                SCOPED_TRACE(testing::Message() << "square at " << offset[0] << ", " << offset[1] << "; slice " << slice
                                                << ", level " << level);
                const uint32_t sub = level + slice * levels;
                std::vector<float> got = Read<float>(moving.GetTextureArray(), sub);
                const std::vector<float> want = Read<float>(whole.GetTextureArray(), sub);
                ASSERT_EQ(got.size(), want.size());
                const int width = size >> level, over = 250 >> level;
                if (sub == 0)
                {
                    const size_t at = (250 * size + 250) * 2;
                    EXPECT_EQ(got[at], sentinel[0]);
                    EXPECT_EQ(got[at + 1], sentinel[1]);
                }
                if (slice == 0)
                    for (int y = std::max(0, over - 1); y <= std::min(width - 1, over + 1); ++y)
                        for (int x = std::max(0, over - 1); x <= std::min(width - 1, over + 1); ++x)
                            for (int c = 0; c < 2; ++c)
                                got[(y * width + x) * 2 + c] = want[(y * width + x) * 2 + c];
                EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
            }
    }
}

TEST_F(ShadowMapGpuTest, RefusesSplitCountsOutsideOneToFour)
{
    for (int splits : {0, 5, -1})
        EXPECT_THROW(ShadowMap(Core::Instance, 64, splits), CoreInvalidParameter) << splits;
    ShadowMap four(Core::Instance, 32, 4);
    EXPECT_EQ(four.GetSplitCount(), 4);
}

// A map whose making fails at any creation leaves nothing behind: a failure of its own throws,
// one in the sliding blur's scratch (its last creations) leaves the map to the two-pass blur.
TEST_F(ShadowMapGpuTest, ACreationFailingAtAnyStepLeavesNothingBehind)
{
    // The effect stays registered, so the maps below make only their own objects.
    Effect* post = Effect::Get("PostProcess.fx");
    ASSERT_NE(post, nullptr) << m_log;
    {
        ShadowMap warm(Core::Instance, 64, 3);
    }
    const uint32_t liveObjects = Device()->LiveObjectCount();
    int creations = 0;
    gpu::Device::SetFailureHook([&](const char*) { return ++creations, false; });
    {
        ShadowMap counted(Core::Instance, 64, 3);
    }
    gpu::Device::SetFailureHook(nullptr);
    EXPECT_EQ(Device()->LiveObjectCount(), liveObjects);
    // Two scratch arrays, each a texture, a view and a target per slice.
    const int blurCreations = 2 * (2 + SlidingBoxBlur::Targets);
    ASSERT_GT(creations, blurCreations);

    for (int failing = 1; failing <= creations; ++failing)
    {
        int seen = 0;
        std::string failed;
        gpu::Device::SetFailureHook([&](const char* call) {
            if (++seen != failing)
                return false;
            failed = call;
            return true;
        });
        bool threw = false;
        try
        {
            ShadowMap map(Core::Instance, 64, 3);
        }
        catch (const CoreDirectXExc&)
        {
            threw = true;
        }
        gpu::Device::SetFailureHook(nullptr);
        SCOPED_TRACE(testing::Message() << "creation " << failing << " (" << failed << ") fails");
        EXPECT_EQ(threw, failing <= creations - blurCreations);
        EXPECT_EQ(Device()->LiveObjectCount(), liveObjects);
    }
    Effect::Release(post);
}
} // namespace
