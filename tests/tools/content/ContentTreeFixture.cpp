/*
 * Gives each test a fresh temporary root. Generate makes a unique folder with mkdtemp, records it
 * in roots and runs the content generator into it with the default thread count and the filter.
 * TearDown deletes every recorded root, and Bytes reads a whole file as raw bytes.
 */
#include "ContentTreeFixture.h"

#include "tools/content/ContentGenerator.h"
#include "tools/content/Parallel.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

void ContentTree::TearDown()
{
    for (const std::string& root : roots)
    {
        // Errors are ignored, so a root that is already gone or only partly filled does not fail
        // the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
}

std::string ContentTree::Generate(const std::string& filter)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk_content_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        ADD_FAILURE() << "cannot create a temporary folder";
        return pattern;
    }
    roots.push_back(pattern);
    EXPECT_TRUE(ContentGenerator::Run(pattern, Parallel::DefaultThreads(), filter)) << filter;
    return pattern;
}

std::vector<uint8_t> ContentTree::Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
