// The show's two camera flights: shot poses (eye and look-at at path times) joined by Hermite
// paths, sampled once a second with eight leading keys that hold the first pose and trailing
// keys that carry the last motion on to the end time (the second-to-last key), plus a last key
// further out, and written as camera key files.
#pragma once

#include <string>
#include <vector>

#include "tools/scenes/SceneMath.h"

namespace scenes
{

struct CameraKey
{
    double time;
    Vec3d eye;
    Vec3d lookAt;
};

class CameraFlights
{
public:
    // Keys of the flights, in path time (the outdoor path starts at outdoor 5 s, the indoor one
    // at indoor 0 s).
    static std::vector<CameraKey> Outdoor();
    static std::vector<CameraKey> Indoor();

    // The smooth pose the keys sample, at any path time.
    static CameraKey OutdoorPose(double t);
    static CameraKey IndoorPose(double t);

    // Ten numbers per key (time, eye, look-at, up 0 1 0), three decimals, one key a line, no
    // line end after the last key.
    static std::string Format(const std::vector<CameraKey>& keys);
};

} // namespace scenes
