// Turns what Assimp read from an FBX file into the SDK-shaped Scene: folds the pivot helper
// nodes into their nodes, welds polygon corners into control points, rebuilds each node's
// material list and polygon material ids, the skins and a bind pose, the takes, and the
// file's axis system and unit. Values that cannot be trusted (numbers that are not finite or
// absurdly large, indices out of range) make the whole read fail with a reason.
#pragma once

#include <string>

struct aiScene;

namespace fbxio
{

class Scene;

bool ReadScene(const aiScene& source, Scene* scene, std::string* error);

} // namespace fbxio
