// The show's three scene files and two camera key files: builders of each scene in memory and
// the writer of the whole set into a show folder (models/, script/, and the textures the scenes
// name in textures/).
#pragma once

#include <string>
#include <vector>

#include "tools/fbx/FbxScene.h"

namespace scenes
{

fbx::Scene BuildIsland();
fbx::Scene BuildTreasureRoom();
fbx::Scene BuildGhostShip();

// File names, as the show opens them.
extern const char* const kIslandFile;
extern const char* const kTreasureRoomFile;
extern const char* const kGhostShipFile;
extern const char* const kCamOutdoorFile;
extern const char* const kCamIndoorFile;

// Writes models/*.FBX, script/Cam*.txt and the scene textures under showDir (folders made as
// needed). Throws std::runtime_error when a file cannot be written.
void WriteShowScenes(const std::string& showDir);

// Base names of every texture the scenes name, and writes them into a folder.
std::vector<std::string> SceneTextureNames();
void WriteSceneTextures(const std::string& textureDir);

} // namespace scenes
