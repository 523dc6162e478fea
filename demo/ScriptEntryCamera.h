// Timeline entry that moves a camera: either along a path of camera keys, each coordinate of
// eye, look-at point and up vector fitted with a smoothing B-spline over the key times, or in
// one linear move from wherever the camera is when the entry starts to a target pose.
#pragma once

#include "demo/CameraKey.h"
#include "demo/ScriptEntry.h"
#include "extern/bspline/BSpline.h"

#include <memory>
#include <vector>

class CoreCamera;

class ScriptEntryCamera : public ScriptEntry
{
public:
    // Path mode. The curves are fitted here, once. The entry finishes at the first local time
    // at or past the second-to-last rise of the key times (the second-to-last key for
    // increasing times). Without keys it leaves the camera alone and finishes at once; when
    // the key times span no range it poses the camera at the keys' mean pose.
    ScriptEntryCamera(float startTime, const std::vector<CameraKey>& keys, CoreCamera* camera);

    // Linear mode: from the camera's pose at the first update to target (its time unused) over
    // duration seconds. A duration that is not positive jumps to the target at once.
    ScriptEntryCamera(float startTime, const CameraKey* target, float duration, CoreCamera* camera);

    ~ScriptEntryCamera() override;

    void Execute(float localTime, float dt) override;

    float GetEndTime() const { return m_endTime; }

private:
    // Curve order: up x, y, z, eye x, y, z, look-at x, y, z.
    enum
    {
        CurveCount = 9
    };

    void EvaluatePath(float t);
    void EvaluateLinear(float t);

    std::unique_ptr<BSpline<float>> m_curves[CurveCount];
    float m_endTime = -1.0f;
    CoreCamera* m_camera;
    float m_duration = 0.0f;
    bool m_linear;
    bool m_firstCall = true;
    std::unique_ptr<CameraKey> m_targetKey;
    std::unique_ptr<CameraKey> m_startKey;
    // Path mode: whether the curves are usable, else the pose used instead.
    bool m_fitted = false;
    bool m_hasKeys = false;
    CameraKey m_meanPose;
};
