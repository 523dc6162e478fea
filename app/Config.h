// "config.txt": client width, client height and full-screen flag as three integers separated
// by white space. A value that cannot be read, and every value after it, keeps its default.
#pragma once

#include <istream>

struct Config
{
    int width = 1280;
    int height = 720;
    int fullscreen = 1;
    bool fromFile = false; // the values were read from the file (some may still be defaults)
};

Config ParseConfig(std::istream& in);

// Reads the file; when it does not open, all defaults hold. A file that exists but cannot be
// read (a folder, no permission) is said so in the log, naming it.
Config LoadConfig(const char* path);
