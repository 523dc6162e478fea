/*
 * Fits a smoothing cubic B-spline to samples, in two stages that share one state object.
 * BSplineBase::Setup copies the x positions, chooses equally spaced nodes, builds the band matrix
 * from the derivative penalty (Q) plus the least-squares products of the basis functions (P), and
 * LU-factors it in place. BSpline::Solve then builds the right-hand side from the y values minus
 * their mean and back-substitutes it into the coefficients. Evaluate sums the few basis functions
 * near x and adds the mean back. Solve needs a successful Setup, and Evaluate needs a successful
 * Solve over the current nodes.
 */
#include "extern/bspline/BSpline.h"

#include "extern/bspline/SplineBandMatrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>

template <class T>
struct BSplineBaseState
{
    // Holds the normal-equations matrix. After FactorPQ it holds only the LU factors, which every
    // Solve reuses.
    SplineBandMatrix<T> Q; // P + Q, then its LU factors in place
    // Kept because both CalculateP and each later Solve walk the sample positions again.
    std::vector<T> X;
};

template <class T>
struct BSplineState
{
    // Holds the right-hand side while Solve builds it, and the solved coefficients afterwards.
    std::vector<T> A; // coefficients of the M + 1 basis functions
};

namespace
{
// Half-bandwidth of the matrix: a cubic basis function spans four intervals, so nodes more than 3
// apart never interact.
constexpr int kBands = 3;

// Boundary weights of the nodes 0, 1, M − 1 and M for each boundary-condition type.
constexpr double kBoundaryWeights[3][4] = {
    {-4, -1, -1, -4},
    {0, 1, 1, 0},
    {2, -1, -1, 2},
};

// Parts of the derivative penalty by node distance (rows) for the degree-2 constraint.
constexpr double kPenaltyParts[4][4] = {
    {0.75, 2.25, 2.25, 0.75},
    {0, -1.125, -1.125, -1.125},
    {0, 0, 0, 0},
    {0, 0, 0, 0.375},
};

template <class T>
void PrintMatrix(SplineBandMatrix<T>& q, int size)
{
    // Large matrices are not printed, so the debug output stays readable.
    if (size >= 30)
        return;
    for (int i = 0; i < size; ++i)
    {
        for (int j = 0; j < size; ++j)
            std::cerr << q[i][j] << " ";
        std::cerr << "\n";
    }
}

template <class T>
void PrintVector(const std::vector<T>& v, int m)
{
    if (m >= 30)
        return;
    for (const T& value : v)
        std::cerr << value << ", ";
    std::cerr << "\n";
}
} // namespace

template <class T>
BSplineBase<T>::BSplineBase(const T* x, int nx, double wavelength) : base(new BSplineBaseState<T>)
{
    Setup(x, nx, wavelength);
}

template <class T>
BSplineBase<T>::~BSplineBase()
{
    delete base;
}

template <class T>
bool BSplineBase<T>::Setup(const T* x, int nx, double wavelength)
{
    // A failed check also clears OK, so an earlier successful set-up cannot be used with new,
    // rejected input.
    if (nx < 1 || !x || wavelength < 0)
        return OK = false;
    waveLength = wavelength;
    OK = false;
    BC = 0;
    base->X.assign(x, x + nx);
    NX = nx;
    if (!ChooseNodeIntervals())
        return false;

    // The penalty weight is (wavelength / (2π·DX))^(2K). With K = 2, wavelength 5 and DX 1/3, it
    // is (15/2π)^4 ≈ 32.5.
    alpha = std::pow(waveLength / (DX * 6.2831854), 2 * K);
    // Sample positions closer than about 1e-10 make the penalty weight too large for the
    // matrix's element type; the fit is refused rather than solved into infinities and NaN.
    if (!std::isfinite(static_cast<T>(alpha)))
        return false;
    if (Debug)
    {
        std::cerr << "Using M node intervals: " << M << " of length DX: " << DX << "\n";
        std::cerr << "X min: " << xmin << " ; X max: " << xmax << "\n";
        std::cerr << "Data points per interval: " << static_cast<double>(NX) / M << "\n";
        std::cerr << "Nodes per wavelength: " << waveLength / DX << "\n";
        std::cerr << "Derivative constraint degree: " << K << "\n";
        std::cerr << "Cutoff wavelength: " << waveLength << "\n";
        std::cerr << "Alpha: " << alpha << "\n";
        std::cerr << "Calculating Q..."
                  << "\n";
    }
    CalculateQ();
    if (Debug)
        std::cerr << "Calculating P..."
                  << "\n";
    CalculateP();
    if (Debug)
    {
        std::cerr << "Done."
                  << "\n";
        std::cerr << "Array Q after addition of P."
                  << "\n";
        PrintMatrix(base->Q, M + 1);
        std::cerr << "Beginning LU factoring of P+Q..."
                  << "\n";
    }
    OK = FactorPQ();
    if (Debug && !OK)
        std::cerr << "Factoring failed."
                  << "\n";
    return OK;
}

template <class T>
bool BSplineBase<T>::ChooseNodeIntervals()
{
    const std::vector<T>& X = base->X;
    // One pass is enough for the else-if, because xmin never exceeds xmax.
    xmin = xmax = X[0];
    for (int i = 1; i < NX; ++i)
    {
        if (X[i] < xmin)
            xmin = X[i];
        else if (X[i] > xmax)
            xmax = X[i];
    }
    // Samples that span no range leave the node spacing at 0, which every later step divides
    // by: refuse them.
    const T range = xmax - xmin;
    if (!(range > T(0)) || !std::isfinite(static_cast<double>(range)))
        return false;

    if (waveLength == 0)
    {
        // In the default case the wavelength becomes 1 and the node count depends only on the
        // sample count: 50 samples give M = 100.
        waveLength = 1.0;
        M = 2 * NX;
    }
    else
    {
        if (waveLength > range)
            return false;
        // Both measures are recomputed for each candidate M. The first loop reaches at least 2
        // nodes per wavelength. The second aims for 4 or more nodes per wavelength and at most 2
        // samples per interval.
        auto nodesPerWavelength = [&](int m) {
            return waveLength / (static_cast<double>(range) / m);
        };
        auto samplesPerInterval = [&](int m) {
            return static_cast<double>(NX) / (m + 1);
        };
        M = 10;
        while (nodesPerWavelength(M) < 2)
        {
            ++M;
            if (samplesPerInterval(M) < 1)
                return false;
        }
        while (nodesPerWavelength(M) < 4 || samplesPerInterval(M) > 2)
        {
            ++M;
            // It backs off one step when the next M would leave fewer than one sample per interval
            // or exceed 15 nodes per wavelength. For example, range 10, wavelength 5 and 100
            // samples climb from M = 10 until M = 31 gives 15.5 nodes per wavelength, so M = 30
            // and DX = 1/3.
            if (samplesPerInterval(M) < 1 || nodesPerWavelength(M) > 15)
            {
                --M;
                break;
            }
        }
    }
    DX = static_cast<T>(range / static_cast<T>(M));
    return true;
}

template <class T>
double BSplineBase<T>::QEntry(int m1, int m2) const
{
    if (m1 > m2)
        std::swap(m1, m2);
    const int d = m2 - m1;
    if (d > 3)
        return 0.0;
    double q = 0.0;
    // Sums the penalty parts over the intervals both nodes' supports share, clipped to [0, M). For
    // an interior node, d = 0 gives 0.75 + 2.25 + 2.25 + 0.75 = 6·alpha, d = 1 gives −3.375·alpha
    // and d = 3 gives 0.375·alpha.
    const int last = std::min(m1 + 2, M) - 1;
    for (int m = std::max(m1 - 2, 0); m <= last; ++m)
        q += kPenaltyParts[d][m - m1 + 2];
    return q * alpha;
}

template <class T>
double BSplineBase<T>::BoundaryWeight(int m) const
{
    if (m > 1 && m < M - 1)
        return 0.0;
    // Columns 0 and 1 serve nodes 0 and 1, and columns 2 and 3 serve nodes M − 1 and M. BC is
    // always 0 after Setup.
    const int column = m >= M - 1 ? m + 3 - M : m;
    return kBoundaryWeights[BC][column];
}

template <class T>
double BSplineBase<T>::BasisValue(int m, T x) const
{
    // Uses the cubic B-spline of the distance in node spacings: 1 at the node, 0.25 one spacing
    // away, 0 from two spacings on.
    const double y = std::fabs((static_cast<double>(x) - (m * DX + static_cast<double>(xmin))) / DX);
    double r = 0.0;
    if (y < 2.0)
    {
        const double a = 2.0 - y;
        r = 0.25 * a * a * a;
        const double b = 1.0 - y;
        if (b > 0.0)
            r -= b * b * b;
    }
    // Adds the phantom node's function times the boundary weight. At x = xmin, node 0 gives 1 +
    // 0.25·(−4) = 0 and node 1 gives 0.25 + 0.25·(−1) = 0, so the curve meets the mean there.
    if (m == 0 || m == 1)
        r += BasisValue(-1, x) * BoundaryWeight(m);
    else if (m == M - 1 || m == M)
        r += BasisValue(M + 1, x) * BoundaryWeight(m);
    return r;
}

template <class T>
int BSplineBase<T>::IntervalOf(T x) const
{
    // Clamped before the conversion: far outside the range only "below" or "above" matters.
    const double interval = static_cast<double>(x - xmin) / DX;
    // Also catches NaN. The int cast truncates toward zero, so x slightly below xmin still maps to
    // interval 0.
    if (!(interval > -4.0))
        return -4;
    if (interval > M + 4.0)
        return M + 4;
    return static_cast<int>(interval);
}

template <class T>
void BSplineBase<T>::CalculateQ()
{
    SplineBandMatrix<T>& Q = base->Q;
    Q.Setup(M + 1, -kBands, kBands);
    Q.Fill(T(0));
    // A zero weight leaves only the least-squares term, which CalculateP adds.
    if (alpha == 0)
        return;
    for (int i = 0; i <= M; ++i)
    {
        Q[i][i] = static_cast<T>(QEntry(i, i));
        for (int j = i + 1; j <= std::min(M, i + 3); ++j)
            Q[i][j] = Q[j][i] = static_cast<T>(QEntry(i, j));
    }
    // Fold in the phantom nodes −1 and M + 1 through the boundary weights.
    for (int i = 0; i <= 1; ++i)
    {
        const double b1 = BoundaryWeight(i);
        for (int j = i; j < i + 4; ++j)
        {
            const double b2 = BoundaryWeight(j);
            const T u = static_cast<T>(QEntry(-1, i) * b2 + QEntry(-1, j) * b1);
            Q[i][j] += QEntry(-1, -1) * b2 * b1 + u;
            Q[j][i] = Q[i][j];
        }
    }
    for (int i = M - 1; i <= M; ++i)
    {
        const double b1 = BoundaryWeight(i);
        for (int j = i - 3; j <= i; ++j)
        {
            const double b2 = BoundaryWeight(j);
            const T u = static_cast<T>(QEntry(i, M + 1) * b2 + QEntry(j, M + 1) * b1);
            Q[i][j] += QEntry(M + 1, M + 1) * b2 * b1 + u;
            Q[j][i] = Q[i][j];
        }
    }
}

template <class T>
void BSplineBase<T>::CalculateP()
{
    SplineBandMatrix<T>& Q = base->Q;
    for (int k = 0; k < NX; ++k)
    {
        const T x = base->X[k];
        const int mx = IntervalOf(x);
        // Only the nodes mx − 1 to mx + 2 lie within two spacings of x. At x = xmin + 2.5·DX these
        // are nodes 1 to 4, at distances 1.5, 0.5, 0.5 and 1.5.
        for (int m = std::max(mx - 1, 0); m <= std::min(mx + 2, M); ++m)
        {
            const T pm = static_cast<T>(BasisValue(m, x));
            Q[m][m] += pm * pm;
            for (int n = m + 1; n <= std::min(mx + 2, M); ++n)
            {
                const T c = static_cast<T>(BasisValue(n, x)) * pm;
                Q[m][n] += c;
                Q[n][m] += c;
            }
        }
    }
}

template <class T>
bool BSplineBase<T>::FactorPQ()
{
    // Any nonzero result counts as failure, and OK stays false.
    if (LU_factor_banded(base->Q, kBands) != 0)
    {
        if (Debug)
            std::cerr << "LU_factor_banded() failed."
                      << "\n";
        return false;
    }
    if (Debug)
    {
        std::cerr << "LU decomposition: "
                  << "\n";
        PrintMatrix(base->Q, M + 1);
    }
    return true;
}

template <class T>
BSpline<T>::BSpline(const T* x, int nx, const T* y, double wavelength)
    : BSplineBase<T>(x, nx, wavelength), s(new BSplineState<T>)
{
    Solve(y);
}

template <class T>
BSpline<T>::~BSpline()
{
    delete s;
}

template <class T>
bool BSpline<T>::Solve(const T* y)
{
    if (!this->OK)
        return false;
    // The flag stays cleared until the solve succeeds, so a null y or a failed solve leaves
    // Evaluate returning 0.
    this->OK = false;
    if (!y)
        return false;
    const int M = this->M;
    const int NX = this->NX;
    std::vector<T>& A = s->A;
    A.assign(static_cast<size_t>(M + 1), T(0));

    T sum = T(0);
    for (int k = 0; k < NX; ++k)
        sum += y[k];
    // The fit is made to deviations from the mean, which matches the boundary functions that
    // vanish at both ends.
    mean = static_cast<T>(static_cast<double>(sum) / NX);
    if (BSplineBase<T>::Debug)
    {
        std::cerr << "Solving for B..."
                  << "\n";
        std::cerr << "Mean for y: " << mean << "\n";
    }

    for (int k = 0; k < NX; ++k)
    {
        const T x = this->base->X[k];
        const int mx = this->IntervalOf(x);
        for (int m = std::max(mx - 1, 0); m <= std::min(mx + 2, M); ++m)
            A[m] += this->BasisValue(m, x) * (y[k] - mean);
    }
    if (BSplineBase<T>::Debug)
    {
        std::cerr << "Solution a for (P+Q)a = b"
                  << "\n";
        std::cerr << " b: ";
        PrintVector(A, M);
    }
    // Solves (P + Q)·a = b in place, overwriting the right-hand side in A with the coefficients.
    if (LU_solve_banded(this->base->Q, A, kBands) != 0)
    {
        if (BSplineBase<T>::Debug)
            std::cerr << "LU_solve_banded() failed."
                      << "\n";
        return false;
    }
    this->OK = true;
    if (BSplineBase<T>::Debug)
    {
        std::cerr << " a: ";
        PrintVector(A, M);
        std::cerr << "LU factor of (P+Q) = "
                  << "\n";
        PrintMatrix(this->base->Q, M + 1);
    }
    return true;
}

template <class T>
T BSpline<T>::Evaluate(T x) const
{
    // Coefficients from a solve over an earlier set-up do not belong to the current nodes.
    if (!this->OK || s->A.size() != static_cast<size_t>(this->M + 1))
        return T(0);
    const int n = this->IntervalOf(x);
    T sum = T(0);
    for (int i = std::max(n - 1, 0); i <= std::min(n + 2, this->M); ++i)
        sum += this->BasisValue(i, x) * s->A[static_cast<size_t>(i)];
    return sum + mean;
}

template <class T>
const std::vector<T>& BSpline<T>::Coefficients() const
{
    return s->A;
}

// Only float is instantiated. The header declares these instantiations extern, so this is the only
// place their code is generated.
template class BSplineBase<float>;
template class BSpline<float>;
