#include "core/files/DataFile.h"

#include "core/files/DataPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

const char* const DataFile::NoSuchFile = "no such file";

std::string DataFile::Problem(const std::string& path)
{
    struct stat st;
    if (::stat(DataPath::Native(path).c_str(), &st) != 0)
    {
        if (errno == ENOENT)
            return NoSuchFile;
        // The system's words ("Too many levels of symbolic links") hide that the links loop.
        if (errno == ELOOP)
            return "it is a loop of symbolic links";
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode))
        return "it is a directory";
    // Opening a named pipe or a device would wait for a writer or read without end.
    if (S_ISFIFO(st.st_mode))
        return "it is a named pipe, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "it is a device, not a regular file";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    return "";
}

bool DataFile::Open(std::ifstream& in, const std::string& path, std::ios::openmode mode, std::string* reason)
{
    const std::string native = DataPath::Native(path);
    std::string problem = Problem(native);
    if (problem.empty())
    {
        errno = 0;
        in.open(native, mode | std::ios::in);
        if (in.is_open())
            return true;
        problem = errno != 0 ? std::strerror(errno) : "it cannot be opened";
    }
    // A stream that was never opened reads as good: mark it failed as a failed open does.
    in.setstate(std::ios::failbit);
    if (reason)
        *reason = problem;
    return false;
}
