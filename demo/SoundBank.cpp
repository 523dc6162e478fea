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
    return {&thunder, &ocean, &ghostShip, &firstMusicTrack, &secondMusicTrack, &fire, &water,
            &deepEvilLaugh, &knock, &explosion, &burning, &pixieLaugh};
}

void SoundBank::Load()
{
    // A failed file leaves its field null (CoreAudio has logged why) and loading goes on, so
    // one run reports every missing file.
    thunder = audio->CreateSound(kAudioFolder + "thunder.wav", 1, 0, false);
    ocean = audio->CreateStream(kAudioFolder + "ocean.aiff");
    ghostShip = audio->CreateSound(kAudioFolder + "ghostship.wav", 1, 0, true);
    firstMusicTrack = audio->CreateStream(kAudioFolder + MusicTracks::kFirst);
    secondMusicTrack = audio->CreateStream(kAudioFolder + MusicTracks::kSecond);
    fire = audio->CreateSound(kAudioFolder + "fire.wav", 1, 0, true);
    water = audio->CreateSound(kAudioFolder + "water.wav", 1, 0, true);
    deepEvilLaugh = audio->CreateSound(kAudioFolder + "DeepEvilLaugh.wav", 1, 0, false);
    knock = audio->CreateSound(kAudioFolder + "knock.wav", 1, 0, false);
    explosion = audio->CreateSound(kAudioFolder + "explosion_2.wav", 1, 0, false);
    burning = audio->CreateSound(kAudioFolder + "burning.wav", 1, 0, false);
    pixieLaugh = audio->CreateSound(kAudioFolder + "pixielaugh.wav", 1, 0, false);

    for (Sound** field : Fields())
        if (!*field)
            throw CoreFileNotFoundExc("Error loading audio files!");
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
