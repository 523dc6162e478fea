// The first look at a scene file before the FBX reader sees it: recognises ASCII and binary FBX,
// reads the file's version and walks the file's structure once, so that what the reader would
// trust blindly (block offsets, array lengths, nesting) is known to be consistent and bounded.
// A file that passes is handed to the reader; one that fails never reaches it.
#pragma once

#include <cstddef>
#include <string>

namespace fbxio
{

struct FileCheck
{
    bool isFbx = false; // an FBX signature was found
    bool binary = false;
    int version = 0;   // e.g. 7400; 0 when the file names none
    std::string error; // why the file cannot be read; empty when it can

    bool Ok() const { return isFbx && error.empty(); }
};

// Deepest nesting of blocks a file may have; the reader descends recursively.
constexpr int kMaxNesting = 64;
// Longest chain of connected objects (a node's ancestors, for example).
constexpr int kMaxObjectDepth = 1024;
// Largest array one block may hold after decompression, in bytes.
constexpr size_t kMaxArrayBytes = size_t(256) << 20;

FileCheck CheckFile(const char* data, size_t size);

} // namespace fbxio
