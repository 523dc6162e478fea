// The only place that sees newmat: its headers pull in a global using-directive and their own
// exception family, both kept inside this file.
#include "lighting/SHLighting.h"

#include "core/CoreExc.h"

#include <newmat.h>
#include <newmatap.h>

#include <algorithm>
#include <cmath>
#include <string>

void SHLighting::EigenDecompose(const float m[16][16], float values[16], float vectors[16][16])
{
    NEWMAT::SymmetricMatrix symmetric(16);
    for (int i = 0; i < 16; ++i)
        for (int j = i; j < 16; ++j)
            symmetric(i + 1, j + 1) = m[i][j];
    NEWMAT::DiagonalMatrix eigenvalues(16);
    NEWMAT::Matrix eigenvectors(16, 16);
    try
    {
        NEWMAT::Jacobi(symmetric, eigenvalues, eigenvectors);
    }
    catch (NEWMAT::BaseException&)
    {
        const char* text = NEWMAT::BaseException::what();
        throw CoreExc(std::string("SH eigen-decomposition failed: ") + (text ? text : ""));
    }
    int order[16];
    for (int k = 0; k < 16; ++k)
        order[k] = k;
    // Stable, so equal magnitudes (all sixteen at an unoccluded texel) keep the library's order.
    std::stable_sort(order, order + 16,
                     [&](int a, int b) { return std::fabs(eigenvalues(a + 1)) < std::fabs(eigenvalues(b + 1)); });
    for (int k = 0; k < 16; ++k)
    {
        values[k] = static_cast<float>(eigenvalues(order[k] + 1));
        for (int i = 0; i < 16; ++i)
            vectors[k][i] = static_cast<float>(eigenvectors(i + 1, order[k] + 1));
    }
}
