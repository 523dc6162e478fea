// "config.txt": client width, client height and full-screen flag as three integers separated
// by white space (after a byte-order mark, when an editor saved one). A value that cannot be read, and every value
// after it, keeps its default; the reader says which value was wrong and what is used. A size below the smallest the
// show plays at is refused by the shell, which then makes no window.
#pragma once

#include <istream>
#include <string>

struct Config
{
    int width = 1280;
    int height = 720;
    int fullscreen = 1;
    bool fromFile = false; // the values were read from the file (some may still be defaults)
};

// The smallest client size the show plays at (the size its own runs in the tests use): below
// it the picture is too small to see and the scaled-down targets of its passes are untried.
constexpr int kMinConfigWidth = 160;
constexpr int kMinConfigHeight = 90;

// Reads the values. When the text is not three whole numbers with a flag of 0 or 1, problem
// (when given) receives what is wrong ("the width \"abc\" is not a whole number"); the values
// are those above (a flag other than 0 counts as full screen), else problem is left empty.
Config ParseConfig(std::istream& in, std::string* problem = nullptr);

// Reads the file; when it does not open, all defaults hold. A file that exists but cannot be
// read (a folder, no permission), or holds something ParseConfig names, is said so in the log,
// naming it and the values used instead.
Config LoadConfig(const char* path);

// Empty when the client size can be used, else why not (naming the file and the size).
std::string ConfigSizeProblem(const Config& config, const char* path);
