/*
 * Records each song and positional-sound request as a Call with the sound's given name and the
 * values exactly as asked, then forwards it unchanged to CoreAudio. Recording comes first, so the
 * log keeps the show's own order. Update counts listener updates, keeps the camera eye and empties
 * the recording system's log after CoreAudio has used it. Text turns a Call back into one short
 * line.
 */
#include "tests/demo/RecordingAudio.h"

#include "demo/SoundBank.h"
#include "tests/platform/audio/RecordingSystem.h"

#include <sstream>

RecordingAudio::RecordingAudio()
    : CoreAudio([this](std::unique_ptr<platform::audio::System>* system) {
          *system = std::make_unique<RecordingSystem>(&m_systemCalls);
          return platform::audio::Result::Ok;
      })
{
}

void RecordingAudio::NameSounds(const SoundBank& bank)
{
    const std::pair<Sound*, const char*> named[] = {{bank.thunder, "thunder"},
                                                    {bank.ocean, "ocean"},
                                                    {bank.ghostShip, "ghostShip"},
                                                    {bank.firstMusicTrack, "music1"},
                                                    {bank.secondMusicTrack, "music2"},
                                                    {bank.fire, "fire"},
                                                    {bank.water, "water"},
                                                    {bank.deepEvilLaugh, "laugh"},
                                                    {bank.explosion, "explosion"},
                                                    {bank.knock, "knock"},
                                                    {bank.burning, "burning"},
                                                    {bank.pixieLaugh, "pixie"}};
    for (const auto& n : named)
        Name(n.first, n.second);
}

// The returned reference points into calls and is valid only until the next push_back, so callers
// fill their extra fields at once.
RecordingAudio::Call& RecordingAudio::Add(const char* name, Sound* sound, float volume)
{
    Call call;
    call.name = name;
    const auto found = m_names.find(sound);
    // A sound never given a name, including one left out of NameSounds, shows as "?".
    call.sound = found == m_names.end() ? "?" : found->second;
    call.volume = volume;
    calls.push_back(call);
    return calls.back();
}

void RecordingAudio::Play3DSound(Sound* sound, const Vec3* position, float volume, int loopCount)
{
    Call& call = Add("Play3DSound", sound, volume);
    call.loopCount = loopCount;
    // A null position leaves the recorded position default-constructed, while the null is still
    // passed on to CoreAudio.
    if (position)
        call.position = *position;
    CoreAudio::Play3DSound(sound, position, volume, loopCount);
}

void RecordingAudio::PlayPauseSong(Sound* sound, float volume, bool pause)
{
    Add("PlayPauseSong", sound, volume).pause = pause;
    CoreAudio::PlayPauseSong(sound, volume, pause);
}

void RecordingAudio::StopSong(Sound* sound)
{
    // A stop carries no volume; 0 is stored only to fill the field, and Text prints nothing after
    // the sound's name.
    Add("StopSong", sound, 0.0f);
    CoreAudio::StopSong(sound);
}

void RecordingAudio::SetSongVolume(Sound* sound, float volume)
{
    Add("SetSongVolume", sound, volume);
    CoreAudio::SetSongVolume(sound, volume);
}

void RecordingAudio::Update(const CoreCamera& camera)
{
    ++listenerUpdates;
    listenerEye = camera.Eye;
    CoreAudio::Update(camera);
    m_systemCalls.clear(); // only the show's own calls are of interest; keep the record small
}

std::string RecordingAudio::Text(const Call& call)
{
    std::ostringstream out;
    out << call.name << " " << call.sound;
    // Only the fields each call sets are printed, with default stream formatting: a volume of 0.6
    // prints as 0.6 and 1 as 1. For example, a paused song reads "PlayPauseSong fire 0.6 pause".
    if (call.name == "Play3DSound")
        out << " (" << call.position.x << " " << call.position.y << " " << call.position.z << ") " << call.volume << " "
            << call.loopCount;
    else if (call.name == "PlayPauseSong")
        out << " " << call.volume << (call.pause ? " pause" : "");
    else if (call.name == "SetSongVolume")
        out << " " << call.volume;
    return out.str();
}
