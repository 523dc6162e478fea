// Re-encodes an FBX 7.4 ASCII file as binary FBX 7.4: the same records in the same order, with
// each value given the binary type the format uses for it (object ids and times as 64-bit
// integers, typed Properties70 values, typed arrays, zlib-compressed when they are long).
// Made for the files the project's writer produces; throws std::runtime_error on other text.
#pragma once

#include <string>

namespace fixtures
{

std::string FbxTextToBinary(const std::string& text);

} // namespace fixtures
