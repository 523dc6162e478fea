// OwnedViewPair on llvmpipe: the pair reads the views it holds, one reference each, and those
// references move on with the owner and go when it is assigned over or destroyed.
#include "tests/core/effect/EffectFixture.h"

#include "fullscreen/OwnedViewPair.h"

#include <utility>

namespace
{
class OwnedViewPairTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        MakeTarget(&m_first, 4, 4);
        MakeTarget(&m_second, 4, 4);
    }

    // An owner holding a reference of its own to each view of a target (the target keeps its).
    static OwnedViewPair Own(const Target& target)
    {
        return OwnedViewPair(gpu::Ref<gpu::ShaderResourceView>::Share(target.srv),
                             gpu::Ref<gpu::RenderTargetView>::Share(target.rtv));
    }

    // The references on the target's two views: 1 is the target's own.
    static std::pair<uint32_t, uint32_t> Counts(const Target& target)
    {
        return {target.srv->RefCount(), target.rtv->RefCount()};
    }

    static void ExpectReads(const OwnedViewPair& owner, const Target& target)
    {
        EXPECT_EQ(owner.Pair()->m_shaderResourceView, target.srv);
        EXPECT_EQ(owner.Pair()->m_renderTargetView, target.rtv);
    }

    static void ExpectEmpty(const OwnedViewPair& owner)
    {
        EXPECT_EQ(owner.Pair()->m_shaderResourceView, nullptr);
        EXPECT_EQ(owner.Pair()->m_renderTargetView, nullptr);
    }

    Target m_first, m_second;
};

TEST_F(OwnedViewPairTest, HoldsOneReferenceToEachViewUntilItGoes)
{
    const std::pair<uint32_t, uint32_t> one{1, 1}, two{2, 2};
    {
        const OwnedViewPair owner = Own(m_first);
        ExpectReads(owner, m_first);
        EXPECT_EQ(Counts(m_first), two);
    }
    EXPECT_EQ(Counts(m_first), one);

    // A pair that is only written: the missing view stays null.
    {
        const OwnedViewPair written(nullptr, gpu::Ref<gpu::RenderTargetView>::Share(m_first.rtv));
        EXPECT_EQ(written.Pair()->m_shaderResourceView, nullptr);
        EXPECT_EQ(written.Pair()->m_renderTargetView, m_first.rtv);
        EXPECT_EQ(Counts(m_first), std::make_pair(1u, 2u));
    }
    EXPECT_EQ(Counts(m_first), one);
    ExpectEmpty(OwnedViewPair());
}

TEST_F(OwnedViewPairTest, MovesHandTheViewsOnAndAssigningOverReleasesTheOldOnes)
{
    const std::pair<uint32_t, uint32_t> one{1, 1}, two{2, 2};
    OwnedViewPair source = Own(m_first);
    OwnedViewPair moved(std::move(source));
    ExpectReads(moved, m_first);
    ExpectEmpty(source);
    EXPECT_EQ(Counts(m_first), two);

    OwnedViewPair other = Own(m_second);
    moved = std::move(other);
    ExpectReads(moved, m_second);
    ExpectEmpty(other);
    EXPECT_EQ(Counts(m_first), one);
    EXPECT_EQ(Counts(m_second), two);

    // Onto itself it keeps what it holds.
    OwnedViewPair& same = moved;
    moved = std::move(same);
    ExpectReads(moved, m_second);
    EXPECT_EQ(Counts(m_second), two);

    // Over an empty owner: nothing to release, the views move in.
    source = std::move(moved);
    ExpectReads(source, m_second);
    ExpectEmpty(moved);
    EXPECT_EQ(Counts(m_second), two);
    source = OwnedViewPair();
    ExpectEmpty(source);
    EXPECT_EQ(Counts(m_second), one);
}
} // namespace
