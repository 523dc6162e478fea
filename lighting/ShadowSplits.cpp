/*
 * Holds the pure math behind the splits. It places split distances along the view depth and maps
 * the inner ones to boundary values for the effects. It fits each split's frustum slab into the
 * light's clip square as a scale-and-offset crop, and turns a blur width into a capped box.
 * ShadowMap calls Distances, then SplitCrop for each split, then Boundaries and BlurBox.
 */
#include "lighting/ShadowSplits.h"

#include "core/math/CoreMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ShadowSplits
{
// Each inner distance blends the logarithmic split zNear·(zFar/zNear)^t with the uniform one by
// Lambda. For near 1, far 100 and 2 splits, t = 0.5 gives 10 and 50.5, so z = 50.5 − 40.5·Lambda.
// zNear must be positive for the ratio's power.
std::vector<float> Distances(float zNear, float zFar, int splitCount)
{
    std::vector<float> z;
    z.reserve(static_cast<size_t>(splitCount) + 1);
    for (int i = 0; i < splitCount; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(splitCount);
        const float d = std::pow(zFar / zNear, t);
        const float u = t * (zFar - zNear) + zNear;
        z.push_back((d * zNear - u) * Lambda + u);
    }
    z.push_back(zFar);
    return z;
}

Vec4 Boundaries(const std::vector<float>& distances, float zNear, float zFar)
{
    // Unused entries stay FLT_MAX. Only the splitCount − 1 inner distances are mapped, at most
    // three, each by zFar/(zFar − zNear)·(z − zNear).
    float b[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    const int splitCount = static_cast<int>(distances.size()) - 1;
    for (int k = 0; k + 1 < splitCount && k < 4; ++k)
        b[k] = zFar / (zFar - zNear) * (distances[k + 1] - zNear);
    return Vec4(b[0], b[1], b[2], b[3]);
}

Crop CropFromCorners(const Vec4 corners[8], float border)
{
    Crop c;
    c.minX = c.minY = 1.0f;
    c.maxX = c.maxY = -1.0f;
    bool full = false;
    for (int i = 0; i < 8 && !full; ++i)
    {
        // A corner with negative light clip z falls back to the whole light view.
        if (corners[i].z < 0.0f)
        {
            full = true;
            break;
        }
        const float x = corners[i].x / corners[i].w;
        const float y = corners[i].y / corners[i].w;
        c.minX = std::min(c.minX, x);
        c.maxX = std::max(c.maxX, x);
        c.minY = std::min(c.minY, y);
        c.maxY = std::max(c.maxY, y);
    }
    // A box lying wholly outside the square, or with zero width or height, also gets the whole
    // view.
    if (full || c.maxX <= -1.0f || c.maxY <= -1.0f || c.minX >= 1.0f || c.minY >= 1.0f || c.maxX - c.minX <= 0.0f ||
        c.maxY - c.minY <= 0.0f)
    {
        c.minX = c.minY = -1.0f;
        c.maxX = c.maxY = 1.0f;
    }
    c.minX = std::clamp(c.minX - border, -1.0f, 1.0f);
    c.minY = std::clamp(c.minY - border, -1.0f, 1.0f);
    c.maxX = std::clamp(c.maxX + border, -1.0f, 1.0f);
    c.maxY = std::clamp(c.maxY + border, -1.0f, 1.0f);

    // Maps [min, max] onto [−1, 1]: min −0.5 and max 0.25 give scale 2/0.75 ≈ 2.67 and offset
    // 0.33, sending −0.5 to −1 and 0.25 to 1.
    c.scaleX = 2.0f / (c.maxX - c.minX);
    c.scaleY = 2.0f / (c.maxY - c.minY);
    c.matrix = Matrix::Identity();
    c.matrix.m[0][0] = c.scaleX;
    c.matrix.m[1][1] = c.scaleY;
    c.matrix.m[3][0] = -0.5f * (c.minX + c.maxX) * c.scaleX;
    c.matrix.m[3][1] = -0.5f * (c.minY + c.maxY) * c.scaleY;
    return c;
}

Crop SplitCrop(const Matrix& view, const Matrix& projection, const Matrix& lightView, const Matrix& lightProjection,
               float a, float b, float border)
{
    // View space of the view camera → clip space of the light.
    Matrix inverseView;
    MatrixInverse(&inverseView, &view);
    Matrix toLight;
    MatrixMultiply(&toLight, &inverseView, &lightView);
    MatrixMultiply(&toLight, &toLight, &lightProjection);

    // At view depth d the frustum reaches d/m[0][0] across and d/m[1][1] up, so these are the
    // eight corners of the slab between depths a and b.
    const float x = 1.0f / projection.m[0][0];
    const float y = 1.0f / projection.m[1][1];
    const Vec3 corners[8] = {
        Vec3(-a * x, a * y, a), Vec3(a * x, a * y, a), Vec3(-a * x, -a * y, a), Vec3(a * x, -a * y, a),
        Vec3(-b * x, b * y, b), Vec3(b * x, b * y, b), Vec3(-b * x, -b * y, b), Vec3(b * x, -b * y, b),
    };
    Vec4 light[8];
    Vec3TransformArray(light, sizeof(Vec4), corners, sizeof(Vec3), &toLight, 8);
    return CropFromCorners(light, border);
}

int BlurBox(float width)
{
    // Rounds half up, so 3.4 gives 3 and 3.5 gives 4; any width from MaxBlurWidth on gives
    // MaxBlurWidth.
    const float box = std::floor(width + 0.5f);
    return box < static_cast<float>(MaxBlurWidth) ? static_cast<int>(box) : MaxBlurWidth;
}
} // namespace ShadowSplits
