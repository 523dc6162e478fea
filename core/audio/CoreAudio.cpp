#include "core/audio/CoreAudio.h"

#include "core/CoreLog.h"
#include "core/files/DataFile.h"

#include <exception>

using platform::audio::Channel;
using platform::audio::Mode;
using platform::audio::Sound;

CoreAudio* CoreAudio::Instance = nullptr;

CoreAudio* CoreAudio::Shared()
{
    if (!Instance)
        Instance = new CoreAudio();
    return Instance;
}

void CoreAudio::DestroyShared()
{
    delete Instance;
    Instance = nullptr;
}

namespace
{
platform::audio::Vector ToVector(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

constexpr int kChannels = 64;
constexpr float kDopplerScale = 1.0f;
constexpr float kDistanceFactor = 3000.0f; // world units per metre
constexpr float kRolloffScale = 1.0f;
} // namespace

CoreAudio::CoreAudio() : CoreAudio(platform::audio::SystemCreate) {}

CoreAudio::CoreAudio(const SystemFactory& createSystem)
{
    try
    {
        CheckResult(createSystem(&m_system), true, "System_Create");
        // Without a system every later call is skipped; its failure is already reported.
        if (!m_system)
            return;
        CheckResult(m_system->Init(kChannels, platform::audio::kInitNormal), true, "init FMOD FMOD_INIT_NORMAL");
        CheckResult(m_system->Set3DSettings(kDopplerScale, kDistanceFactor, kRolloffScale), true, "set3DSettings");
    }
    catch (const std::exception& e)
    {
        CoreLog::Info("Sound error: %s", e.what());
    }
}

CoreAudio::~CoreAudio()
{
    if (m_system)
    {
        for (Sound* sound : m_sounds)
            m_system->ReleaseSound(sound);
        m_system->Release();
    }
    m_channels.clear();
    m_sounds.clear();
}

void CoreAudio::CheckResult(Result result, bool, const std::string& context)
{
    if (result == Result::Ok)
        return;
    const std::string text =
        "FMOD error! " + std::to_string(int(result)) + " " + platform::audio::ErrorString(result) + context;
    CoreLog::Info("%s", text.c_str());
}

namespace
{
// The context of a sound file's failure: the file, and why it cannot be read when the file
// system says more than the sound layer's "not found" (a folder in its place, no permission).
std::string FileContext(platform::audio::Result result, const std::string& path)
{
    std::string context = "Error creating sound: " + path;
    using platform::audio::Result;
    if (result == Result::FileNotFound || result == Result::FileBad)
    {
        const std::string problem = DataFile::Problem(path);
        if (!problem.empty() && problem != DataFile::NoSuchFile)
            context += " (" + problem + ")";
    }
    return context;
}
} // namespace

Sound* CoreAudio::CreateStream(const std::string& path)
{
    if (!m_system)
        return nullptr;
    Sound* sound = nullptr;
    const Result result = m_system->CreateStream(path, platform::audio::kModeLoopNormal, &sound);
    return Keep(result, path, sound);
}

Sound* CoreAudio::CreateSound(const std::string& path, int, int, bool loop)
{
    if (!m_system)
        return nullptr;
    Mode mode = platform::audio::kModeThreeD;
    if (loop)
        mode |= platform::audio::kModeLoopNormal;
    Sound* sound = nullptr;
    const Result result = m_system->CreateSound(path, mode, &sound);
    return Keep(result, path, sound);
}

CoreAudio::Sound* CoreAudio::Keep(Result result, const std::string& path, Sound* sound)
{
    CheckResult(result, false, FileContext(result, path));
    if (result != Result::Ok || !sound)
        return nullptr;
    // A sound whose file promises more than it holds plays what it holds, as it always did: the
    // line says which file to look at.
    if (!sound->damage.empty())
        CoreLog::Info("Sound %s is damaged, played as read: %s", path.c_str(), sound->damage.c_str());
    m_sounds.insert(sound);
    return sound;
}

void CoreAudio::ReleaseSound(Sound* sound)
{
    if (m_sounds.erase(sound) == 0)
        return;
    // Releasing the sound ends its channels; forgetting them keeps a later sound that gets
    // the same address from finding a dead channel and never starting.
    m_channels.erase(sound);
    m_system->ReleaseSound(sound);
}

void CoreAudio::Play3DSound(Sound* sound, const Vec3* position, float volume, int loopCount)
{
    if (!m_system)
        return;
    Channel channel;
    CheckResult(m_system->PlaySound(platform::audio::kChannelFree, sound, true, &channel), false,
                "CoreAudio::Play3DSound 1");
    if (!channel)
        return; // nothing to set up; the failure is reported
    platform::audio::Vector place;
    if (position)
        place = ToVector(*position);
    CheckResult(m_system->Set3DAttributes(channel, position ? &place : nullptr, nullptr), false,
                "CoreAudio::Play3DSound 2");
    CheckResult(m_system->SetVolume(channel, volume), false, "CoreAudio::Play3DSound 3");
    CheckResult(m_system->SetLoopCount(channel, loopCount), false, "CoreAudio::Play3DSound 4");
    CheckResult(m_system->SetPaused(channel, false), false, "CoreAudio::Play3DSound 5");

    Mode mode = 0;
    m_system->GetMode(sound, &mode);
    if (loopCount == -1 && (mode & (platform::audio::kModeLoopNormal | platform::audio::kModeLoopBidi)))
        m_channels[sound].push_back(channel);
}

void CoreAudio::PlayPauseSong(Sound* sound, float volume, bool pause)
{
    if (!m_system)
        return;
    auto found = m_channels.find(sound);
    if (found != m_channels.end())
    {
        for (Channel channel : found->second)
            CheckResult(m_system->SetPaused(channel, pause), false,
                        pause ? "CoreAudio::PlayPauseSong setPause true" : "CoreAudio::PlayPauseSong setPause false");
        return;
    }
    if (pause)
        return;

    Channel channel;
    CheckResult(m_system->PlaySound(platform::audio::kChannelFree, sound, true, &channel), false,
                "CoreAudio::PlayPauseSong 1");
    if (!channel)
        return;
    CheckResult(m_system->SetLoopCount(channel, -1), false, "CoreAudio::PlayPauseSong 2");
    CheckResult(m_system->SetPriority(channel, 0), false, "CoreAudio::PlayPauseSong 3");
    CheckResult(m_system->SetVolume(channel, volume), false, "CoreAudio::PlayPauseSong 4");
    CheckResult(m_system->SetPaused(channel, false), false, "CoreAudio::PlayPauseSong 5");
    m_channels[sound].push_back(channel);
}

void CoreAudio::StopSong(Sound* sound)
{
    auto found = m_channels.find(sound);
    if (found == m_channels.end())
        return;
    for (Channel channel : found->second)
        CheckResult(m_system->Stop(channel), false, "CoreAudio::StopSong");
    m_channels.erase(found);
}

void CoreAudio::SetSongVolume(Sound* sound, float volume)
{
    auto found = m_channels.find(sound);
    if (found == m_channels.end())
        return;
    for (Channel channel : found->second)
        m_system->SetVolume(channel, volume);
}

void CoreAudio::Update(const CoreCamera& camera)
{
    if (!m_system)
        return;
    // The camera's own up axis is always perpendicular to forward, even when the camera looks
    // along its world-up, where the world-up would give the listener no orientation at all.
    const platform::audio::Vector position = ToVector(camera.Eye), at = ToVector(camera.Forward),
                                  up = ToVector(camera.Up);
    const Result listener = m_system->Set3DListenerAttributes(0, &position, nullptr, &at, &up);
    const Result update = m_system->Update();
    // These run every frame: a failure is logged when it starts (or changes), not once a frame.
    const std::pair<Result, Result> results(listener, update);
    if (results == m_lastUpdateResults)
        return;
    m_lastUpdateResults = results;
    CheckResult(listener, false, "CoreAudio::Update 1");
    CheckResult(update, false, "CoreAudio::Update 2");
}

std::vector<Channel> CoreAudio::RememberedChannels(Sound* sound) const
{
    auto found = m_channels.find(sound);
    return found == m_channels.end() ? std::vector<Channel>{} : found->second;
}
