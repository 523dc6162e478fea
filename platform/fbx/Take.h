// One animation take of an imported scene: the keyed channels of the nodes it moves, each with
// translation, rotation and scaling keys in seconds. Between keys translation and scaling are
// interpolated linearly and rotation spherically; outside them the nearest key holds.
#pragma once

#include "platform/fbx/Matrix4d.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fbxio
{

struct Channel
{
    std::vector<std::pair<double, Vec3d>> translations;
    std::vector<std::pair<double, Quatd>> rotations;
    std::vector<std::pair<double, Vec3d>> scalings;

    // Scale, rotate, translate at the time, as a local matrix.
    Matrix4d Evaluate(double seconds) const;
};

struct Take
{
    std::string name;
    double frameRate = 30.0;                 // frames per second of the file's time mode
    std::map<std::string, Channel> channels; // by the name of the node (or pivot step) it moves

    const Channel* Find(const std::string& name) const
    {
        auto it = channels.find(name);
        return it == channels.end() ? nullptr : &it->second;
    }
};

} // namespace fbxio
