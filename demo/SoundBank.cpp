#include "demo/SoundBank.h"

#include "core/CoreExc.h"
#include "demo/MusicTracks.h"

#include <array>
#include <string>

namespace
{
const std::string kAudioFolder = "../audio/";
}

SoundBank::SoundBank()
{
    audio = CoreAudio::Shared();
}

std::array<SoundBank::Sound**, 12> SoundBank::Fields()
{
    return {&thunder, &ocean,         &ghostShip, &firstMusicTrack, &secondMusicTrack, &fire,
            &water,   &deepEvilLaugh, &knock,     &explosion,       &burning,          &pixieLaugh};
}

void SoundBank::Load()
{
    // A failed file leaves its field null (CoreAudio has logged why) and loading goes on, so
    // one run reports every missing file; the exception names them all.
    std::string failed;
    const auto sound = [&](const std::string& name, bool loop) {
        Sound* s = audio->CreateSound(kAudioFolder + name, 1, 0, loop);
        if (!s)
            failed += " " + kAudioFolder + name;
        return s;
    };
    const auto stream = [&](const std::string& name) {
        Sound* s = audio->CreateStream(kAudioFolder + name);
        if (!s)
            failed += " " + kAudioFolder + name;
        return s;
    };
    thunder = sound("thunder.wav", false);
    ocean = stream("ocean.aiff");
    ghostShip = sound("ghostship.wav", true);
    firstMusicTrack = stream(MusicTracks::kFirst);
    secondMusicTrack = stream(MusicTracks::kSecond);
    fire = sound("fire.wav", true);
    water = sound("water.wav", true);
    deepEvilLaugh = sound("DeepEvilLaugh.wav", false);
    knock = sound("knock.wav", false);
    explosion = sound("explosion_2.wav", false);
    burning = sound("burning.wav", false);
    pixieLaugh = sound("pixielaugh.wav", false);

    if (!failed.empty())
        throw CoreFileNotFoundExc("Error loading audio files! Not loaded:" + failed);
}

void SoundBank::Release()
{
    // A sound that was never created is not CoreAudio's, so releasing it does nothing.
    for (Sound** field : Fields())
    {
        audio->ReleaseSound(*field);
        *field = nullptr;
    }
}
