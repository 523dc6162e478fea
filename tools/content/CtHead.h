// A synthetic computed-tomography head for the ghost skull: 12-bit samples of air, soft tissue,
// brain and bone (cranium, eye sockets, nasal opening, cheekbones, teeth, jaw and the top of the
// spine), built from smooth distance functions. A bone sample also tells how much of the night
// sky's light reaches it, which the skull's transfer function shows as dark or pale bone. The
// crown lies in the low-z slices and the face looks towards low y, as the show places the volume.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CtHead
{
public:
    static constexpr int Size = 128;

    // size^3 samples, x fastest, then y, then z.
    static std::vector<uint16_t> Render(int size);
    // Writes "cthead128x128x128.dat": three little-endian 16-bit sizes, then the samples.
    static bool Write(const std::string& volumeDir);
};
