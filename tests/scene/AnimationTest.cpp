// Key-frame sampling and bone posing, on the CPU: a skinned model without a mesh needs no device.
#include "core/math/CoreMath.h"
#include "scene/SkinnedModel.h"
#include "scene/VertexLayouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Builds an animation at `fps` with one row per listed frame and a column count of 1. Only the
// first key of each row gets its frame number, which is all that Sample reads in these cases.
Animation KeysAt(std::initializer_list<unsigned> frames, unsigned fps)
{
    Animation animation("take", fps, static_cast<unsigned>(frames.size()), 1);
    unsigned row = 0;
    for (unsigned frame : frames)
        animation.Key(row++, 0).Frame = frame;
    return animation;
}

TEST(AnimationTest, SamplingFindsTheRowsAndWrapsAsOftenAsNeeded)
{
    struct Case
    {
        std::initializer_list<unsigned> frames;
        unsigned fps;
        float time, dt;
        unsigned from, to;
        float blend, newTime;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With frames {0, 10, 20} at 10 fps the animation lasts 2 s. Time 0 + 1.5 is frame 15, between
    // rows 1 (frame 10) and 2 (frame 20), so the blend is (15 - 10) / 10 = 0.5. Time 1.9 + 0.2 =
    // 2.1 wraps to 0.1, which is frame 1, blend 0.1. In {0, 0, 10}, time 0.5 is frame 5, so the
    // zero-width span between rows 0 and 1 is passed over.
    const Case cases[] = {
        {{0, 10, 20}, 10, 0.0f, 0.5f, 0, 1, 0.5f, 0.5f},
        {{0, 10, 20}, 10, 0.0f, 1.0f, 1, 2, 0.0f, 1.0f}, // exactly on row 1
        {{0, 10, 20}, 10, 0.0f, 1.5f, 1, 2, 0.5f, 1.5f},
        {{0, 10, 20}, 10, 0.0f, 2.0f, 0, 1, 0.0f, 0.0f}, // the end wraps to the start
        {{0, 10, 20}, 10, 0.0f, 2.3f, 0, 1, 0.3f, 0.3f},
        {{0, 10, 20}, 10, 1.9f, 0.2f, 0, 1, 0.1f, 0.1f},
        {{0, 10, 20}, 10, 0.0f, 4.6f, 0, 1, 0.6f, 0.6f},  // a step twice the length wraps twice
        {{0, 10, 20}, 10, 0.0f, 25.0f, 1, 2, 0.0f, 1.0f}, // and twelve times
        {{5, 10}, 10, 0.0f, 0.2f, 0, 1, 0.0f, 0.2f},      // before the first key: row 0 exactly
        {{0, 0, 10}, 10, 0.0f, 0.5f, 1, 2, 0.5f, 0.5f},   // a repeated frame divides by nothing
        {{7}, 10, 0.0f, 3.0f, 0, 0, 0.0f, 0.0f},          // one key holds
        {{0, 0, 0}, 10, 0.0f, 3.0f, 0, 0, 0.0f, 0.0f},    // every key at one frame holds the first
        {{0, 10, 20}, 0, 0.0f, 3.0f, 0, 0, 0.0f, 0.0f},   // 0 frames per second holds the first
        {{0, 10, 20}, 10, 0.0f, nan, 0, 0, 0.0f, 0.0f},   // a broken step cannot poison the time
    };
    for (const Case& c : cases)
    {
        const Animation animation = KeysAt(c.frames, c.fps);
        // Sample returns the two rows to blend, the blend between them, and the new time, wrapped
        // when it passes the end.
        const AnimationSample s = animation.Sample(c.time, c.dt);
        SCOPED_TRACE(::testing::Message() << "first frame " << *c.frames.begin() << ", " << c.frames.size()
                                          << " keys, fps " << c.fps << ", time " << c.time << " + " << c.dt);
        EXPECT_EQ(s.From, c.from);
        EXPECT_EQ(s.To, c.to);
        EXPECT_NEAR(s.Blend, c.blend, 1e-5f);
        EXPECT_NEAR(s.Time, c.newTime, 1e-5f);
    }
}

class PoseTest : public ::testing::Test
{
protected:
    // Two bones, root with one child; no mesh, no device.
    std::unique_ptr<SkinnedModel> TwoBones(const Matrix& bind)
    {
        // Moving the vector of unique_ptr into the model leaves each Bone where it is on the heap.
        // That keeps the raw FirstChild and root pointers valid after the move.
        std::vector<std::unique_ptr<Bone>> bones;
        for (int i = 0; i < 2; ++i)
        {
            bones.push_back(std::make_unique<Bone>());
            bones.back()->Index = i;
            bones.back()->BindMatrix = bind;
        }
        bones[0]->FirstChild = bones[1].get();
        Bone* root = bones[0].get();
        const float box[6] = {0, 0, 0, 1, 1, 1};
        // Built with empty vertex and index data and null pointers, so no device is needed.
        return std::make_unique<SkinnedModel>("skinned", nullptr, std::vector<uint32_t>(), std::vector<uint8_t>(),
                                              int(sizeof(VertexUntextured)), 0, StaticModel::MaterialList(),
                                              std::vector<int>(), nullptr, box, nullptr, std::move(bones), root, true);
    }

    // The scale is uniform. The rotation is a quaternion stored as (x, y, z, w): (0, h, 0, h) is
    // the 90-degree turn about y used below.
    static void SetKey(AnimationKey& key, int bone, const Vec3& t, float s, const Vec4& q)
    {
        key.BoneIndex = bone;
        key.Translation[0] = t.x;
        key.Translation[1] = t.y;
        key.Translation[2] = t.z;
        key.Scale[0] = key.Scale[1] = key.Scale[2] = s;
        key.Rotation = q;
    }

    static Vec3 Apply(const Matrix& m, const Vec3& p)
    {
        Vec3 out;
        Vec3TransformCoord(&out, &p, &m);
        return out;
    }
};

TEST_F(PoseTest, SkinMatrixIsBindThenScaleRotateTranslate)
{
    Matrix bind = Matrix::Identity();
    // The bind matrix moves by 10 along x in row 3, the translation row of a matrix that
    // multiplies a row vector.
    bind.m[3][0] = 10.0f;
    auto model = TwoBones(bind);
    const float h = std::sqrt(0.5f);
    Animation animation("take", 10, 2, 1);
    SetKey(animation.Key(0, 0), 1, Vec3(1, 2, 3), 2.0f, Vec4(0, h, 0, h)); // 90 degrees about y
    SetKey(animation.Key(1, 0), 1, Vec3(3, 2, 1), 4.0f, Vec4(0, 0, 0, 1));
    animation.Key(1, 0).Frame = 10;

    // Blend 0 takes key row 0 alone: scale 2, 90 degrees about y, translation (1, 2, 3), applied
    // to bone 1.
    model->Pose(animation, 0, 1, 0.0f);
    const Bone& bone = *model->GetBones()[1];
    // (1, 0, 0) + bind (11, 0, 0), scaled (22, 0, 0), turned onto -z, moved by (1, 2, 3).
    const Vec3 p = Apply(bone.SkinMatrix, Vec3(1, 0, 0));
    EXPECT_NEAR(p.x, 1.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, -19.0f, 1e-4f);
    // Bone 0 has no key, so its skin matrix keeps the value it had when the model was built, with
    // zero translation.
    EXPECT_EQ(model->GetBones()[0]->SkinMatrix.m[3][0], 0.0f) << "an unkeyed bone keeps its skin matrix";

    // Halfway: translation and scale interpolate, the rotation is 45 degrees.
    model->Pose(animation, 0, 1, 0.5f);
    // CurrentMatrix leaves out the bind matrix. (1, 0, 0) scaled by the halfway scale 3 gives (3,
    // 0, 0). Turned 45 degrees about y it becomes (3h, 0, -3h), and moved by the halfway
    // translation (2, 2, 2) it matches the expected values.
    const Vec3 q = Apply(bone.CurrentMatrix, Vec3(1, 0, 0));
    EXPECT_NEAR(q.x, 3.0f * h + 2.0f, 1e-4f);
    EXPECT_NEAR(q.y, 2.0f, 1e-4f);
    EXPECT_NEAR(q.z, -3.0f * h + 2.0f, 1e-4f);
}

TEST_F(PoseTest, KeysOfBonesOutsideTheArrayAreSkipped)
{
    auto model = TwoBones(Matrix::Identity());
    Animation animation("take", 10, 1, 3);
    // Bone indices 2 and -1 lie outside the two-bone array and must be skipped without touching
    // any bone. Only the key for bone 0 applies.
    SetKey(animation.Key(0, 0), 2, Vec3(5, 5, 5), 1.0f, Vec4(0, 0, 0, 1));
    SetKey(animation.Key(0, 1), -1, Vec3(5, 5, 5), 1.0f, Vec4(0, 0, 0, 1));
    SetKey(animation.Key(0, 2), 0, Vec3(7, 0, 0), 1.0f, Vec4(0, 0, 0, 1));
    model->AddAnimation(std::make_unique<Animation>(animation));
    // The test expects the first animation added to become the current one, so Update plays it.
    ASSERT_EQ(model->GetCurrentAnimation(), model->GetAnimations()[0].get());
    model->Update(0.1f, 0.1f);
    // Bone 0 takes the x translation of 7 from its key. Bone 1 had only out-of-range keys and
    // stays at 0.
    EXPECT_EQ(model->GetBones()[0]->SkinMatrix.m[3][0], 7.0f);
    EXPECT_EQ(model->GetBones()[1]->SkinMatrix.m[3][0], 0.0f);

    // The animate flag stops the clock.
    model->SetAnimate(false);
    model->Update(0.1f, 0.2f);
    EXPECT_EQ(model->GetAnimationTime(), 0.0f);
}

TEST(VertexLayoutsTest, StridesAndSkinnedElementsFollowTheUnskinnedVertex)
{
    const struct
    {
        VertexLayout layout;
        unsigned stride;
        unsigned elements;
    } cases[] = {
        {VertexLayout::Untextured, 52, 4},      {VertexLayout::Textured, 60, 5},
        {VertexLayout::LightMapped, 68, 6},     {VertexLayout::SkinnedUntextured, 84, 6},
        {VertexLayout::SkinnedTextured, 92, 7}, {VertexLayout::SkinnedLightMapped, 100, 8},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(VertexLayouts::Stride(c.layout), c.stride);
        unsigned count = 0;
        const InputElementDesc* elements = VertexLayouts::Elements(c.layout, &count);
        ASSERT_EQ(count, c.elements) << c.stride;
        if (VertexLayouts::IsSkinned(c.layout))
        {
            EXPECT_STREQ(elements[count - 2].SemanticName, "BLENDINDICES");
            EXPECT_EQ(elements[count - 2].AlignedByteOffset, c.stride - 32);
            EXPECT_EQ(elements[count - 1].AlignedByteOffset, c.stride - 16);
        }
        VertexLayout found;
        // FromStride inverts Stride. It can do so because all six strides differ.
        ASSERT_TRUE(VertexLayouts::FromStride(c.stride, &found));
        EXPECT_EQ(found, c.layout);
    }
    VertexLayout unused;
    // 56 is not the stride of any layout, so it must be refused.
    EXPECT_FALSE(VertexLayouts::FromStride(56, &unused));
}
} // namespace
