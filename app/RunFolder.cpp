/*
 * Chooses the folder the show runs in by checking for its data folders. MissingData probes each
 * relative path with stat and reports the first one that is absent or not a directory. Use keeps
 * the current folder when nothing is missing. Otherwise it switches to the program's folder, but
 * only when that folder holds every data folder and the change succeeds, and it logs the outcome
 * either way.
 */
#include "app/RunFolder.h"

#include "core/CoreLog.h"
#include "platform/window/ProgramFolder.h"

#include <sys/stat.h>

namespace
{
// The data folders the show reads from, each beside the folder it runs in.
const char* const kDataFolders[] = {"../shader", "../textures", "../models", "../audio", "../script"};
} // namespace

std::string RunFolder::MissingData(const std::string& folder)
{
    for (const char* data : kDataFolders)
    {
        struct stat st;
        if (folder.empty() || ::stat((folder + "/" + data).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return data;
    }
    return "";
}

void RunFolder::Use()
{
    const std::string working = platform::WorkingFolder();
    // An empty working folder is probed as ".", because MissingData treats an empty folder as
    // lacking everything.
    const std::string missing = MissingData(working.empty() ? "." : working);
    if (missing.empty())
    {
        CoreLog::Info("Running in the working folder %s", working.c_str());
        return;
    }
    const std::string program = platform::ProgramFolder();
    // The program's folder is probed before any change, so a failed probe leaves the working
    // folder untouched; ChangeWorkingFolder's non-empty result is its failure reason.
    const std::string problem = program.empty()                 ? "it cannot be found"
                                : !MissingData(program).empty() ? "it holds no show data either"
                                                                : platform::ChangeWorkingFolder(program);
    if (!problem.empty())
    {
        CoreLog::Info("The working folder %s holds no show data (no %s) and the program's folder %s cannot be used "
                      "(%s): running in the working folder",
                      working.c_str(), missing.c_str(), program.c_str(), problem.c_str());
        return;
    }
    CoreLog::Info("Running in the program's folder %s: the working folder %s holds no show data (no %s)",
                  program.c_str(), working.c_str(), missing.c_str());
}
