// Powell's direction-set minimiser in three dimensions with a golden-ratio bracketing step and
// Brent's line search, all in double precision. The objective is a parameter, so independent
// runs (one per sphere of a sphere set) can proceed on several threads at once.
#pragma once

#include <functional>

// The function minimised: a point of three doubles to a value.
using MinimiserObjective = std::function<double(const double* point)>;

// What one line search works on: the objective, a base point and a direction.
struct LineContext
{
    const MinimiserObjective* objective = nullptr;
    double base[3] = {};
    double direction[3] = {};
    int dimension = 3;
};

// Powell stops for good after this many direction-set iterations (it reports the 200th and
// continues); a value that never settles, such as a persistent NaN, cannot keep it running.
constexpr int PowellIterationCap = 10000;

// Minimises f from p along the three columns of directions (column i is direction i), updating
// both. On return p is the minimum point, minimum its value and iterations the count run.
void powell(const MinimiserObjective& f, double p[3], double directions[3][3], int n, double tolerance, int* iterations,
            double* minimum);

// Minimises along direction from p; the direction is scaled by the step found and p moved by it.
void LineMinimize(const MinimiserObjective& f, double p[3], double direction[3], int n, double* value);

// Brackets a minimum of EvaluateAlongLine(line, ·) starting from a and b.
void BracketMinimum(const LineContext& line, double* a, double* b, double* c, double* fa, double* fb, double* fc);

// Brent's method on the bracket (a, b, c); returns the minimum value and its abscissa.
double brent(const LineContext& line, double a, double b, double c, double tolerance, double* xmin);

// The objective at base + x·direction.
double EvaluateAlongLine(const LineContext& line, double x);
