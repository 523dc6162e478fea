// Offline look at the generated scenes: a small software rasteriser draws the scenes' triangles
// from camera key poses, seen through the show's left-handed camera (45 degrees, 16:9), each
// object in its own tint shaded by its facing, back faces in magenta so wrong winding shows.
#pragma once

#include <string>
#include <vector>

#include "tools/content/Image.h"
#include "tools/fbx/FbxScene.h"
#include "tools/scenes/CameraFlights.h"

namespace scenes
{

class ScenePreview
{
public:
    // World-space triangles of every mesh node (nodes' local transforms chained; skinned
    // meshes in their bind pose).
    explicit ScenePreview(const std::vector<const fbx::Scene*>& scenes, bool ocean = false);

    Image Render(const CameraKey& key, int width, int height) const;

    // Contact sheets of both flights at their shot times: preview_outdoor.png, preview_indoor.png.
    static void RenderFlights(const std::string& folder);

private:
    struct Triangle
    {
        Vec3d p[3];
        Vec3d tint;
    };
    std::vector<Triangle> triangles_;
};

} // namespace scenes
