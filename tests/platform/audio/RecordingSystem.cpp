#include "tests/platform/audio/RecordingSystem.h"

#include <sstream>

namespace
{
// A null pointer prints as "null"; otherwise the vector prints with default stream formatting, so
// {5, 6, 7} becomes "(5 6 7)".
std::string Text(const platform::audio::Vector* v)
{
    if (!v)
        return "null";
    std::ostringstream out;
    out << "(" << v->x << " " << v->y << " " << v->z << ")";
    return out.str();
}

std::string Text(platform::audio::Channel channel)
{
    return "#" + std::to_string(channel.id);
}
} // namespace

// The line is recorded before the failing lookup, so a call that is made to fail still shows in
// the list. An empty argument text leaves the bare name, as in "update".
RecordingSystem::Result RecordingSystem::Record(const std::string& name, const std::string& line)
{
    m_calls->push_back(line.empty() ? name : name + " " + line);
    auto found = failing.find(name);
    return found == failing.end() ? Result::Ok : found->second;
}

RecordingSystem::Result RecordingSystem::Init(int maxChannels, platform::audio::InitFlags flags)
{
    return Record("init", std::to_string(maxChannels) + " " + std::to_string(flags));
}

RecordingSystem::Result RecordingSystem::Set3DSettings(float doppler, float distanceFactor, float rolloff)
{
    std::ostringstream out;
    out << doppler << " " << distanceFactor << " " << rolloff;
    return Record("set3DSettings", out.str());
}

// The output pointer is cleared first, so a failed create leaves it null. The first slot whose
// live flag is false is reused, so a released sound's address can come back for the next path.
// Damage text comes from an exact match of the path in damaged, and is empty otherwise.
RecordingSystem::Result RecordingSystem::Create(const std::string& name, const std::string& path, Mode mode,
                                                Sound** sound)
{
    *sound = nullptr;
    const Result result = Record(name, path + " " + std::to_string(mode));
    if (result != Result::Ok)
        return result;
    FakeSound* fake = nullptr;
    for (auto& s : m_sounds)
        if (!s->live)
        {
            fake = s.get();
            break;
        }
    if (!fake)
    {
        m_sounds.push_back(std::make_unique<FakeSound>());
        fake = m_sounds.back().get();
    }
    fake->path = path;
    fake->mode = mode;
    fake->live = true;
    const auto damage = damaged.find(path);
    fake->damage = damage == damaged.end() ? std::string() : damage->second;
    *sound = fake;
    return Result::Ok;
}

RecordingSystem::Result RecordingSystem::CreateSound(const std::string& path, Mode mode, Sound** sound)
{
    return Create("createSound", path, mode, sound);
}

RecordingSystem::Result RecordingSystem::CreateStream(const std::string& path, Mode mode, Sound** sound)
{
    return Create("createStream", path, mode, sound);
}

RecordingSystem::Result RecordingSystem::ReleaseSound(Sound* sound)
{
    // The slot is marked dead before the call is recorded, so it is free for reuse even when
    // releaseSound is made to fail.
    FakeSound* fake = static_cast<FakeSound*>(sound);
    fake->live = false;
    return Record("releaseSound", fake->path);
}

RecordingSystem::Result RecordingSystem::GetMode(Sound* sound, Mode* mode)
{
    *mode = static_cast<FakeSound*>(sound)->mode;
    return Record("getMode", "");
}

// The sound argument is ignored. The counter advances only on Ok, so a failed play returns an
// empty Channel and uses up no id.
RecordingSystem::Result RecordingSystem::PlaySound(int channelIndex, Sound*, bool paused, Channel* channel)
{
    const Result result = Record("playSound", std::to_string(channelIndex) + (paused ? " paused" : ""));
    *channel = result == Result::Ok ? Channel{m_nextChannel++} : Channel{};
    return result;
}

RecordingSystem::Result RecordingSystem::SetVolume(Channel channel, float volume)
{
    std::ostringstream out;
    out << Text(channel) << " " << volume;
    return Record("setVolume", out.str());
}

RecordingSystem::Result RecordingSystem::SetPaused(Channel channel, bool paused)
{
    return Record("setPaused", Text(channel) + (paused ? " true" : " false"));
}

RecordingSystem::Result RecordingSystem::Stop(Channel channel)
{
    return Record("stop", Text(channel));
}

RecordingSystem::Result RecordingSystem::Set3DAttributes(Channel channel, const Vector* position,
                                                         const Vector* velocity)
{
    return Record("set3DAttributes", Text(channel) + " " + Text(position) + " " + Text(velocity));
}

RecordingSystem::Result RecordingSystem::SetLoopCount(Channel channel, int loopCount)
{
    return Record("setLoopCount", Text(channel) + " " + std::to_string(loopCount));
}

RecordingSystem::Result RecordingSystem::SetPriority(Channel channel, int priority)
{
    return Record("setPriority", Text(channel) + " " + std::to_string(priority));
}

RecordingSystem::Result RecordingSystem::Set3DListenerAttributes(int listener, const Vector* position,
                                                                 const Vector* velocity, const Vector* forward,
                                                                 const Vector* up)
{
    // Both vectors are stored before the call is recorded, so they change even when the call is
    // made to fail; a null pointer stores a default Vector.
    listenerForward = forward ? *forward : Vector{};
    listenerUp = up ? *up : Vector{};
    return Record("listener", std::to_string(listener) + " " + Text(position) + " " + Text(velocity) + " " +
                                  Text(forward) + " " + Text(up));
}

RecordingSystem::Result RecordingSystem::Update()
{
    return Record("update", "");
}

RecordingSystem::Result RecordingSystem::Release()
{
    return Record("release", "");
}
