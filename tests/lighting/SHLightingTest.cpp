/*
 * Tests the spherical-harmonics code on the processor, with no device: basis evaluation for 16
 * coefficients in four bands, the triple-product tensor, the logarithm of a coefficient vector,
 * closed-form blocker visibility, lookup-table contents and an eigen decomposition that fails. The
 * suite builds one SHLighting with its tensor and then its tables, in that order, once for all
 * tests, and every test reads these shared objects. The basis test needs no tensor and runs
 * without the fixture.
 */
#include "lighting/SHLighting.h"

#include "core/CoreExc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// 2√π·c is the first coefficient of a constant c, so its logarithm should be 2√π·log c.
const float SqrtPi = std::sqrt(3.14159265f);

class SHLightingTest : public ::testing::Test
{
protected:
    // Built once per suite because the tensor and tables take time; the tests only read them.
    static void SetUpTestSuite()
    {
        lighting = new SHLighting(nullptr);
        lighting->InitTripleProductTensor();
        lighting->BuildLookupTables(&tables);
    }
    static void TearDownTestSuite() { delete lighting; }

    static SHLighting* lighting;
    static SHLookupTables tables;
};
SHLighting* SHLightingTest::lighting = nullptr;
SHLookupTables SHLightingTest::tables;

TEST(SHBasisTest, DirectionsTable)
{
    struct Case
    {
        Vec3 direction;
        float expected[16];
    };
    const Case cases[] = {
        {Vec3(0, 1, 0), {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {Vec3(0, 2, 0), {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {Vec3(0, -1, 0), {1, 0, -1, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0}},
        {Vec3(1, 0, 0), {1, 0, 0, -1, 0, 0, -0.5f, 0, 0.8660254f, 0, 0, 0, 0, 0.6123724f, 0, -0.7905694f}},
    };
    for (const Case& c : cases)
    {
        Vec3 direction = c.direction;
        float out[16];
        SHLighting::EvaluateBasis(&direction, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << c.direction.x << " " << c.direction.y << " index " << i;
    }
    // Each band of the scaled basis has unit length in every direction.
    Vec3 direction(0.3f, -0.5f, 0.81f);
    float out[16];
    SHLighting::EvaluateBasis(&direction, out);
    for (int band = 0; band < 4; ++band)
    {
        float sum = 0;
        // Band b covers indices b² to (b + 1)² − 1, so band 2 is 4 to 8.
        for (int i = band * band; i < (band + 1) * (band + 1); ++i)
            sum += out[i] * out[i];
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << band;
    }
}

TEST_F(SHLightingTest, TensorEntries)
{
    struct Entry
    {
        int i, j, k;
        float value;
    };
    const Entry entries[] = {{0, 0, 0, 0.282095f}, {1, 1, 6, -0.126146f},   {1, 1, 8, -0.218499f},
                             {2, 2, 6, 0.252316f}, {2, 6, 12, 0.247784f},   {1, 4, 15, -0.226179f},
                             {6, 6, 6, 0.180247f}, {12, 12, 12, -0.000407f}};
    for (const Entry& e : entries)
        EXPECT_NEAR(lighting->TensorEntry(e.i, e.j, e.k), e.value, 4.1e-4f) << e.i << " " << e.j << " " << e.k;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
        {
            // With k = 0 the entry is 1/(2√π) ≈ 0.2820948 when i = j and 0 otherwise.
            EXPECT_NEAR(lighting->TensorEntry(i, j, 0), i == j ? 0.2820948f : 0.0f, 1e-6f);
            for (int k = 0; k < 16; ++k)
            {
                const float t = lighting->TensorEntry(i, j, k);
                // The entries must stay equal, bit for bit, when indices are swapped.
                ASSERT_EQ(t, lighting->TensorEntry(j, i, k));
                ASSERT_EQ(t, lighting->TensorEntry(k, j, i));
            }
        }
}

TEST_F(SHLightingTest, LogarithmOfConstantsAndClosedForms)
{
    for (float c : {1.0f, 0.5f, 2.0f})
    {
        // Only the first coefficient is c·2√π; the others start at zero.
        float f[16] = {c * 2 * SqrtPi};
        float out[16];
        lighting->Log(f, out);
        EXPECT_NEAR(out[0], std::log(c) * 2 * SqrtPi, 1e-4f) << c;
        for (int i = 1; i < 16; ++i)
            EXPECT_NEAR(out[i], 0.0f, 1e-4f) << c << " " << i;
    }
    float zh[4];
    SHLighting::BlockerVisibilityZH(1.5707963f, zh);
    // At π/2 the band-2 value is 0.
    const float expected[4] = {1.772454f, -1.534990f, 0.0f, 0.586184f};
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR(zh[b], expected[b], 1e-5f);

    // A function with negative eigenvalues: they are raised to 2% of the largest first.
    float shadow[16] = {0.2f, 0, -1.4f, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0, 0.2f};
    float out[16];
    // Only finiteness is required of the result.
    lighting->Log(shadow, out);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(SHLightingTest, TableContents)
{
    // 158 rows of four floats for the blocker and light tables, 138 pairs for the exponent
    // coefficients.
    ASSERT_EQ(tables.blocker.size(), 158u * 4);
    ASSERT_EQ(tables.light.size(), 158u * 4);
    ASSERT_EQ(tables.expCoefficients.size(), 138u * 2);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_NEAR(tables.blocker[b], 0.0f, 1e-4f); // an angle-0 blocker hides nothing
        // Row 0 of the light table is exactly zero.
        EXPECT_EQ(tables.light[b], 0.0f);
    }
    const float blocker50[4] = {-0.30244f, -0.46985f, -0.49795f, -0.42559f};
    const float blocker157[4] = {-5.7969f, -5.8665f, -1.7433f, 0.8771f};
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_NEAR(tables.blocker[50 * 4 + b], blocker50[b], 1e-3f);
        // Row 157 is the last blocker row.
        EXPECT_NEAR(tables.blocker[157 * 4 + b], blocker157[b], 2e-3f);
    }
    for (float v : tables.blocker)
        ASSERT_TRUE(std::isfinite(v));
    for (float v : tables.expCoefficients)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(tables.expCoefficients[0], 1.00074f, 1e-3f);
    EXPECT_NEAR(tables.expCoefficients[1], 0.96454f, 1e-3f);

    // Rotation tables: +Y face centre, and the +X face's first texel at (1, 1, 1)/√3.
    const float* plusY = &tables.rotation[0][2][(64 * 128 + 64) * 4];
    EXPECT_NEAR(plusY[0], 1.0f, 1e-6f);
    EXPECT_NEAR(plusY[1], 0.0f, 1e-6f);
    EXPECT_NEAR(plusY[2], 1.0f, 1e-6f);
    EXPECT_NEAR(plusY[3], 0.0f, 1e-6f);
    const float* plusX = &tables.rotation[0][0][0];
    const float third = 0.5773503f;
    EXPECT_NEAR(plusX[0], 1.0f, 1e-6f);
    EXPECT_NEAR(plusX[1], -third, 1e-6f);
    EXPECT_NEAR(plusX[2], third, 1e-6f);
    EXPECT_NEAR(plusX[3], -third, 1e-6f);
    // Table 4, +Z face texel (10, 20): basis entries 12..15 of that texel's direction.
    Vec3 direction(2.0f * 20 / 128 - 1, -(2.0f * 10 / 128 - 1), 1);
    float basis[16];
    SHLighting::EvaluateBasis(&direction, basis);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(tables.rotation[3][4][(10 * 128 + 20) * 4 + c], basis[12 + c]);
}

TEST_F(SHLightingTest, FailedDecompositionIsReported)
{
    float m[16][16] = {};
    // A NaN entry must make EigenDecompose throw CoreExc instead of returning values.
    m[0][1] = m[1][0] = std::numeric_limits<float>::quiet_NaN();
    float values[16], vectors[16][16];
    EXPECT_THROW(SHLighting::EigenDecompose(m, values, vectors), CoreExc);
}
} // namespace
