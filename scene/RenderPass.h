// What every render call is told: which pass of the frame is being drawn, and the reflection
// and refraction targets the outdoor main pass hands its models.
#pragma once

#include "platform/gpu/Views.h"

#include <map>
#include <utility>

enum class RenderPass
{
    Main = 0,
    MainShadowMap = 1,
    Reflection = 2,
    Refraction = 3,
    Depth = 4,
};

class CoreTexture2D;

// Key 0: the reflection target, key 1: the refraction target.
using RenderTargetMap = std::map<int, std::pair<CoreTexture2D*, gpu::ShaderResourceView*>>;
