/*
 * Tests powell's minimisation in three dimensions and the line search it is built from,
 * BracketMinimum and brent. A wrapper runs powell from a given start with the identity as the
 * direction set and counts every objective call. The tests compare the point reached with known
 * minima, check that flat objectives stop after one iteration and an always-NaN objective stops at
 * PowellIterationCap, check how the direction set changes in a narrow valley, and bracket one line
 * by hand.
 */
#include "lighting/Minimiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// powell updates point and directions in place, so after the run point holds the minimiser and
// directions the final direction set, one direction per column.
struct PowellRun
{
    double point[3];
    double directions[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int iterations = 0;
    double minimum = 0.0;
    int evaluations = 0;
};

PowellRun Minimise(const std::function<double(const double*)>& f, double x, double y, double z)
{
    PowellRun run;
    run.point[0] = x;
    run.point[1] = y;
    run.point[2] = z;
    // Captures run by reference, so the count ends up in the returned struct.
    const MinimiserObjective counted = [&](const double* p) {
        ++run.evaluations;
        return f(p);
    };
    // Tolerance 1e-8 over 3 dimensions; the iteration count and the minimum value are written back
    // through the pointers.
    powell(counted, run.point, run.directions, 3, 1e-8, &run.iterations, &run.minimum);
    return run;
}

TEST(MinimiserTest, AnalyticMinima)
{
    struct Case
    {
        const char* name;
        std::function<double(const double*)> f;
        double expected[3];
    };
    const Case cases[] = {
        {"bowl",
         [](const double* p) {
             return (p[0] - 1) * (p[0] - 1) + 2 * (p[1] + 2) * (p[1] + 2) + 3 * (p[2] - 0.5) * (p[2] - 0.5);
         },
         {1, -2, 0.5}},
        {"rotated valley",
         [](const double* p) {
             // The minimum needs a = 0 and b = 0: x + y = 1 and x − y = −3 give x = −1, y = 2; the
             // factor 50 makes the valley narrow and turned away from the axes.
             const double a = p[0] + p[1] - 1, b = p[0] - p[1] + 3;
             return a * a + 50 * b * b + (p[2] - 2) * (p[2] - 2);
         },
         {-1, 2, 2}},
        {"quartic",
         [](const double* p) { return std::pow(p[0] - 0.3, 4) + std::pow(p[1] + 0.7, 2) + std::cosh(p[2] - 1.5); },
         {0.3, -0.7, 1.5}},
    };
    for (const Case& c : cases)
    {
        const PowellRun run = Minimise(c.f, 5, 5, 5);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(run.point[j], c.expected[j], j == 0 && c.name[0] == 'q' ? 0.05 : 1e-3) << c.name << " " << j;
        EXPECT_LT(run.iterations, 200) << c.name;
    }
}

TEST(MinimiserTest, FlatObjectivesStopAfterOneIteration)
{
    // Nothing ever decreases, so the first iteration is also the last and the minimum is the
    // constant itself.
    const PowellRun constant = Minimise([](const double*) { return 4.0; }, 1, 2, 3);
    EXPECT_EQ(constant.iterations, 1);
    EXPECT_EQ(constant.minimum, 4.0);
    // The step lies at x > 10, far from the start, so around the start this objective is as flat
    // as the constant one.
    const PowellRun zero = Minimise([](const double* p) { return p[0] > 10 ? 1.0 : 0.0; }, 0, 0, 0);
    EXPECT_EQ(zero.iterations, 1);
    EXPECT_EQ(zero.minimum, 0.0);
}

TEST(MinimiserTest, NewDirectionReplacesTheLargestDecreaseColumn)
{
    // A narrow valley along (1, 1, 0) makes the extrapolated direction worth keeping.
    PowellRun run = Minimise(
        [](const double* p) {
            const double a = p[0] - p[1], b = p[0] + p[1] - 4;
            // a = 0 and b = 0 give x = y and x + y = 4, so the minimum is (2, 2, 0); the weight
            // 100 across the valley keeps it narrow.
            return 100 * a * a + b * b + p[2] * p[2];
        },
        3, -1, 0);
    // The columns are no longer the identity, and the last one points along the valley.
    const double* last[3] = {&run.directions[0][2], &run.directions[1][2], &run.directions[2][2]};
    const double length = std::sqrt(*last[0] * *last[0] + *last[1] * *last[1] + *last[2] * *last[2]);
    ASSERT_GT(length, 0.0);
    // A direction along (1, 1, 0) has equal first two components, so their difference over the
    // column's length should be near zero.
    EXPECT_NEAR(std::fabs(*last[0] - *last[1]) / length, 0.0, 0.2);
    EXPECT_NEAR(run.point[0], 2.0, 1e-3);
    EXPECT_NEAR(run.point[1], 2.0, 1e-3);
}

TEST(MinimiserTest, PersistentNaNEndsAtTheCap)
{
    int evaluations = 0;
    const MinimiserObjective nan = [&](const double*) {
        ++evaluations;
        return std::numeric_limits<double>::quiet_NaN();
    };
    double point[3] = {0, 0, 0};
    double directions[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int iterations = 0;
    double minimum = 0;
    // powell reports the cap by printing to stdout, so stdout is captured to find that message.
    testing::internal::CaptureStdout();
    powell(nan, point, directions, 3, 1e-8, &iterations, &minimum);
    const std::string printed = testing::internal::GetCapturedStdout();
    // With every value NaN the run only ends at the cap.
    EXPECT_EQ(iterations, PowellIterationCap);
    EXPECT_NE(printed.find("powell exceeding maximum iterations."), std::string::npos);
}

TEST(MinimiserTest, BracketSwapsADescendingStart)
{
    const MinimiserObjective f = [](const double* p) {
        return (p[0] + 3) * (p[0] + 3);
    };
    LineContext line;
    // Only the first component of the direction is set, so the line runs along x and the objective
    // becomes (x + 3)².
    line.objective = &f;
    line.direction[0] = 1;
    // f(0) = 9 and f(1) = 16, so the start points uphill; BracketMinimum has to reverse it and end
    // with a ≤ −3 ≤ c and fb no larger than either end.
    double a = 0, b = 1, c = 0, fa = 0, fb = 0, fc = 0;
    BracketMinimum(line, &a, &b, &c, &fa, &fb, &fc);
    EXPECT_LE(std::min(a, c), -3.0);
    EXPECT_GE(std::max(a, c), -3.0);
    EXPECT_LE(fb, fa);
    EXPECT_LE(fb, fc);
    double xmin = 0;
    // brent returns the smallest value, (−3 + 3)² = 0, and writes its position to xmin.
    EXPECT_NEAR(brent(line, a, b, c, 2.0e-4, &xmin), 0.0, 1e-6);
    EXPECT_NEAR(xmin, -3.0, 1e-3);
}
} // namespace
