// Overlay images from the process-wide texture cache: an image is fetched by its file name and
// given back to the cache, which frees it when its last holder has released it.
#pragma once

#include "demo/OverlayImages.h"

class TextureCacheImages : public OverlayImages
{
public:
    gpu::ShaderResourceView* Acquire(const std::string& fileName) override;
    void Release(gpu::ShaderResourceView* view) override;
};
