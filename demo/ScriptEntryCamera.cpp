/*
 * Drives a camera in one of two modes set by the constructor. In path mode the constructor splits
 * each key into nine coordinates and fits one B-spline per coordinate over the key times; each
 * call evaluates all nine at the local time and points the camera with them. In linear mode the
 * first call records the camera's current pose, and each call blends from it to the stored target
 * by the shared ramp fraction. m_firstCall is cleared after every Execute, so the start pose is
 * taken once.
 */
#include "demo/ScriptEntryCamera.h"

#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "demo/ScriptRamp.h"

namespace
{
// The nine fitted coordinates of a key, in curve order.
void Coordinates(const CameraKey& key, float out[9])
{
    const Vec3* parts[3] = {&key.Up, &key.Eye, &key.LookAt};
    for (int i = 0; i < 3; ++i)
    {
        out[3 * i] = parts[i]->x;
        out[3 * i + 1] = parts[i]->y;
        out[3 * i + 2] = parts[i]->z;
    }
}

CameraKey PoseFromCoordinates(const float c[9])
{
    CameraKey key;
    key.Up = Vec3(c[0], c[1], c[2]);
    key.Eye = Vec3(c[3], c[4], c[5]);
    key.LookAt = Vec3(c[6], c[7], c[8]);
    return key;
}

Vec3 Blend(const Vec3& from, const Vec3& to, float s)
{
    return ScriptRamp<Vec3>::Blend(from, to, s);
}
} // namespace

ScriptEntryCamera::ScriptEntryCamera(float startTime, const std::vector<CameraKey>& keys, CoreCamera* camera)
    : ScriptEntry(startTime), m_camera(camera), m_linear(false)
{
    const size_t n = keys.size();
    std::vector<float> times(n);
    std::vector<float> coordinates[CurveCount];
    for (auto& values : coordinates)
        values.resize(n);

    // The end time is the running maximum of the key times as it stood before its last rise.
    float runningMax = -1.0f;
    for (size_t k = 0; k < n; ++k)
    {
        times[k] = keys[k].Time;
        // For key times 0, 2, 5 the end time steps through -1, 0 and 2, so the path ends at 2; a
        // single key leaves it at -1.
        if (keys[k].Time > runningMax)
        {
            m_endTime = runningMax;
            runningMax = keys[k].Time;
        }
        float c[CurveCount];
        Coordinates(keys[k], c);
        for (int i = 0; i < CurveCount; ++i)
            coordinates[i][k] = c[i];
    }

    m_fitted = true;
    for (int i = 0; i < CurveCount; ++i)
    {
        m_curves[i] = std::make_unique<BSpline<float>>(times.data(), static_cast<int>(n), coordinates[i].data(), 0.0);
        // One failed curve clears m_fitted for all nine, so the camera takes the mean pose rather
        // than mixing fitted and unfitted coordinates.
        m_fitted = m_fitted && m_curves[i]->ok();
    }

    m_hasKeys = n > 0;
    if (m_hasKeys && !m_fitted)
    {
        // The fit of times that span no range would be a curve through the mean at that one
        // time: pose the camera there.
        float mean[CurveCount];
        for (int i = 0; i < CurveCount; ++i)
        {
            double sum = 0.0;
            for (float v : coordinates[i])
                sum += v;
            mean[i] = static_cast<float>(sum / static_cast<double>(n));
        }
        m_meanPose = PoseFromCoordinates(mean);
    }
}

ScriptEntryCamera::ScriptEntryCamera(float startTime, const CameraKey* target, float duration, CoreCamera* camera)
    : ScriptEntry(startTime),
      m_camera(camera),
      m_duration(duration),
      m_linear(true),
      m_targetKey(std::make_unique<CameraKey>(*target))
{
}

ScriptEntryCamera::~ScriptEntryCamera() = default;

void ScriptEntryCamera::Execute(float localTime, float dt)
{
    if (m_linear)
        EvaluateLinear(localTime);
    else
        EvaluatePath(localTime);
    m_firstCall = false;
}

void ScriptEntryCamera::EvaluatePath(float t)
{
    if (m_fitted)
    {
        float c[CurveCount];
        for (int i = 0; i < CurveCount; ++i)
            c[i] = m_curves[i]->Evaluate(t);
        const CameraKey pose = PoseFromCoordinates(c);
        m_camera->LookAt(pose.Eye, pose.LookAt, pose.Up);
    }
    else if (m_hasKeys)
    {
        m_camera->LookAt(m_meanPose.Eye, m_meanPose.LookAt, m_meanPose.Up);
    }
    // An unfitted path, with or without keys, finishes in its first call; a fitted one runs until
    // the local time reaches m_endTime.
    if (t >= m_endTime || !m_fitted)
        m_finished = true;
}

void ScriptEntryCamera::EvaluateLinear(float t)
{
    if (m_firstCall)
    {
        m_startKey = std::make_unique<CameraKey>();
        m_startKey->Eye = m_camera->Eye;
        // The look-at point is one forward step from the eye and the up vector is the world up, so
        // the blend starts from the camera's present view.
        m_startKey->LookAt = m_camera->Eye + m_camera->Forward;
        m_startKey->Up = m_camera->WorldUp;
    }
    // Fraction sets m_finished once t reaches the duration, or at once for a duration of 0 or
    // less.
    const float s = ScriptRamp<Vec3>::Fraction(t, m_duration, &m_finished);
    m_camera->LookAt(Blend(m_startKey->Eye, m_targetKey->Eye, s), Blend(m_startKey->LookAt, m_targetKey->LookAt, s),
                     Blend(m_startKey->Up, m_targetKey->Up, s));
}
