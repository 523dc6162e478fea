#include "demo/CameraKey.h"

#include "core/CoreLog.h"
#include "core/files/DataFile.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace
{
constexpr int kNumbersPerKey = 10;

// Reads a token as a coordinate; "" when it is one, else why not.
std::string ReadCoordinate(const std::string& token, float* value)
{
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    if (in >> *value && in.peek() == std::char_traits<char>::eof() && std::isfinite(*value))
        return "";
    // Tell the causes apart for the message: the read above takes no NaN, no infinity and no
    // number beyond float range.
    char* end = nullptr;
    const double wide = std::strtod(token.c_str(), &end);
    const std::string quoted = "\"" + token + "\"";
    if (end && *end == '\0' && end != token.c_str())
        return quoted + (std::isfinite(wide) ? " is beyond the range of a float" : " is not a finite number");
    return quoted + " is not a number";
}
} // namespace

void CameraKey::LoadFile(const char* path, std::vector<CameraKey>& out)
{
    CoreLog::Info("Loading camera positions from file: %s", path);
    std::ifstream in;
    std::string reason;
    if (!DataFile::Open(in, path, std::ios::in, &reason))
    {
        CoreLog::Info("Error opening camera position file: %s (%s)", path, reason.c_str());
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!Check(text, &reason))
    {
        // A broken file is treated as a missing one: the camera keeps the pose it has.
        CoreLog::Info("Error reading camera position file: %s, %s; no camera keys taken from it", path, reason.c_str());
        return;
    }
    text.clear();
    text.seekg(0);
    Parse(text, out);
}

bool CameraKey::Check(std::istream& in, std::string* problem)
{
    int line = 1, count = 0;
    std::string token;
    float up[3] = {};
    auto fail = [&](const std::string& why) {
        if (problem)
            *problem = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    for (int c = in.get();; c = in.get())
    {
        const bool end = c == std::char_traits<char>::eof();
        if (end || std::isspace(c))
        {
            if (!token.empty())
            {
                float value = 0.0f;
                const std::string why = ReadCoordinate(token, &value);
                if (!why.empty())
                    return fail(why);
                // The last three numbers of a key are its up vector.
                const int field = count % kNumbersPerKey;
                if (field >= kNumbersPerKey - 3)
                    up[field - (kNumbersPerKey - 3)] = value;
                if (field == kNumbersPerKey - 1 && up[0] == 0.0f && up[1] == 0.0f && up[2] == 0.0f)
                    return fail("the up vector of key " + std::to_string(count / kNumbersPerKey + 1) + " is zero");
                ++count;
                token.clear();
            }
            if (end)
                break;
            if (c == '\n')
                ++line;
            continue;
        }
        token.push_back(static_cast<char>(c));
    }
    if (count == 0)
        return fail("the file holds no camera key");
    if (count % kNumbersPerKey != 0)
        return fail("the last key has " + std::to_string(count % kNumbersPerKey) + " of its " +
                    std::to_string(kNumbersPerKey) + " numbers");
    return true;
}

void CameraKey::Parse(std::istream& in, std::vector<CameraKey>& out)
{
    in.imbue(std::locale::classic());

    CameraKey key;
    float* const fields[10] = {&key.Time,     &key.Eye.x,    &key.Eye.y, &key.Eye.z, &key.LookAt.x,
                               &key.LookAt.y, &key.LookAt.z, &key.Up.x,  &key.Up.y,  &key.Up.z};
    while (!in.eof() && !in.fail())
    {
        for (float* field : fields)
        {
            // Read into a temporary: a failed extraction stores 0, and the value must stay.
            float value;
            if (in >> value)
                *field = value;
        }
        out.push_back(key);
    }
}
