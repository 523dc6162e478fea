// Overlay images from the process-wide texture cache: an image is fetched by its file name and
// given back to the cache, which frees it when its last holder has released it. The images the
// timelines will show are checked at set-up, so that one that cannot be read ends the show at
// once, naming the file and why, rather than when its card is due minutes later.
#pragma once

#include "demo/OverlayImages.h"

#include <vector>

class TextureCacheImages : public OverlayImages
{
public:
    gpu::ShaderResourceView* Acquire(const std::string& fileName) override;
    void Release(gpu::ShaderResourceView* view) override;
    // Notes the image for CheckExpected.
    void Expect(const std::string& fileName) override;

    // Reads every image noted since the last check (decoded on worker threads). One that cannot
    // be read ends the program with the texture cache's error, which names the file and why.
    // The images are not kept: each is fetched when its entry first runs, as before, so only the
    // cards on screen take memory.
    void CheckExpected();

private:
    std::vector<std::string> m_expected;
};
