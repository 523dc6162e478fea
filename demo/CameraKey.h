// One timed camera pose of a camera key file, and the reader of those files: white-space
// separated decimal numbers, ten per key (time, eye x y z, look-at x y z, up x y z), after a
// byte-order mark when an editor saved one.
#pragma once

#include "core/math/Vec3.h"

#include <istream>
#include <string>
#include <vector>

struct CameraKey
{
    Vec3 Eye;
    Vec3 LookAt;
    Vec3 Up;           // world-up handed to the camera's look-at
    float Time = 0.0f; // seconds from the start of the path

    // Appends the keys of the file at path to out, logging the file name first. A file that
    // does not open (or is not a regular file) is logged with the reason and adds nothing; so
    // is a file that Check refuses, logged with its line. Reading runs in rounds of ten
    // numbers into values kept from round to round: a number that cannot be read keeps the
    // previous value, every round appends a key, and reading stops at the end of the file or
    // the first token that is not a number. So trailing white space repeats the last key once.
    static void LoadFile(const char* path, std::vector<CameraKey>& out);

    // Whether the text is a usable key file: at least one key, every token a finite decimal
    // number within -1e6..1e6 (kMaxFileCoordinate), whole keys of ten numbers, times that rise
    // from key to key, no eye on its look-at point and no up vector of zeros. When not, problem
    // says where and why ("line 3: \"0,5\" is not a number"); when so, keyCount (if given)
    // receives the number of keys. A file of a single key is usable: its pose is held.
    static bool Check(std::istream& in, std::string* problem, int* keyCount = nullptr);

    // The reading rounds of LoadFile on an open stream.
    static void Parse(std::istream& in, std::vector<CameraKey>& out);
};
