// A square band matrix with a fixed number of bands below and above the diagonal, and an LU
// factorisation and solve without pivoting that stay inside the bands. Used by the smoothing
// B-spline fit, whose normal equations are symmetric, positive definite and banded.
#pragma once

#include <cmath>
#include <cstdlib>
#include <vector>

template <class T>
class SplineBandMatrix
{
public:
    // A view of one row: row[j] is Element(i, j).
    class RowView
    {
    public:
        RowView(SplineBandMatrix& matrix, int row) : m_matrix(matrix), m_row(row) {}
        T& operator[](int column) { return m_matrix.Element(m_row, column); }

    private:
        SplineBandMatrix& m_matrix;
        int m_row;
    };

    SplineBandMatrix() = default;
    SplineBandMatrix(const SplineBandMatrix&) = delete;
    SplineBandMatrix& operator=(const SplineBandMatrix&) = delete;

    // Allocates n × n with bands bottom..top (bottom <= 0 <= top in practice). False, leaving the
    // matrix as it was, when top < bottom, n < 1 or n is smaller than either band index.
    bool Setup(int n, int bottom, int top)
    {
        if (top < bottom || n < 1 || n < std::abs(bottom) || n < std::abs(top))
            return false;
        m_top = top;
        m_bottom = bottom;
        m_bandCount = top - bottom + 1;
        m_bands.assign(static_cast<size_t>(m_bandCount), std::vector<T>());
        for (int k = bottom; k <= top; ++k)
            m_bands[static_cast<size_t>(k - bottom)].assign(static_cast<size_t>(n - std::abs(k)), T());
        m_n = static_cast<unsigned>(n);
        m_outOfBand = T();
        return true;
    }

    // Every band element and the shared out-of-band value.
    void Fill(T value)
    {
        for (std::vector<T>& band : m_bands)
            band.assign(band.size(), value);
        m_outOfBand = value;
    }

    // Element (i, j). Every position outside the bands refers to one shared value, so reading
    // there is always safe and writing there changes that value only.
    T& Element(int i, int j)
    {
        const int k = j - i;
        if (k < m_bottom || k > m_top || i < 0 || j < 0)
            return m_outOfBand;
        std::vector<T>& band = m_bands[static_cast<size_t>(k - m_bottom)];
        const size_t position = static_cast<size_t>(i < j ? i : j);
        return position < band.size() ? band[position] : m_outOfBand;
    }

    RowView operator[](int i) { return RowView(*this, i); }

    unsigned Size() const { return m_n; }
    int Top() const { return m_top; }
    int Bottom() const { return m_bottom; }

private:
    int m_top = 0;
    int m_bottom = 0;
    int m_bandCount = 0;
    std::vector<std::vector<T>> m_bands; // from the bottom band up
    unsigned m_n = 0;
    T m_outOfBand = T();
};

// A pivot the factorisation can divide by: neither zero nor an infinity or NaN carried in from
// entries that overflowed.
template <class T>
bool UsablePivot(T pivot)
{
    return pivot != T(0) && std::isfinite(static_cast<double>(pivot));
}

// In-place LU factors (unit lower triangle implied) of a band matrix whose L and U have the
// given half-bandwidth. 0 on success, 1 on a zero or non-finite pivot.
template <class T>
int LU_factor_banded(SplineBandMatrix<T>& a, int bands)
{
    const int n = static_cast<int>(a.Size());
    for (int j = 0; j < n; ++j)
    {
        if (!UsablePivot(a[j][j]))
            return 1;
        const int first = j - bands > 0 ? j - bands : 0;
        for (int i = first; i <= j; ++i)
        {
            T sum = T(0);
            for (int k = first; k < i; ++k)
                sum += a[i][k] * a[k][j];
            a[i][j] -= sum;
        }
        // The reduced pivot divides the column below; a zero or non-finite one there would
        // spread non-finite factors silently, so it fails like a zero pivot found beforehand.
        if (!UsablePivot(a[j][j]))
            return 1;
        const int last = j + bands < n - 1 ? j + bands : n - 1;
        for (int i = j + 1; i <= last; ++i)
        {
            T sum = T(0);
            for (int k = (i - bands > 0 ? i - bands : 0); k < j; ++k)
                sum += a[i][k] * a[k][j];
            a[i][j] = (a[i][j] - sum) / a[j][j];
        }
    }
    return 0;
}

// Solves LU·x = b in place with factors from LU_factor_banded; 0 on success, 1 on failure (a
// zero or non-finite pivot, or a solution that is not finite).
template <class T>
int LU_solve_banded(SplineBandMatrix<T>& a, std::vector<T>& b, int bands = 3)
{
    const int n = static_cast<int>(a.Size());
    if (n == 0 || b.size() < static_cast<size_t>(n))
        return 1;
    for (int r = 1; r < n; ++r)
    {
        T sum = T(0);
        for (int k = (r - bands > 0 ? r - bands : 0); k < r; ++k)
            sum += a[r][k] * b[static_cast<size_t>(k)];
        b[static_cast<size_t>(r)] -= sum;
    }
    if (!UsablePivot(a[n - 1][n - 1]))
        return 1;
    b[static_cast<size_t>(n - 1)] /= a[n - 1][n - 1];
    for (int r = n - 2; r >= 0; --r)
    {
        if (!UsablePivot(a[r][r]))
            return 1;
        T sum = T(0);
        const int last = r + bands < n - 1 ? r + bands : n - 1;
        for (int c = r + 1; c <= last; ++c)
            sum += a[r][c] * b[static_cast<size_t>(c)];
        b[static_cast<size_t>(r)] = (b[static_cast<size_t>(r)] - sum) / a[r][r];
    }
    for (int r = 0; r < n; ++r)
        if (!std::isfinite(static_cast<double>(b[static_cast<size_t>(r)])))
            return 1;
    return 0;
}
