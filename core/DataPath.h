// Data paths of the show are written the Windows way ("..\textures\wood.png"); this is the one
// place that turns them into the paths of this system ("../textures/wood.png").
#pragma once

#include <string>

class DataPath
{
public:
    // Every backslash becomes a slash; nothing else changes.
    static std::string Native(const std::string& path);
};
