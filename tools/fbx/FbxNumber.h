// Number formatting for the FBX text: shortest round-trip decimal forms, independent of the
// locale, so the same scene always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace fbx
{

// Appends the shortest text that reads back as exactly this double.
void AppendNumber(std::string& out, double value);
// Appends the shortest text that reads back as the value narrowed to float (geometry data).
void AppendFloat(std::string& out, double value);
void AppendInteger(std::string& out, int64_t value);

} // namespace fbx
