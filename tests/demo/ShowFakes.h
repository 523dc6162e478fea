// Stand-ins for what the show's timelines act on, so that entries, timelines and whole runs of
// the director's frame logic can be checked without a window: a recording sound service with
// a loaded sound bank, plain exposure and light variables, switchable models that log their
// switches, a plain skull model, overlay images with made-up views, and camera key files.
#pragma once

#include "core/math/CoreCamera.h"
#include "demo/CameraKey.h"
#include "demo/Overlay.h"
#include "demo/OverlayImages.h"
#include "demo/ShowTimelines.h"
#include "demo/SoundBank.h"
#include "scene/ActivatableModel.h"
#include "scene/Model.h"
#include "tests/demo/RecordingAudio.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Hands out a distinct made-up view per file name (never drawn), counts what is held, and
// fails the names in `missing` the way the cache fails an image it cannot make.
class FakeImages : public OverlayImages
{
public:
    gpu::ShaderResourceView* Acquire(const std::string& fileName) override;
    void Release(gpu::ShaderResourceView* view) override;
    void Expect(const std::string& fileName) override { expected.push_back(fileName); }

    // The file name of a view handed out, "" for any other.
    std::string NameOf(const gpu::ShaderResourceView* view) const;

    std::vector<std::string> missing;
    std::map<std::string, int> held;     // acquisitions not yet released, per name
    std::map<std::string, int> acquired; // every acquisition, per name
    std::vector<std::string> expected;   // every image announced, in order

private:
    std::vector<std::unique_ptr<char>> m_tokens;
    std::map<const gpu::ShaderResourceView*, std::string> m_names;
};

// A model with only the two switches; logs "<name> render 1", "<name> animate 0", ...
class SwitchModel : public ActivatableModel
{
public:
    SwitchModel(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    void SetRender(bool on) override;
    void SetAnimate(bool on) override;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// A model that draws nothing: its matrices are all that is looked at.
class PlainModel : public Model
{
public:
    explicit PlainModel(const std::string& name);
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override {}
};

// Writes camera keys to a text file of this process under the test's temporary folder; returns
// its path.
std::string WriteCameraKeys(const std::string& fileName, const std::vector<CameraKey>& keys);
// Keys every `step` seconds from `first` to `last` flying along x at height 300, looking along
// +z with up (0, 1, 0). The path's end time is last - step.
std::vector<CameraKey> FlightKeys(float first, float last, float step);

// Everything a ShowCast points at. The recording sound service is CoreAudio::Instance while the
// object lives.
class FakeShow
{
public:
    FakeShow();
    ~FakeShow();
    FakeShow(const FakeShow&) = delete;
    FakeShow& operator=(const FakeShow&) = delete;

    // The cast over these objects, with the given key files and model-hiding step.
    ShowCast Cast(const std::string& outdoorKeys, const std::string& indoorKeys);

    RecordingAudio* audio;
    std::unique_ptr<SoundBank> sounds;
    float exposure = 0.8f; // as set-up leaves it
    bool brightPass = false;
    Vec3 lightDirections[3];
    Vec3 lightColours[3];
    std::vector<std::string> switches;
    SwitchModel fire{"fire", &switches};
    SwitchModel water{"water", &switches};
    PlainModel skull{"skull"};
    bool skullVisible = false;
    float skullAlpha = 0.0f;
    FakeImages images;
    OverlayList overlays;
    CoreCamera outdoorView, indoorView, indoorLight;

private:
    CoreAudio* m_previousAudio;
    std::unique_ptr<RecordingAudio> m_audio;
};
