// Opening the show's data files for reading, the one place where a data path becomes a path of
// this system: callers pass paths as the show writes them ("..\textures\wood.png") or in this
// system's form, and DataPath::Native turns them into the latter here. Opening a folder
// succeeds on Linux and only its reads fail, so a path that names anything but a regular file
// is refused here as a missing file is, with the reason in words for the message that names
// the file.
#pragma once

#include <fstream>
#include <string>

class DataFile
{
public:
    // The reason given for a path where nothing exists.
    static const char* const NoSuchFile;

    // Opens path (either separator) when it names a readable regular file. On failure in is
    // left closed and failed, and reason (when given) says why: "no such file", "it is a
    // directory", "permission denied", ...
    static bool Open(std::ifstream& in, const std::string& path, std::ios::openmode mode, std::string* reason);

    // Why path (either separator) cannot be read as a file, or "" when it can.
    static std::string Problem(const std::string& path);
};
