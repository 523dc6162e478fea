/*
 * Minimises a function of three doubles by Powell's direction-set method. powell line-minimises
 * along each of three directions and may swap in a new direction each round. LineMinimize builds a
 * LineContext holding the current point, one direction and the objective, so each line search
 * becomes a function of one step length. It brackets a minimum with BracketMinimum, then refines
 * it with brent, which uses parabolic interpolation and falls back to golden-section steps.
 * LineMinimize then moves the point by the step found.
 */
#include "lighting/Minimiser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double Gold = 1.618034;
constexpr double GrowthLimit = 100.0;
constexpr double Tiny = 1.0e-20;
constexpr int BrentIterations = 100;
constexpr double GoldenSection = 0.381966;
constexpr double ZeroEpsilon = 1.0e-10;
constexpr double LineTolerance = 2.0e-4;

// Gives the magnitude of the first argument with the sign of the second; a zero sign counts as
// positive.
double WithSign(double magnitude, double sign)
{
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}
} // namespace

double EvaluateAlongLine(const LineContext& line, double x)
{
    double point[3];
    for (int j = 0; j < 3; ++j)
        point[j] = line.base[j] + x * line.direction[j];
    return (*line.objective)(point);
}

// Returns a, b, c with fb no greater than fa or fc. The walk goes downhill from a to b after the
// first swap; from a = 0, b = 1 the first c is 1 + 1.618034 = 2.618034.
void BracketMinimum(const LineContext& line, double* a, double* b, double* c, double* fa, double* fb, double* fc)
{
    *fa = EvaluateAlongLine(line, *a);
    *fb = EvaluateAlongLine(line, *b);
    if (*fb > *fa)
    {
        std::swap(*a, *b);
        std::swap(*fa, *fb);
    }
    *c = *b + Gold * (*b - *a);
    *fc = EvaluateAlongLine(line, *c);
    while (*fb > *fc)
    {
        const double r = (*b - *a) * (*fb - *fc);
        const double q = (*b - *c) * (*fb - *fa);
        // Steps to the vertex of the parabola through a, b and c; Tiny keeps the denominator away
        // from zero when the three points are nearly collinear.
        double u = *b - ((*b - *c) * q - (*b - *a) * r) / (2.0 * WithSign(std::max(std::fabs(q - r), Tiny), q - r));
        // The parabola may step at most 100 times c - b beyond b.
        const double ulim = *b + GrowthLimit * (*c - *b);
        double fu;
        if ((*b - u) * (u - *c) > 0.0)
        {
            fu = EvaluateAlongLine(line, u);
            // A minimum between b and c: the bracket becomes (b, u, c).
            if (fu < *fc)
            {
                *a = *b;
                *b = u;
                *fa = *fb;
                *fb = fu;
                return;
            }
            // u is higher than b, so (a, b, u) brackets a minimum.
            if (fu > *fb)
            {
                *c = u;
                *fc = fu;
                return;
            }
            u = *c + Gold * (*c - *b);
            fu = EvaluateAlongLine(line, u);
        }
        else if ((*c - u) * (u - ulim) > 0.0)
        {
            fu = EvaluateAlongLine(line, u);
            if (fu < *fc)
            {
                *b = *c;
                *c = u;
                u = *c + Gold * (*c - *b);
                *fb = *fc;
                *fc = fu;
                fu = EvaluateAlongLine(line, u);
            }
        }
        else if ((u - ulim) * (ulim - *c) >= 0.0)
        {
            u = ulim;
            fu = EvaluateAlongLine(line, u);
        }
        else
        {
            u = *c + Gold * (*c - *b);
            fu = EvaluateAlongLine(line, u);
        }
        *a = *b;
        *b = *c;
        *c = u;
        *fa = *fb;
        *fb = *fc;
        *fc = fu;
    }
}

// a and b bound the minimum, x is the best point, w the second best, and v the one before w. d is
// the latest step and e the step before it.
double brent(const LineContext& line, double ax, double bx, double cx, double tolerance, double* xmin)
{
    double a = std::min(ax, cx);
    double b = std::max(ax, cx);
    double x = bx, w = bx, v = bx;
    double fx = EvaluateAlongLine(line, x);
    double fw = fx, fv = fx;
    double d = 0.0, e = 0.0;
    for (int iteration = 1; iteration <= BrentIterations; ++iteration)
    {
        const double xm = 0.5 * (a + b);
        const double tol1 = tolerance * std::fabs(x) + ZeroEpsilon;
        const double tol2 = 2.0 * tol1;
        // Stops when the interval around x is within twice tol1 of x; the absolute 1e-10 term
        // keeps this reachable when x is 0.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a))
        {
            *xmin = x;
            return fx;
        }
        if (std::fabs(e) > tol1)
        {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            const double previous = e;
            e = d;
            // The parabolic step is refused unless it is shorter than half the step before last
            // and lands strictly inside (a, b).
            if (std::fabs(p) >= std::fabs(0.5 * q * previous) || p <= q * (a - x) || p >= q * (b - x))
            {
                e = x >= xm ? a - x : b - x;
                d = GoldenSection * e;
            }
            else
            {
                d = p / q;
                const double u = x + d;
                // A trial point closer than tol2 to either end is replaced by a step of tol1
                // toward the midpoint.
                if (u - a < tol2 || b - u < tol2)
                    d = WithSign(tol1, xm - x);
            }
        }
        else
        {
            e = x >= xm ? a - x : b - x;
            d = GoldenSection * e;
        }
        // Steps are never shorter than tol1, so each evaluation differs from the best one.
        const double u = std::fabs(d) >= tol1 ? x + d : x + WithSign(tol1, d);
        const double fu = EvaluateAlongLine(line, u);
        // A better point moves the bound on the far side of the old best point inward and becomes
        // the new best.
        if (fu <= fx)
        {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        }
        else
        {
            // A worse point still becomes a bound and may replace w or v.
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x)
            {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            }
            else if (fu <= fv || v == x || v == w)
            {
                v = u;
                fv = fu;
            }
        }
    }
    // After 100 iterations the best point found so far is returned.
    std::puts("Too many iterations in brent");
    *xmin = x;
    return fx;
}

void LineMinimize(const MinimiserObjective& f, double p[3], double direction[3], int n, double* value)
{
    LineContext line;
    line.objective = &f;
    line.dimension = 3;
    for (int j = 0; j < 3; ++j)
    {
        line.base[j] = p[j];
        line.direction[j] = direction[j];
    }
    // The bracket search starts from steps 0 and 1, so the given direction's length sets the first
    // trial step.
    double a = 0.0, x = 1.0, b = 0.0, fa = 0.0, fx = 0.0, fb = 0.0;
    BracketMinimum(line, &a, &x, &b, &fa, &fx, &fb);
    double step = 0.0;
    *value = brent(line, a, x, b, LineTolerance, &step);
    for (int j = 0; j < 3; ++j)
    {
        // direction leaves as the displacement actually taken, step times the input, and powell
        // uses it when it extrapolates.
        direction[j] *= step;
        p[j] += direction[j];
    }
}

// Column i of directions is search direction i. On return, p holds the point reached, minimum its
// value and iterations the rounds run.
void powell(const MinimiserObjective& f, double p[3], double directions[3][3], int n, double tolerance, int* iterations,
            double* minimum)
{
    double start[3], extrapolated[3], direction[3];
    *minimum = f(p);
    for (int j = 0; j < 3; ++j)
        start[j] = p[j];
    for (*iterations = 1;; ++*iterations)
    {
        const double f0 = *minimum;
        int biggest = 0;
        double decrease = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                direction[j] = directions[j][i];
            const double before = *minimum;
            LineMinimize(f, p, direction, n, minimum);
            // Remembers which direction gave the largest single drop this round.
            if (std::fabs(before - *minimum) > decrease)
            {
                decrease = std::fabs(before - *minimum);
                biggest = i;
            }
        }
        // A relative stop: with f0 = 10 and minimum 9.9995, 0.001 is within 1e-4 × 19.9995, so a
        // tolerance of 1e-4 ends the search.
        if (2.0 * std::fabs(f0 - *minimum) <= tolerance * (std::fabs(f0) + std::fabs(*minimum)))
            return;
        if (*iterations == 200)
            std::puts("powell exceeding maximum iterations.");
        if (*iterations >= PowellIterationCap)
            return;
        for (int j = 0; j < 3; ++j)
        {
            // The point reflected through p from the round's start tests whether the round's net
            // move is worth keeping as a direction.
            extrapolated[j] = 2.0 * p[j] - start[j];
            direction[j] = p[j] - start[j];
            start[j] = p[j];
        }
        const double fe = f(extrapolated);
        if (fe < f0)
        {
            const double t =
                2.0 * (f0 - 2.0 * *minimum + fe) * (f0 - *minimum - decrease) * (f0 - *minimum - decrease) -
                decrease * (f0 - fe) * (f0 - fe);
            // When t is negative, the net move replaces the direction of largest drop, which is
            // overwritten by the last one; otherwise the set is kept unchanged.
            if (t < 0.0)
            {
                LineMinimize(f, p, direction, n, minimum);
                for (int j = 0; j < 3; ++j)
                {
                    directions[j][biggest] = directions[j][2];
                    directions[j][2] = direction[j];
                }
            }
        }
    }
}
