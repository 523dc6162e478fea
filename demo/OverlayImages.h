// Where the overlay entries get their images: the show's texture cache (TextureCacheImages),
// or a fake in tests. Each Acquire that returns a view is matched by one Release of it.
#pragma once

#include <string>

namespace gpu
{
class ShaderResourceView;
}

class OverlayImages
{
public:
    virtual ~OverlayImages() = default;

    // The view of the named image of the texture folder (sRGB), held until Release; null when
    // the image could not be made.
    virtual gpu::ShaderResourceView* Acquire(const std::string& fileName) = 0;
    virtual void Release(gpu::ShaderResourceView* view) = 0;
    // Told, when an entry is made, of the image it will ask for once it runs, so that a source
    // can check the image at set-up rather than minutes into the show. The default does nothing.
    virtual void Expect(const std::string& fileName) { (void)fileName; }
};
