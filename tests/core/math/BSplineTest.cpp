/*
 * Tests the BSpline<float> smoothing fit and its banded solver. A BSpline is built from sample
 * positions, values and a cut-off wavelength; construction sets up 2n node intervals over the
 * range and solves for coefficients. Solve refits new values over the same positions, Setup places
 * new nodes, and Evaluate returns the mean of the values plus the fitted deviation. Any failed
 * set-up or solve clears ok() and makes Evaluate return 0. The SplineBandMatrix tests cover band
 * storage with one shared out-of-band value, and LU_factor_banded with LU_solve_banded, which
 * return 0 on success and 1 on failure.
 */
#include "extern/bspline/BSpline.h"
#include "extern/bspline/SplineBandMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
TEST(BSplineTest, FourSampleExample)
{
    const float x[] = {0, 10, 20, 30};
    // y equals x here, and the wavelength is 0.
    BSpline<float> spline(x, 4, x, 0.0);
    ASSERT_TRUE(spline.ok());
    // 2 × 4 samples.
    EXPECT_EQ(spline.nodeIntervals(), 8);
    // (30 − 0) / 8.
    EXPECT_DOUBLE_EQ(spline.nodeSpacing(), 3.75);
    // When asked for wavelength 0, the spline reports 1.0.
    EXPECT_DOUBLE_EQ(spline.Wavelength(), 1.0);
    EXPECT_NEAR(spline.Alpha(), 3.245e-6, 0.001e-6);
    // (0 + 10 + 20 + 30) / 4.
    EXPECT_EQ(spline.Mean(), 15.0f);

    struct Probe
    {
        float x, expected, tolerance;
    };
    const Probe probes[] = {
        {0.0f, 15.0f, 0.0f},
        {30.0f, 15.0f, 1e-5f},
        {10.0f, 10.0f, 1e-4f},
        {20.0f, 20.0f, 1e-4f},
        // Two samples for nine coefficients leave most of the fit to the tiny penalty, so
        // single-precision rounding moves these by a few thousandths.
        {5.0f, 10.58f, 0.01f},
        {25.0f, 19.42f, 0.01f},
        {15.0f, 15.0f, 0.01f},
        {-11.25f, 15.0f, 0.0f}, // three spacings below: no basis function reaches
        {-1e30f, 15.0f, 0.0f},
        {1e30f, 15.0f, 0.0f},
        {NAN, 15.0f, 0.0f},
    };
    // Outside the range and at NaN the spline gives exactly the mean, as it does at x = 0.
    for (const Probe& p : probes)
        EXPECT_NEAR(spline.Evaluate(p.x), p.expected, p.tolerance) << "x = " << p.x;
}

TEST(BSplineTest, PropertiesOverRandomSamples)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    for (int n : {2, 3, 7, 40})
    {
        SCOPED_TRACE(n);
        std::vector<float> x(n), y(n), constant(n, 4.25f), scaled(n);
        float t = u(rng);
        for (int i = 0; i < n; ++i)
        {
            // Steps of at least 0.5 keep the positions strictly increasing.
            t += 0.5f + std::fabs(u(rng)) * 0.1f;
            x[i] = t;
            y[i] = u(rng);
            // 3y − 7 checks linearity: the −7 should move only the mean.
            scaled[i] = 3.0f * y[i] - 7.0f;
        }
        BSpline<float> spline(x.data(), n, y.data(), 0.0);
        ASSERT_TRUE(spline.ok());
        // Two node intervals per sample, as in the four-sample case.
        EXPECT_EQ(spline.nodeIntervals(), 2 * n);
        EXPECT_NEAR(spline.nodeSpacing(), (x.back() - x.front()) / (2.0 * n), 1e-5);
        // At the first position the deviation vanishes exactly, with no tolerance.
        EXPECT_EQ(spline.Evaluate(x.front()), spline.Mean());
        // At xmax only up to the rounding of the node spacing, which the coefficients scale.
        float largestCoefficient = 0.0f;
        for (float c : spline.Coefficients())
            largestCoefficient = std::max(largestCoefficient, std::fabs(c));
        EXPECT_NEAR(spline.Evaluate(x.back()), spline.Mean(), 1e-5f * largestCoefficient + 1e-5f);

        // Solving again over the same x reuses the factors; the fit is linear in y.
        std::vector<float> before;
        for (float probe = x.front(); probe <= x.back(); probe += 0.37f)
            before.push_back(spline.Evaluate(probe) - spline.Mean());
        // Starts at 1 so the tolerance never drops below 1e-4 when the deviations are small.
        float largest = 1.0f;
        for (float v : before)
            largest = std::max(largest, 3.0f * std::fabs(v));
        const float mean = spline.Mean();
        // Same positions with new values: only the solve is repeated.
        ASSERT_TRUE(spline.Solve(scaled.data()));
        // The mean of 3y − 7 is 3·mean − 7.
        EXPECT_NEAR(spline.Mean(), 3.0f * mean - 7.0f, 1e-4f);
        size_t i = 0;
        for (float probe = x.front(); probe <= x.back(); probe += 0.37f, ++i)
            EXPECT_NEAR(spline.Evaluate(probe) - spline.Mean(), 3.0f * before[i], 1e-4f * largest);

        // Constant values leave no deviation to fit.
        ASSERT_TRUE(spline.Solve(constant.data()));
        for (float c : spline.Coefficients())
            EXPECT_EQ(c, 0.0f);
        // Even 5 beyond each end, the spline still returns the constant.
        for (float probe = x.front() - 5.0f; probe <= x.back() + 5.0f; probe += 0.5f)
            EXPECT_EQ(spline.Evaluate(probe), 4.25f);
    }
}

TEST(BSplineTest, UnusableSamplesFailWithoutNonFiniteValues)
{
    // Three equal positions give a zero range.
    const float x[] = {2.0f, 2.0f, 2.0f};
    const float y[] = {1.0f, 5.0f, 9.0f};
    const float close[] = {0.0f, 5e-11f, 1e-10f};
    struct Case
    {
        const char* name;
        const float* x;
        int n;
        double wavelength;
    };
    const Case cases[] = {
        {"no samples", x, 0, 0.0},
        {"null x", nullptr, 3, 0.0},
        {"negative wavelength", y, 3, -1.0},
        {"one sample", x, 1, 0.0},
        {"equal positions", x, 3, 0.0},
        {"wavelength beyond the range", y, 3, 100.0},
        {"positions within 1e-10: the penalty overflows a float", close, 3, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // y doubles as the positions for the negative and too-long wavelength cases, giving a
        // range of 1 to 9 that 100 exceeds.
        BSpline<float> spline(c.x, c.n, y, c.wavelength);
        EXPECT_FALSE(spline.ok());
        EXPECT_FALSE(spline.Solve(y));
        // A failed spline evaluates to 0, not to the mean, even where samples lie.
        EXPECT_EQ(spline.Evaluate(2.0f), 0.0f);
        EXPECT_EQ(spline.Evaluate(5.0f), 0.0f);
    }
}

TEST(BSplineTest, CoefficientsThatDoNotFitTheNodesAreNeverEvaluated)
{
    const float x[] = {0, 10, 20, 30};
    const float wide[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    // A solve without y values fails and says so.
    BSpline<float> unsolved(x, 4, nullptr, 0.0);
    // Without values, the constructor's solve fails.
    EXPECT_FALSE(unsolved.ok());
    EXPECT_EQ(unsolved.Evaluate(5.0f), 0.0f);
    BSpline<float> resolved(x, 4, x, 0.0);
    // A failed re-solve clears ok() even though the first solve succeeded, and Evaluate then
    // returns 0.
    EXPECT_FALSE(resolved.Solve(nullptr));
    EXPECT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.Evaluate(5.0f), 0.0f);

    // A new set-up over more samples has more nodes than the last solve gave coefficients.
    BSpline<float> reset(x, 4, x, 0.0);
    // Setup succeeds with 20 intervals, but the coefficients still come from the 8-interval solve,
    // so Evaluate returns 0 until the next Solve.
    ASSERT_TRUE(reset.Setup(wide, 10, 0.0));
    EXPECT_EQ(reset.nodeIntervals(), 20);
    EXPECT_EQ(reset.Evaluate(8.5f), 0.0f);
    ASSERT_TRUE(reset.Solve(wide));
    // With y = x over 0..9, the fit at 4.5 comes out close to 4.5.
    EXPECT_NEAR(reset.Evaluate(4.5f), 4.5f, 0.05f);
}

TEST(BSplineTest, PositiveWavelengthChoosesNodesPerWavelength)
{
    std::vector<float> x(200), y(200);
    for (int i = 0; i < 200; ++i)
    {
        x[i] = static_cast<float>(i);
        // sin(0.05x) has a wavelength of about 126, far longer than the cut-off of 20.
        y[i] = std::sin(x[i] * 0.05f);
    }
    BSpline<float> spline(x.data(), 200, y.data(), 20.0);
    ASSERT_TRUE(spline.ok());
    // The number of node spacings per wavelength must lie between 4 and 15.
    const double nodesPerWavelength = 20.0 / spline.nodeSpacing();
    EXPECT_GE(nodesPerWavelength, 4.0);
    EXPECT_LE(nodesPerWavelength, 15.0);
    // Smooth data far longer than the cut-off passes through almost unchanged inside the range.
    for (int i = 20; i < 180; i += 10)
        EXPECT_NEAR(spline.Evaluate(x[i]), y[i], 0.02f) << "x = " << x[i];
}

TEST(BSplineTest, DebugSwitchWritesProgressOnlyWhenSet)
{
    const float x[] = {0, 10, 20, 30};
    // Construction and destruction both happen inside the braces, so all their output falls within
    // the capture.
    testing::internal::CaptureStderr();
    {
        BSpline<float> quiet(x, 4, x, 0.0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Debug is static and shared by every BSpline<float>; it is reset straight after use so later
    // tests stay quiet.
    BSplineBase<float>::Debug = true;
    testing::internal::CaptureStderr();
    {
        BSpline<float> loud(x, 4, x, 0.0);
    }
    BSplineBase<float>::Debug = false;
    const std::string text = testing::internal::GetCapturedStderr();
    // The progress text should show the 8 intervals and 3.75 spacing of the four-sample case.
    EXPECT_NE(text.find("Using M node intervals: 8 of length DX: 3.75"), std::string::npos) << text;
    EXPECT_NE(text.find("Mean for y: 15"), std::string::npos);
}

TEST(SplineBandMatrixTest, SetupAndOutOfBandAccess)
{
    SplineBandMatrix<float> m;
    // A lower band of 1 with an upper band of −1 is rejected, as are size 0 and size 2 with bands
    // of 3; sizes 4 and 5 are accepted.
    EXPECT_FALSE(m.Setup(5, 1, -1));
    EXPECT_FALSE(m.Setup(0, -3, 3));
    EXPECT_FALSE(m.Setup(2, -3, 3));
    ASSERT_TRUE(m.Setup(5, -3, 3));
    m.Fill(2.0f);
    EXPECT_EQ(m[0][4], 2.0f); // outside the bands: the shared value
    // Every entry outside the bands shares one value, so writing m[0][4] also changes m[4][0] and
    // even the out-of-range m[-1][0] and m[4][5].
    m[0][4] = 7.0f;
    EXPECT_EQ(m[4][0], 7.0f);
    EXPECT_EQ(m[-1][0], 7.0f);
    EXPECT_EQ(m[4][5], 7.0f);
    m[1][2] = 3.0f;
    EXPECT_EQ(m[1][2], 3.0f);
    // In-band entries are stored separately: setting [1][2] leaves [2][1] at the fill value.
    EXPECT_EQ(m[2][1], 2.0f);
}

TEST(SplineBandMatrixTest, LuSolveMatchesDenseSystemAndZeroPivotsFail)
{
    // A symmetric positive-definite system of half-bandwidth 3, solved densely for reference.
    const int n = 9;
    std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
    SplineBandMatrix<float> band;
    ASSERT_TRUE(band.Setup(n, -3, 3));
    band.Fill(0.0f);
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - 3); j <= std::min(n - 1, i + 3); ++j)
        {
            // Diagonal 8 + i outweighs at most six off-diagonal entries of at most 1/2 each, so
            // elimination needs no pivoting.
            const double v = i == j ? 8.0 + i : 1.0 / (1 + i + j);
            dense[i][j] = v;
            band[i][j] = static_cast<float>(v);
        }
    std::vector<double> b(n);
    std::vector<float> bf(n);
    for (int i = 0; i < n; ++i)
        bf[i] = static_cast<float>(b[i] = std::sin(i + 1.0));

    // Reference solution in double, by elimination without pivoting followed by back substitution.
    for (int c = 0; c < n; ++c) // Gaussian elimination on the dense copy
        for (int r = c + 1; r < n; ++r)
        {
            const double f = dense[r][c] / dense[c][c];
            for (int k = c; k < n; ++k)
                dense[r][k] -= f * dense[c][k];
            b[r] -= f * b[c];
        }
    for (int r = n - 1; r >= 0; --r)
    {
        for (int k = r + 1; k < n; ++k)
            b[r] -= dense[r][k] * b[k];
        b[r] /= dense[r][r];
    }

    // Factors with half-bandwidth 3; the solve then overwrites bf with the solution.
    ASSERT_EQ(LU_factor_banded(band, 3), 0);
    ASSERT_EQ(LU_solve_banded(band, bf), 0);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(bf[i], b[i], 1e-6) << i;

    SplineBandMatrix<float> zero;
    zero.Setup(4, -3, 3);
    zero.Fill(0.0f);
    // The first pivot is 0, so factoring returns 1.
    EXPECT_EQ(LU_factor_banded(zero, 3), 1);

    // [[1, 1], [1, 1]]: the second pivot becomes 0 only after the reduction.
    SplineBandMatrix<float> singular;
    singular.Setup(4, -3, 3);
    singular.Fill(0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            singular[i][j] = (i < 2 && j < 2) ? 1.0f : (i == j ? 1.0f : 0.0f);
    // Subtracting row 0 from row 1 leaves 0 on the diagonal.
    EXPECT_EQ(LU_factor_banded(singular, 3), 1);

    SplineBandMatrix<float> empty;
    std::vector<float> nothing;
    // A matrix that was never set up cannot be solved.
    EXPECT_EQ(LU_solve_banded(empty, nothing), 1);
}
} // namespace
