// The folder the show runs in. The show reads its data at paths relative to its working folder
// ("../shader/Shader.fx") and its settings from "config.txt" in it; started from any other
// folder, it runs in the folder the program lies in, where the built tree keeps them.
#pragma once

#include <string>

class RunFolder
{
public:
    // The first of the show's data folders that folder lacks beside it ("../shader"), or ""
    // when it holds the show's data.
    static std::string MissingData(const std::string& folder);

    // Keeps the working folder when it holds the show's data, else makes the program's folder
    // the working folder when that one does; logs which folder is used and why. When neither
    // holds the data the working folder stays, and the show names each file it misses.
    static void Use();
};
