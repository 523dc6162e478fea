// Smoothing cubic B-spline fit of sampled values y(x): equally spaced nodes over the range of
// the samples, least squares with a second-derivative penalty and boundary conditions that
// make the curve equal the mean of the y values at both ends of the range. The normal equations
// are factored once per set of x values; any number of y sets can then be solved and evaluated.
#pragma once

#include <vector>

template <class T>
struct BSplineBaseState;
template <class T>
struct BSplineState;

template <class T>
class BSplineBase
{
public:
    // Prepares the fit over nx sample positions. A cut-off wavelength of 0 asks for the default:
    // two node intervals per sample over the samples' range.
    BSplineBase(const T* x, int nx, double wavelength);
    virtual ~BSplineBase();
    BSplineBase(const BSplineBase&) = delete;
    BSplineBase& operator=(const BSplineBase&) = delete;

    // The whole preparation: nodes, penalty, least-squares matrix and its factors. False (and
    // ok() false) for no samples, null x, a negative wavelength, samples that do not span a
    // range (one sample, or all at the same x), a failed node search, a penalty weight too large
    // for T (positions within about 1e-10 of each other) or a zero or non-finite pivot.
    bool Setup(const T* x, int nx, double wavelength);

    bool ok() const { return OK; }
    int nX() const { return NX; }
    int nodeIntervals() const { return M; }
    double nodeSpacing() const { return DX; }
    double Alpha() const { return alpha; }
    double Wavelength() const { return waveLength; }
    T Xmin() const { return xmin; }
    T Xmax() const { return xmax; }

    // Writes the fit's progress to standard error when set; nothing in the program sets it.
    static bool Debug;

protected:
    double BasisValue(int m, T x) const;
    int IntervalOf(T x) const;

    double waveLength = 0.0;
    int NX = 0;
    int K = 2;
    int BC = 0;
    T xmax = T();
    T xmin = T();
    int M = 0;
    double DX = 0.0;
    double alpha = 0.0;
    bool OK = false;
    BSplineBaseState<T>* base;

private:
    bool ChooseNodeIntervals();
    void CalculateQ();
    void CalculateP();
    bool FactorPQ();
    double QEntry(int m1, int m2) const;
    double BoundaryWeight(int m) const;
};

template <class T>
class BSpline : public BSplineBase<T>
{
public:
    // Prepares the fit over x and solves it for y.
    BSpline(const T* x, int nx, const T* y, double wavelength);
    ~BSpline() override;

    // Coefficients for new y values over the same x values, reusing the factorisation.
    bool Solve(const T* y);

    // The fitted curve at x; 0 when the fit is not usable.
    T Evaluate(T x) const;

    T Mean() const { return mean; }
    const std::vector<T>& Coefficients() const;

private:
    BSplineState<T>* s;
    T mean = T();
};

template <class T>
bool BSplineBase<T>::Debug = false;

extern template class BSplineBase<float>;
extern template class BSpline<float>;
