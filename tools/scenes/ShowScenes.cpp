// Writes the scene files, the camera key files and the scene textures into the show folder.
#include "tools/scenes/ShowScenes.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tools/fbx/FbxWriter.h"
#include "tools/scenes/CameraFlights.h"

namespace scenes
{

const char* const kIslandFile = "island.FBX";
const char* const kTreasureRoomFile = "schatzraum.FBX";
const char* const kGhostShipFile = "ghostship.FBX";
const char* const kCamOutdoorFile = "CamOutdoor.txt";
const char* const kCamIndoorFile = "CamIndoor.txt";

namespace
{

void WriteText(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // The state is checked after close, so a failed open, write or final flush all raise.
    if (!file)
        throw std::runtime_error("Cannot write " + path);
}

} // namespace

// Folders are made first; then the three scenes, the two camera key files and the textures are
// written in that order, so a throw partway leaves the earlier files in place.
void WriteShowScenes(const std::string& showDir)
{
    namespace fs = std::filesystem;
    const fs::path root(showDir);
    for (const char* dir : {"models", "script", "textures"})
        fs::create_directories(root / dir);
    const fbx::FbxWriter writer;
    writer.WriteFile(BuildIsland(), (root / "models" / kIslandFile).string());
    writer.WriteFile(BuildTreasureRoom(), (root / "models" / kTreasureRoomFile).string());
    writer.WriteFile(BuildGhostShip(), (root / "models" / kGhostShipFile).string());
    WriteText((root / "script" / kCamOutdoorFile).string(), CameraFlights::Format(CameraFlights::Outdoor()));
    WriteText((root / "script" / kCamIndoorFile).string(), CameraFlights::Format(CameraFlights::Indoor()));
    WriteSceneTextures((root / "textures").string());
}

} // namespace scenes
