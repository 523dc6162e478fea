// The show's sound effects, synthesised: thunder, the sea (stereo AIFF loop), the ghost ship's
// creaks and wind, fire, pouring water, a deep evil laugh, an explosion, three knocks on a heavy
// door, a burning whoosh and a pixie's giggle. Positional sounds are mono; loops are seamless.
#pragma once

#include "tools/content/AudioFile.h"

#include <string>

class SoundEffects
{
public:
    static Sound Thunder();
    static Sound Ocean();
    static Sound GhostShip();
    static Sound Fire();
    static Sound Water();
    static Sound EvilLaugh();
    static Sound Explosion();
    static Sound Knock();
    static Sound Burning();
    static Sound PixieLaugh();
};
