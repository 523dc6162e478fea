// The typed setters' conversions between float and integer values: a float variable keeps the
// float exactly (NaN and infinities included); an integer variable truncates toward zero, takes
// NaN as 0 and saturates values beyond its range; a bool variable stores whether it is nonzero.
#include "platform/gpu/fx/EffectVariable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace gpu::fx;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kValues[] = {NAN, kInf, -kInf, 3e9f, -3e9f, 2147483648.0f, -2147483648.0f, 2.9f, -2.9f, 0.5f, 7e9f};
constexpr uint32_t kCount = sizeof(kValues) / sizeof(kValues[0]);

// A scalar array of kCount elements, 16 bytes apart as HLSL packs arrays, at the block's start.
VariableDesc ArrayOf(VarType type)
{
    VariableDesc desc;
    desc.name = "Values";
    desc.varClass = VarClass::Scalar;
    desc.type = type;
    desc.elements = kCount;
    desc.offset = 0;
    desc.arrayStride = 16;
    desc.size = 16 * (kCount - 1) + 4;
    return desc;
}

std::vector<uint32_t> StoredWords(const UniformBlock& block)
{
    std::vector<uint32_t> words(kCount);
    for (uint32_t e = 0; e < kCount; ++e)
        std::memcpy(&words[e], &block.bytes[e * 16], 4);
    return words;
}

TEST(EffectVariable, FloatsReachIntegerVariablesWithADefinedClamp)
{
    constexpr uint32_t kMax = 0x7fffffffu, kMin = 0x80000000u, kUMax = 0xffffffffu;
    struct Case
    {
        VarType type;
        std::vector<uint32_t> stored; // the 32-bit words the block holds, per value
    } cases[] = {
        {VarType::Int, {0, kMax, kMin, kMax, kMin, kMax, kMin, 2, uint32_t(-2), 0, kMax}},
        {VarType::UInt, {0, kUMax, 0, 3000000000u, 0, 2147483648u, 0, 2, 0, 0, kUMax}},
        {VarType::Bool, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        UniformBlock block;
        block.bytes.assign(16 * kCount, '\xAB');
        EffectVariable variable(ArrayOf(c.type), &block);
        ASSERT_EQ(variable.SetFloatArray(kValues, 0, kCount), gpu::kOk);
        EXPECT_EQ(StoredWords(block), c.stored);
    }
}

TEST(EffectVariable, FloatVariablesKeepEveryFloatAndReadBackAsClampedInts)
{
    UniformBlock block;
    block.bytes.assign(16 * kCount, '\0');
    EffectVariable variable(ArrayOf(VarType::Float), &block);
    ASSERT_EQ(variable.SetFloatArray(kValues, 0, kCount), gpu::kOk);
    std::vector<float> back(kCount);
    ASSERT_EQ(variable.GetFloatArray(back.data(), 0, kCount), gpu::kOk);
    for (uint32_t e = 0; e < kCount; ++e)
        EXPECT_EQ(std::memcmp(&back[e], &kValues[e], 4), 0) << e;

    // One element read as an int: the same clamp as a write into an int variable.
    const std::vector<std::pair<float, int>> reads = {
        {NAN, 0}, {kInf, std::numeric_limits<int>::max()}, {-3e9f, std::numeric_limits<int>::min()}, {-2.9f, -2}};
    for (const auto& [value, expected] : reads)
    {
        VariableDesc desc = ArrayOf(VarType::Float);
        desc.elements = 0;
        EffectVariable one(desc, &block);
        ASSERT_EQ(one.SetFloat(value), gpu::kOk);
        int got = 1234;
        ASSERT_EQ(one.GetInt(&got), gpu::kOk);
        EXPECT_EQ(got, expected) << value;
    }
}
} // namespace
