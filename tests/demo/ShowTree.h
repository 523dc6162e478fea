// The built show's data tree seen from a temporary root: links to every data folder, one file
// left out or replaced when asked, and a bin folder with a small windowed configuration to run from.
#pragma once

#include <filesystem>
#include <string>

class ShowTree
{
public:
    // Whether the show's data tree was built, and whether the program was built beside it.
    static bool HasData();
    static bool Available();
    // Where the data tree is read from.
    static std::string DataFolder();

    // Replacements that are no regular file: an empty folder, a named pipe with no writer, and
    // a link that points to itself.
    static const std::string Folder;
    static const std::string Pipe;
    static const std::string LinkLoop;

    // missing: a file relative to the tree ("audio/water.wav", "textures/waveanim/hm_3.tga",
    // "bin/config.txt") to leave out, or ""; replacement: when not empty, the bytes that stand
    // in its place (or one of the kinds above). Only the folders on the file's path are copied,
    // so the replacement never lands in the built tree; everything else links to it.
    explicit ShowTree(const std::string& missing, const std::string& replacement = "");

    // The bytes of a file of the built tree.
    static std::string Read(const std::string& file);
    ~ShowTree();
    ShowTree(const ShowTree&) = delete;
    ShowTree& operator=(const ShowTree&) = delete;

    std::filesystem::path Bin() const { return m_root / "bin"; }

private:
    std::filesystem::path m_root;
};
