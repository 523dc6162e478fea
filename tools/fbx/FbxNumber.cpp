// Locale-free shortest number forms through std::to_chars.
#include "tools/fbx/FbxNumber.h"

#include <charconv>
#include <cmath>

namespace fbx
{

namespace
{

// Without a format argument, std::to_chars writes the shortest text that reads back exactly; 32
// characters hold any double or int64.
template <typename T>
void AppendChars(std::string& out, T value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

} // namespace

void AppendNumber(std::string& out, double value)
{
    // -0.0 compares equal to 0.0, so it is replaced by +0.
    if (value == 0.0)
        value = 0.0; // writes "0" for a negative zero
    AppendChars(out, value);
}

void AppendFloat(std::string& out, double value)
{
    // Narrowing first yields the float's shortest form, so a value near 0.1 prints as 0.1.
    float f = static_cast<float>(value);
    if (f == 0.0f)
        f = 0.0f;
    AppendChars(out, f);
}

void AppendInteger(std::string& out, int64_t value)
{
    AppendChars(out, value);
}

} // namespace fbx
