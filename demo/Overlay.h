// One image to blend over the finished frame. The overlay entries of the timelines queue them
// during the frame's update; the director draws them in queue order and empties the list.
#pragma once

#include <vector>

namespace gpu
{
class ShaderResourceView;
}

struct Overlay
{
    gpu::ShaderResourceView* view = nullptr; // borrowed from the image's texture
    float blendFactor = 0.0f;
};

using OverlayList = std::vector<Overlay>;
