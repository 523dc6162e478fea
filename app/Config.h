// "config.txt": client width, client height and full-screen flag as three integers separated
// by white space. A value that cannot be read, and every value after it, keeps its default.
#pragma once

#include <istream>

struct Config
{
    int width = 1280;
    int height = 720;
    int fullscreen = 1;
};

Config ParseConfig(std::istream& in);

// Reads the file; when it does not open, all defaults hold.
Config LoadConfig(const char* path);
