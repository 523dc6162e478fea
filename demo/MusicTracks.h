// File names of the two music tracks in the audio folder. The sound bank opens them and the
// content generator writes them, so both take the names from here.
#pragma once

constexpr const char* FirstMusicTrackFile = "music1.mp3";   // outdoor phase: dark sea music
constexpr const char* SecondMusicTrackFile = "music2.mp3";  // indoor phase: adventure music
