/*
 * Keeps a camera's projection, view and culling planes in step. SetPerspective builds the
 * projection and stores near, far and the frustum half-sizes. LookAt derives an orthonormal basis
 * and hands it to UpdateView for the view matrix. Both end in UpdateFrustum, which rebuilds the
 * six planes from the half-sizes of the last SetPerspective and the eye and axes last stored, so
 * either call refreshes the planes. IsBoxVisible then tests placed boxes against those planes.
 */
#include "core/math/CoreCamera.h"

#include "core/math/CoreMath.h"

#include <cmath>

namespace
{
// Below this sine of the angle between world-up and the view direction their cross product
// carries no usable direction.
constexpr float kParallelSine = 1e-6f;

// Any finite vector with squared length above 0.5 passes; this separates a set axis from the zero
// axes of a fresh camera or from a non-finite one.
bool IsUnitAxis(const Vec3& v)
{
    const float lengthSq = Vec3LengthSq(&v);
    return std::isfinite(lengthSq) && lengthSq > 0.5f;
}

// A right axis perpendicular to forward when world-up gives none: the previous right axis with
// its forward part removed, else the world axis least aligned with forward.
Vec3 FallbackRight(const Vec3& previousRight, const Vec3& forward)
{
    if (IsUnitAxis(previousRight))
    {
        // Previous right (1, 0, 0) with forward (0.6, 0, 0.8) leaves (0.64, 0, −0.48), whose
        // length 0.8 passes the test below, so it is normalised and kept.
        Vec3 right = previousRight - forward * Vec3Dot(&previousRight, &forward);
        if (Vec3Length(&right) > 0.1f)
            return *Vec3Normalize(&right, &right);
    }
    const float ax = std::fabs(forward.x), ay = std::fabs(forward.y), az = std::fabs(forward.z);
    // Takes the world axis with the smallest forward component, ties going to y and then x:
    // forward (0, 1, 0) picks (1, 0, 0), and the cross product gives right (0, 0, 1).
    const Vec3 axis = (ay <= ax && ay <= az) ? Vec3(0, 1, 0) : (ax <= az ? Vec3(1, 0, 0) : Vec3(0, 0, 1));
    Vec3 right;
    Vec3Cross(&right, &axis, &forward);
    return *Vec3Normalize(&right, &right);
}
} // namespace

CoreCamera::CoreCamera() : Projection(Matrix::Identity()), View(Matrix::Identity()), WorldUp(0.0f, 1.0f, 0.0f) {}

void CoreCamera::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    const float half = fovY / 2.0f;
    const float cot = std::cos(half) / std::sin(half);
    const float t = std::tan(half);
    Near = zNear;
    Far = zFar;
    // With fovY π/2, aspect 2, near 1 and far 100, tan is 1, so the near half-height is 1 and
    // half-width 2, and the far ones are 100 and 200.
    NearHalfHeight = t * zNear;
    NearHalfWidth = t * zNear * aspect;
    FarHalfHeight = t * zFar;
    FarHalfWidth = t * zFar * aspect;

    Projection = Matrix();
    Projection.m[0][0] = cot / aspect;
    Projection.m[1][1] = cot;
    // After the divide by w = z, depth is far·(z − near)/((far − near)·z): 0 at z = near and 1 at
    // z = far.
    Projection.m[2][2] = zFar / (zFar - zNear);
    Projection.m[2][3] = 1.0f;
    Projection.m[3][2] = -zNear * zFar / (zFar - zNear);
    UpdateFrustum();
}

void CoreCamera::LookAt(const Vec3& eye, const Vec3& at, const Vec3& worldUp)
{
    Vec3 forward = at - eye;
    if (Vec3Length(&forward) > 0.0f)
        Vec3Normalize(&forward, &forward);
    else
        forward = IsUnitAxis(Forward) ? Forward : Vec3(0.0f, 0.0f, 1.0f);

    Vec3 right;
    Vec3Cross(&right, &worldUp, &forward);
    const float rightLength = Vec3Length(&right);
    // The threshold scales with worldUp's length, so a non-unit world-up works; a world-up along
    // forward, or a non-finite one, takes the fallback.
    if (rightLength > kParallelSine * Vec3Length(&worldUp) && std::isfinite(rightLength))
        Vec3Normalize(&right, &right);
    else
        right = FallbackRight(Right, forward);

    Vec3 up;
    Vec3Cross(&up, &forward, &right);
    Vec3Normalize(&up, &up);

    // Members are stored only after both fallbacks have run, because those fallbacks read the
    // previous Forward and Right.
    Forward = forward;
    Right = right;
    Up = up;
    Eye = eye;
    WorldUp = worldUp;
    UpdateView();
}

void CoreCamera::UpdateView()
{
    Matrix translation = Matrix::Identity();
    translation.m[3][0] = -Eye.x;
    translation.m[3][1] = -Eye.y;
    translation.m[3][2] = -Eye.z;
    Matrix rotation = Matrix::Identity();
    const Vec3* axes[3] = {&Right, &Up, &Forward};
    for (int column = 0; column < 3; ++column)
    {
        rotation.m[0][column] = axes[column]->x;
        rotation.m[1][column] = axes[column]->y;
        rotation.m[2][column] = axes[column]->z;
    }
    // Translation applies first, then projection onto the axis columns: Eye (0, 0, −5) with
    // Forward (0, 0, 1) puts the origin at view z = 5.
    MatrixMultiply(&View, &translation, &rotation);
    UpdateFrustum();
}

void CoreCamera::UpdateFrustum()
{
    const Vec3 nc = Eye + Forward * Near;
    const Vec3 fc = Eye + Forward * Far;
    const Vec3 nUp = Up * NearHalfHeight, nRight = Right * NearHalfWidth;
    const Vec3 fUp = Up * FarHalfHeight, fRight = Right * FarHalfWidth;
    const Vec3 ntl = nc + nUp - nRight, ntr = nc + nUp + nRight;
    const Vec3 nbl = nc - nUp - nRight, nbr = nc - nUp + nRight;
    const Vec3 ftl = fc + fUp - fRight, ftr = fc + fUp + fRight;
    const Vec3 fbl = fc - fUp - fRight, fbr = fc - fUp + fRight;

    // Each plane from two edges and a point on it; the edge order makes the normal face out.
    struct PlaneEdges
    {
        Vec3 e1, e2, p;
    };
    const PlaneEdges edges[PlaneCount] = {
        {ftl - ntl, ntr - ntl, ntr}, // top
        {fbr - nbr, nbl - nbr, nbl}, // bottom
        {fbl - nbl, ntl - nbl, ntl}, // left
        {fbr - ntr, nbr - ntr, nbr}, // right
        {nbr - ntr, ntl - ntr, ntl}, // near
        {fbl - ftl, ftr - ftl, ftr}, // far
    };
    for (int i = 0; i < PlaneCount; ++i)
    {
        Vec3 normal;
        Vec3Cross(&normal, &edges[i].e1, &edges[i].e2);
        Vec3Normalize(&normal, &normal);
        Planes[i] = Vec4(normal.x, normal.y, normal.z, -Vec3Dot(&normal, &edges[i].p));
    }
}

bool CoreCamera::IsBoxVisible(const float box[6], const Matrix& world) const
{
    Vec3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i pick max over min for x, y and z: i = 5 gives (max x, min y, max
        // z).
        const Vec3 corner(box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]);
        Vec3TransformCoord(&corners[i], &corner, &world);
    }
    for (const Vec4& plane : Planes)
    {
        const Vec3 normal(plane.x, plane.y, plane.z);
        int inside = 0, outside = 0;
        for (int i = 0; i < 8 && (inside == 0 || outside == 0); ++i)
        {
            if (Vec3Dot(&normal, &corners[i]) + plane.w > 0.0f)
                ++outside;
            else
                ++inside;
        }
        if (inside == 0)
            return false;
        // A box straddling the top plane is accepted even when it lies wholly beyond the far
        // plane.
        if (outside > 0)
            return true;
    }
    return true;
}
