// The show's two music tracks, composed and synthesised here: dark, slow sea music in D minor
// for the outdoor phase (pads, a low drone, a music box, a ghostly choir, harp and deep drums)
// and mysterious adventure music in E Phrygian for the indoor phase (plucked ostinato, frame
// drums, bass, a flute and bells). Stereo, 44.1 kHz; each is longer than its phase.
#pragma once

#include "tools/content/AudioFile.h"

class Music
{
public:
    static Sound SeaTrack();       // about 111 s
    static Sound AdventureTrack(); // about 134 s
};
