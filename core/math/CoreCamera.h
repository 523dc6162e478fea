// The camera record of the engine: a left-handed perspective projection onto depth 0..1, a
// look-at view, the eye with its three axes, and the view frustum as six outward planes for
// box culling. Effect broadcasts, the audio listener, shadow maps and camera script entries
// read the fields directly.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

class CoreCamera
{
public:
    // Indices into Planes.
    enum PlaneIndex
    {
        PlaneTop,
        PlaneBottom,
        PlaneLeft,
        PlaneRight,
        PlaneNear,
        PlaneFar,
        PlaneCount
    };

    // Identity projection and view, zero eye and axes, world-up (0, 1, 0). Near, far, the
    // half-sizes and the planes get their values from the first SetPerspective.
    CoreCamera();

    // Projection, near and far and the frustum's half-sizes; keeps view, eye and axes.
    void SetPerspective(float fovY, float aspect, float zNear, float zFar);

    // Axes from eye, target and world-up, then the view and the frustum. A target at the eye
    // keeps the previous forward axis, and a world-up parallel to the view direction keeps
    // the previous right axis (or picks a world axis), so the camera never turns non-finite.
    void LookAt(const Vec3& eye, const Vec3& at, const Vec3& worldUp);

    // View matrix from Eye and the axes (for callers that set them directly), then the frustum.
    void UpdateView();

    // The six planes from eye, axes, distances and half-sizes.
    void UpdateFrustum();

    // box: minimum x, y, z then maximum x, y, z in object space, placed by world. False only
    // when all eight corners lie outside one plane; the test stops at the first plane the box
    // straddles, so it is conservative.
    bool IsBoxVisible(const float box[6], const Matrix& world) const;

    Matrix Projection;
    Matrix View;
    Vec3 Eye;
    Vec3 Right;
    Vec3 Up;
    Vec3 Forward;
    Vec3 WorldUp;
    float Near = 0.0f;
    float Far = 0.0f;
    float NearHalfWidth = 0.0f;
    float NearHalfHeight = 0.0f;
    float FarHalfWidth = 0.0f;
    float FarHalfHeight = 0.0f;
    // Normal x, y, z and d; a point p is inside when normal·p + d <= 0.
    Vec4 Planes[PlaneCount];
};
