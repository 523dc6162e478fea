#include "platform/window/ProgramFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform
{
std::string ProgramFolder()
{
    // The kernel's link to the program's file is already resolved: every link on the path the
    // program was started through has been followed.
    std::vector<char> path(4096);
    for (;;)
    {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return "";
        if (static_cast<size_t>(length) < path.size())
        {
            const std::string file(path.data(), static_cast<size_t>(length));
            const size_t slash = file.find_last_of('/');
            return slash == std::string::npos ? "" : slash == 0 ? "/" : file.substr(0, slash);
        }
        path.resize(path.size() * 2);
    }
}

std::string WorkingFolder()
{
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr)
    {
        if (errno != ERANGE)
            return "";
        path.resize(path.size() * 2);
    }
    return path.data();
}

std::string ChangeWorkingFolder(const std::string& folder)
{
    return ::chdir(folder.c_str()) == 0 ? "" : std::strerror(errno);
}
} // namespace platform
