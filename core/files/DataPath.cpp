/*
 * Copies the path and turns each backslash into a slash.
 */
#include "core/files/DataPath.h"

#include <algorithm>

std::string DataPath::Native(const std::string& path)
{
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}
