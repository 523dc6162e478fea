// The engine's sound service: one process-wide object over the platform sound system that
// creates sounds and streams, plays positional sounds and looping songs, remembers the
// channels of songs and endless sounds so later fades, pauses and stops reach them, and
// moves the listener with the view camera once per frame. Failures are logged as
// information entries and never stop the show.
#pragma once

#include "core/math/CoreCamera.h"
#include "core/math/Vec3.h"
#include "platform/audio/System.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CoreAudio
{
public:
    using Sound = platform::audio::Sound;
    using Channel = platform::audio::Channel;
    using Result = platform::audio::Result;
    using SystemFactory = std::function<Result(std::unique_ptr<platform::audio::System>*)>;

    // The process-wide object: null until its first user creates it; destroyed at the very end.
    static CoreAudio* Instance;
    // Instance, created on first use by whoever needs it first (set-up, a timeline, the frame).
    static CoreAudio* Shared();
    // Deletes Instance, which closes the sound device; for the end of the process, after the
    // last sound object is gone.
    static void DestroyShared();

    CoreAudio();
    // With another system factory (tests put a recording system in place of the real one).
    explicit CoreAudio(const SystemFactory& createSystem);
    virtual ~CoreAudio();
    CoreAudio(const CoreAudio&) = delete;
    CoreAudio& operator=(const CoreAudio&) = delete;

    // Logs "FMOD error! <code> <text><context>" when the result is not Ok. The flag has no
    // effect; it is kept because callers pass it.
    static void CheckResult(Result result, bool fromConstructor, const std::string& context);

    // A looping stream played at the listener; null on failure.
    Sound* CreateStream(const std::string& path);
    // A positional sound, looping when loop is set; the two integers are unused. Null on failure.
    Sound* CreateSound(const std::string& path, int, int, bool loop);
    void ReleaseSound(Sound* sound);

    // The playing calls are virtual so that a test can record what the show asks of the sound
    // service, with the values as asked (the platform layer clamps volumes into 0..1).
    virtual void Play3DSound(Sound* sound, const Vec3* position, float volume, int loopCount);
    // Starts the song (at volume), resumes it, or pauses it.
    virtual void PlayPauseSong(Sound* sound, float volume, bool pause);
    virtual void StopSong(Sound* sound);
    virtual void SetSongVolume(Sound* sound, float volume);

    // Once per frame: the listener at the camera's eye, facing its forward axis, with the
    // camera's up axis as up. A failure is logged once when it starts, not every frame.
    virtual void Update(const CoreCamera& camera);

    // Remembered channels of a sound, oldest first (empty when none).
    std::vector<Channel> RememberedChannels(Sound* sound) const;

private:
    // Takes a created sound into the bookkeeping, or logs why there is none (null). A sound
    // whose file is damaged is taken as well, and the damage logged naming the file.
    Sound* Keep(Result result, const std::string& path, Sound* sound);

    std::unique_ptr<platform::audio::System> m_system;
    std::set<Sound*> m_sounds;
    // Every song channel and every endless channel of a looping sound. A sound started twice
    // keeps both, so that a stop reaches each of them.
    std::map<Sound*, std::vector<Channel>> m_channels;
    // Results of the last frame's listener and update calls.
    std::pair<Result, Result> m_lastUpdateResults{Result::Ok, Result::Ok};
};
