// Writes an fbx::Scene as FBX 7.4 ASCII text: header and global settings, the objects (models,
// geometry, materials, textures, skin deformers, bind pose, animation) and their connections.
// The output depends only on the scene, so generated files are byte-for-byte reproducible.
#pragma once

#include <cstdint>
#include <string>

#include "tools/fbx/FbxScene.h"

namespace fbx
{

class FbxWriter
{
public:
    // Where a texture's file name points, relative to the scene file (the readers keep only the
    // file's base name).
    explicit FbxWriter(std::string textureFolder = "../textures/");

    // The whole file as text. Throws std::invalid_argument for an inconsistent scene (an index
    // out of range, per-corner arrays of the wrong length, a number that is not finite).
    std::string Write(const Scene& scene) const;

    // Writes the text to a file; throws std::runtime_error when the file cannot be written.
    void WriteFile(const Scene& scene, const std::string& path) const;

    // FBX time units per second.
    static constexpr int64_t kTicksPerSecond = 46186158000;

private:
    std::string textureFolder_;
};

} // namespace fbx
