// Writes the show's whole data tree (textures, sounds, transfer functions, the volume, the
// configuration and the empty sphere-cache folder) below one root folder. The files are
// independent jobs run on all cores; each job is deterministic, so every run gives the same bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class ContentGenerator
{
public:
    struct Job
    {
        std::string name;                                 // what it writes, for messages
        std::function<bool(const std::string& root)> run; // false on a write failure
    };

    // Every job, in a fixed order (longest first, so the pool finishes early).
    static std::vector<Job> Jobs();

    // Creates the folders and runs the jobs whose name contains one of the comma-separated
    // parts of filter (all when empty) on the given number of threads. Returns false and names
    // the failed jobs on stderr.
    static bool Run(const std::string& root, unsigned threads, const std::string& filter = "");

    // Creates root and its data folders.
    static bool MakeFolders(const std::string& root);
};
