// The owning reference with a counting stand-in for a GPU object: each reference it takes is
// given back exactly once, whether it is dropped by scope, reset, assignment or an out-parameter.
#include "platform/gpu/Ref.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// Counts its references; the last Release marks it destroyed (the object stays readable).
struct Counted
{
    void AddRef() { ++refs; }
    void Release()
    {
        ASSERT_GT(refs, 0) << "released more often than referenced";
        if (--refs == 0)
            ++destroyed;
    }
    int refs = 1;
    int destroyed = 0;
};

using Ref = gpu::Ref<Counted>;

// Stands in for a creating call: writes a new object with one reference to the out-parameter.
void Create(Counted* made, Counted** out)
{
    *out = made;
}

TEST(RefTest, EachWayOfLettingGoReleasesOnce)
{
    struct Case
    {
        const char* name;
        void (*drop)(Ref& ref);
    };
    const Case cases[] = {
        {"scope end",
         [](Ref& ref) {
             Ref gone = std::move(ref);
         }},
        {"reset",
         [](Ref& ref) {
             ref.Reset();
         }},
        {"null assignment",
         [](Ref& ref) {
             ref = nullptr;
         }},
        {"assignment over",
         [](Ref& ref) {
             ref = Ref();
         }},
        {"put",
         [](Ref& ref) {
             ref.Put();
         }},
        {"move into a vector that grows",
         [](Ref& ref) {
             std::vector<Ref> refs;
             refs.push_back(std::move(ref));
             for (int i = 0; i < 40; ++i)
                 refs.emplace_back();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Counted object;
        {
            Ref ref(&object);
            c.drop(ref);
            EXPECT_EQ(ref.Get(), nullptr);
            EXPECT_EQ(object.destroyed, 1);
        }
        EXPECT_EQ(object.refs, 0);
        EXPECT_EQ(object.destroyed, 1);
    }
}

TEST(RefTest, CopiesAndSharesTakeTheirOwnReference)
{
    Counted object;
    {
        Ref first(&object);
        Ref copy = first;
        Ref shared = Ref::Share(&object);
        EXPECT_EQ(object.refs, 3);
        copy = first; // assigning the same object keeps the count
        first = first;
        EXPECT_EQ(object.refs, 3);
        EXPECT_EQ(copy.Get(), &object);
        first.Reset();
        EXPECT_EQ(object.refs, 2);
    }
    EXPECT_EQ(object.refs, 0);
    EXPECT_EQ(object.destroyed, 1);
    EXPECT_EQ(Ref::Share(nullptr).Get(), nullptr);
}

TEST(RefTest, PutReleasesTheOldObjectAndTakesTheNewOne)
{
    Counted old, made;
    {
        Ref ref(&old);
        Create(&made, ref.Put());
        EXPECT_EQ(old.destroyed, 1);
        EXPECT_EQ(ref.Get(), &made);
        Counted* raw = ref; // converts where a call takes the raw pointer
        EXPECT_EQ(raw, &made);
        EXPECT_EQ(*&ref, &made); // its address reads as a list of one
    }
    EXPECT_EQ(made.destroyed, 1);
    EXPECT_EQ(old.refs, 0);
}

TEST(RefTest, DetachHandsTheReferenceOn)
{
    Counted object;
    Counted* raw = nullptr;
    {
        Ref ref(&object);
        raw = ref.Detach();
        EXPECT_EQ(ref.Get(), nullptr);
    }
    EXPECT_EQ(object.refs, 1);
    raw->Release();
    EXPECT_EQ(object.destroyed, 1);
}
} // namespace
