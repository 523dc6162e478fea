// Where the running program's own file lies, as the system knows it: links on the way to it
// (a link to the program in another folder, a linked folder) are resolved, so the folder is
// the one the program was built or installed into.
#pragma once

#include <string>

namespace platform
{
// The absolute folder of the running program, or "" when the system cannot say.
std::string ProgramFolder();

// The absolute working folder, or "" when it cannot be read (removed while in use).
std::string WorkingFolder();

// Makes folder the working folder; "" on success, else the system's reason.
std::string ChangeWorkingFolder(const std::string& folder);
} // namespace platform
