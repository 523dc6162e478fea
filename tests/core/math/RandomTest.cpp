#include "core/math/Random.h"

#include <gtest/gtest.h>

namespace
{
TEST(RandomTest, KnownSequencesAndReseeding)
{
    // The process starts in the state of seed 1; these are that sequence's first values.
    const int seedOne[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int expected : seedOne)
        EXPECT_EQ(Random::Next(), expected);

    // The fire's seed.
    Random::Seed(15651);
    EXPECT_EQ(Random::Next(), 18380);
    EXPECT_EQ(Random::Next(), 115);
    EXPECT_EQ(Random::Next(), 4041);

    Random::Seed(15651);
    int first[64];
    for (int& value : first)
    {
        value = Random::Next();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, Random::Max);
    }
    Random::Seed(15651);
    for (int expected : first)
        EXPECT_EQ(Random::Next(), expected);

    Random::Seed(1);
    EXPECT_EQ(Random::Next(), 41);
}
} // namespace
