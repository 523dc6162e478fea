#include "app/Config.h"

#include "core/CoreLog.h"
#include "core/files/DataFile.h"

#include <fstream>

Config ParseConfig(std::istream& in)
{
    Config config;
    int* fields[] = {&config.width, &config.height, &config.fullscreen};
    for (int* field : fields)
    {
        // Read into a temporary: a failed extraction stores 0 (or the type's limit on
        // overflow), which must not replace the default.
        int value = 0;
        if (!(in >> value))
            break;
        *field = value;
    }
    return config;
}

Config LoadConfig(const char* path)
{
    std::ifstream in;
    std::string reason;
    if (!DataFile::Open(in, path, std::ios::in, &reason))
    {
        const Config defaults;
        if (reason != DataFile::NoSuchFile)
            CoreLog::Info("Cannot read %s (%s): using %s at %d x %d", path, reason.c_str(),
                          defaults.fullscreen ? "full screen" : "a window", defaults.width, defaults.height);
        return defaults;
    }
    Config config = ParseConfig(in);
    config.fromFile = true;
    return config;
}
