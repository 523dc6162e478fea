#include "app/Config.h"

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
    std::ifstream in(path);
    if (!in.is_open())
        return Config();
    return ParseConfig(in);
}
