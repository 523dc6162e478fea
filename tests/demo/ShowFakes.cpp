/*
 * Test fakes for the show's timelines. FakeImages counts image acquisitions and releases, and
 * hands out one made-up pointer per file name. SwitchModel logs every render and animate switch to
 * a shared list. WriteCameraKeys and FlightKeys produce camera key files. FakeShow installs a
 * RecordingAudio as CoreAudio::Instance for its lifetime and loads a sound bank. Its Cast gathers
 * pointers to its own members, so a cast must not outlive the FakeShow it came from.
 */
#include "tests/demo/ShowFakes.h"

#include "core/math/CoreMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <unistd.h>

gpu::ShaderResourceView* FakeImages::Acquire(const std::string& fileName)
{
    // `acquired` counts every request, including names listed as missing; `held` counts only those
    // that return a view.
    ++acquired[fileName];
    if (std::find(missing.begin(), missing.end(), fileName) != missing.end())
        return nullptr;
    ++held[fileName];
    // A repeated name gets the same pointer back, so identity comparisons in tests match.
    for (const auto& named : m_names)
        if (named.second == fileName)
            return const_cast<gpu::ShaderResourceView*>(named.first);
    // A made-up address per name: only compared, never used as a view.
    m_tokens.push_back(std::make_unique<char>());
    // Each one-byte allocation gives a distinct address that stays valid while this FakeImages
    // lives.
    auto* view = reinterpret_cast<gpu::ShaderResourceView*>(m_tokens.back().get());
    m_names[view] = fileName;
    return view;
}

void FakeImages::Release(gpu::ShaderResourceView* view)
{
    const std::string name = NameOf(view);
    // An unknown view maps to the empty name, whose `held` count is 0, so the expectation fails.
    EXPECT_GT(held[name], 0) << "released more often than acquired: " << name;
    --held[name];
}

std::string FakeImages::NameOf(const gpu::ShaderResourceView* view) const
{
    const auto found = m_names.find(view);
    return found == m_names.end() ? "" : found->second;
}

void SwitchModel::SetRender(bool on)
{
    // The base switch runs first, then an entry such as "name render 1" is logged.
    ActivatableModel::SetRender(on);
    m_log->push_back(m_name + " render " + (on ? "1" : "0"));
}

void SwitchModel::SetAnimate(bool on)
{
    ActivatableModel::SetAnimate(on);
    m_log->push_back(m_name + " animate " + (on ? "1" : "0"));
}

namespace
{
const float kUnitBox[6] = {0, 0, 0, 1, 1, 1};
}

// A model with no device or resources, only a name and a fixed box.
PlainModel::PlainModel(const std::string& name) : Model(nullptr, name, kUnitBox, false, nullptr) {}

std::string WriteCameraKeys(const std::string& fileName, const std::vector<CameraKey>& keys)
{
    // The process id keeps tests run side by side (ctest -j) off each other's files: one
    // truncating a file another is still reading left the reader with no keys.
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + fileName;
    std::ofstream out(path);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const CameraKey& k = keys[i];
        // Each line holds ten numbers separated by spaces: the time, then the eye, look-at and up
        // vectors.
        out << k.Time << " " << k.Eye.x << " " << k.Eye.y << " " << k.Eye.z << " " << k.LookAt.x << " " << k.LookAt.y
            << " " << k.LookAt.z << " " << k.Up.x << " " << k.Up.y << " " << k.Up.z;
        // No line end after the last key: it would repeat that key once.
        if (i + 1 < keys.size())
            out << "\n";
    }
    return path;
}

std::vector<CameraKey> FlightKeys(float first, float last, float step)
{
    std::vector<CameraKey> keys;
    // With first 0, last 2 and step 0.5 this gives keys at 0, 0.5, 1, 1.5 and 2. The eye moves 10
    // units per second along x, so at t = 2 it is at (20, 300, -500), looking 100 units along +z.
    for (float t = first; t <= last; t += step)
    {
        CameraKey k;
        k.Time = t;
        k.Eye = Vec3(10.0f * t, 300.0f, -500.0f);
        k.LookAt = k.Eye + Vec3(0.0f, 0.0f, 100.0f);
        k.Up = Vec3(0.0f, 1.0f, 0.0f);
        keys.push_back(k);
    }
    return keys;
}

// The previous audio instance is saved before being replaced, so the destructor can restore it.
FakeShow::FakeShow() : m_previousAudio(CoreAudio::Instance), m_audio(std::make_unique<RecordingAudio>())
{
    audio = m_audio.get();
    CoreAudio::Instance = audio;
    sounds = std::make_unique<SoundBank>();
    sounds->Load();
    audio->NameSounds(*sounds);
    lightDirections[0] = Vec3(0.0f, -1.0f, 0.0f);
    lightDirections[1] = Vec3(-1.0f, 0.0f, 0.0f);
    lightColours[0] = Vec3(0.091f, 0.1f, 0.1f);
    lightColours[1] = Vec3(0.17f, 0.11f, 0.03f);
}

FakeShow::~FakeShow()
{
    // The sounds are released while the recording audio is still installed.
    sounds->Release();
    CoreAudio::Instance = m_previousAudio;
}

ShowCast FakeShow::Cast(const std::string& outdoorKeys, const std::string& indoorKeys)
{
    ShowCast cast;
    cast.sounds = sounds.get();
    cast.exposure = {&exposure, &brightPass};
    cast.outdoorViewCamera = &outdoorView;
    cast.indoorViewCamera = &indoorView;
    cast.indoorLightCamera = &indoorLight;
    // The count 2 matches the two entries set in each light array by the constructor.
    cast.indoorLights = {lightDirections, lightColours, 2};
    cast.fire = &fire;
    cast.water = &water;
    cast.skull = {&skullVisible, &skullAlpha, &skull};
    cast.overlays = &overlays;
    cast.images = &images;
    cast.outdoorKeyFile = outdoorKeys;
    cast.indoorKeyFile = indoorKeys;
    return cast;
}
