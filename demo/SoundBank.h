// Every sound of the show, created once at set-up from the audio folder through CoreAudio
// and released at teardown. The timelines play, fade and stop the sounds through its fields;
// the bank itself plays nothing.
#pragma once

#include "core/audio/CoreAudio.h"

#include <array>

class SoundBank
{
public:
    using Sound = CoreAudio::Sound;

    // Takes CoreAudio::Instance, creating it first when it does not exist.
    SoundBank();

    // Creates the twelve sounds; throws CoreFileNotFoundExc "Error loading audio files!",
    // followed by " Not loaded:" and the paths that failed, after trying all of them when any
    // failed. The ones created stay for Release.
    void Load();
    // Releases every sound that exists.
    void Release();

    Sound* thunder = nullptr;
    Sound* ocean = nullptr;
    Sound* ghostShip = nullptr;
    Sound* firstMusicTrack = nullptr;
    Sound* secondMusicTrack = nullptr;
    Sound* fire = nullptr;
    Sound* water = nullptr;
    Sound* deepEvilLaugh = nullptr;
    Sound* explosion = nullptr;
    Sound* knock = nullptr;
    Sound* burning = nullptr;
    Sound* pixieLaugh = nullptr;
    CoreAudio* audio = nullptr; // not owned

private:
    // The twelve sound fields in the order they are created and released.
    std::array<Sound**, 12> Fields();
};
