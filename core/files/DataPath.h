// Data paths of the show are written the Windows way ("..\textures\wood.png"); this is the one
// function that turns them into the paths of this system ("../textures/wood.png"). DataFile
// calls it where files are opened; elsewhere it only names a file in a message as this
// system sees it.
#pragma once

#include <string>

class DataPath
{
public:
    // Every backslash becomes a slash; nothing else changes.
    static std::string Native(const std::string& path);
};
