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

    // missing: a file relative to the tree ("audio/water.wav") to leave out, or "";
    // replacement: when not empty, the text that stands in its place.
    explicit ShowTree(const std::string& missing, const std::string& replacement = "");
    ~ShowTree();
    ShowTree(const ShowTree&) = delete;
    ShowTree& operator=(const ShowTree&) = delete;

    std::filesystem::path Bin() const { return m_root / "bin"; }

private:
    std::filesystem::path m_root;
};
