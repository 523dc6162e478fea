// The CPU side of parallel-split shadow maps: where the view camera's depth range is cut, how
// the cuts read in the view camera's clip space, and the crop that fits each split's frustum
// into the light's view. Plain functions on matrices and floats, in single precision.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec4.h"

#include <vector>

namespace ShadowSplits
{
// Blend between logarithmic (1) and uniform (0) split spacing.
constexpr float Lambda = 0.68f;
// Texels of blur per unit of crop magnification.
constexpr float BlurTexelsPerScale = 5.0f;
// Widest box the shadow blur takes. Crops that only graze the light's view magnify by
// hundreds, which would make each blur pass read a thousand texels per pixel; past this the
// wider blur no longer shows. The box blur shader clamps its tap count to the same value.
constexpr int MaxBlurWidth = 64;

// The splitCount + 1 distances z(0) = near … z(splitCount) = far.
std::vector<float> Distances(float zNear, float zFar, int splitCount);

// The boundary between split k and k + 1 as the view camera's clip-space z before the divide,
// f/(f − n)·(z(k + 1) − n), for k = 0 … splitCount − 2; the largest float in the other places.
Vec4 Boundaries(const std::vector<float>& distances, float zNear, float zFar);

struct Crop
{
    float minX = -1.0f, minY = -1.0f, maxX = 1.0f, maxY = 1.0f; // light clip-space bounds, after the border
    float scaleX = 1.0f, scaleY = 1.0f;
    Matrix matrix = Matrix::Identity(); // light clip space → cropped light clip space
};

// The crop of a split whose eight frustum corners are given in the light's clip space (x, y,
// z, w before the divide). A corner in front of the light's near plane (z < 0), or bounds that
// miss the light's view, give the full view; the bounds grow by border and stay in [−1, 1].
Crop CropFromCorners(const Vec4 corners[8], float border);

// The crop of the split from distance a to b of a view camera (view, projection) seen by a
// light camera (lightView, lightProjection).
Crop SplitCrop(const Matrix& view, const Matrix& projection, const Matrix& lightView, const Matrix& lightProjection,
               float a, float b, float border);

// The box of a blur width in texels: ⌊width + 0.5⌋, at most MaxBlurWidth.
int BlurBox(float width);
} // namespace ShadowSplits
