// File names of the show's two music tracks (MP3, in the audio folder). The sound bank loads
// them and the content generator writes them, both from these constants.
#pragma once

namespace MusicTracks
{
constexpr const char* kFirst = "music_outdoor.mp3"; // the outdoor phase
constexpr const char* kSecond = "music_indoor.mp3"; // the indoor phase
} // namespace MusicTracks
