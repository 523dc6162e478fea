// Runs (part of) the content generator into a fresh temporary folder and reads files back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class ContentTree : public ::testing::Test
{
public:
    static std::vector<uint8_t> Bytes(const std::string& path);

protected:
    void TearDown() override;

    // Generates the jobs whose name contains filter into a new temporary root; returns the root.
    std::string Generate(const std::string& filter);

private:
    std::vector<std::string> roots;
};
