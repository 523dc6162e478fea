#include "demo/CameraKey.h"

#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/math/CoreMath.h"
#include "platform/text/FileText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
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
    const std::string quoted = platform::QuotedValue(token);
    if (end && *end == '\0' && end != token.c_str())
        return quoted + (std::isfinite(wide) ? " is beyond the range of a float" : " is not a finite number");
    return quoted + " is not a number";
}

// A key's number as the messages write it: as short as it reads back.
std::string FloatText(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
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
    // A mark an editor saved is no part of the keys: Check and Parse see the text after it.
    platform::SkipByteOrderMark(in);
    std::stringstream text;
    text << in.rdbuf();
    int keys = 0;
    if (!Check(text, &reason, &keys))
    {
        // A broken file is treated as a missing one: the camera keeps the pose it has.
        CoreLog::Info("Error reading camera position file: %s, %s; no camera keys taken from it", path, reason.c_str());
        return;
    }
    // One key spans no time: the camera path takes that pose and has nothing to follow.
    if (keys == 1)
        CoreLog::Info("Camera position file %s holds a single key: the camera is set to its pose and stays there",
                      path);
    text.clear();
    text.seekg(0);
    Parse(text, out);
}

bool CameraKey::Check(std::istream& in, std::string* problem, int* keyCount)
{
    int line = 1, count = 0;
    std::string token;
    float key[kNumbersPerKey] = {};
    float previousTime = 0.0f;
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
                if (std::fabs(value) > kMaxFileCoordinate)
                {
                    const std::string limit = std::to_string(static_cast<long>(kMaxFileCoordinate));
                    return fail(platform::QuotedValue(token) + " is outside -" + limit + ".." + limit);
                }
                const int field = count % kNumbersPerKey;
                const std::string number = std::to_string(count / kNumbersPerKey + 1);
                key[field] = value;
                // A path runs forward in time: a key at or before the one ahead of it has no place on it.
                if (field == 0 && count > 0 && !(value > previousTime))
                    return fail("the time " + platform::ShownValue(token) + " of key " + number +
                                " is not after the time of key " + std::to_string(count / kNumbersPerKey) + " (" +
                                FloatText(previousTime) + ")");
                if (field == 0)
                    previousTime = value;
                // Numbers 1-3 are the eye, 4-6 the look-at point, 7-9 the up vector.
                if (field == 6 && key[1] == key[4] && key[2] == key[5] && key[3] == key[6])
                    return fail("the eye of key " + number + " is on its look-at point");
                if (field == 9 && key[7] == 0.0f && key[8] == 0.0f && key[9] == 0.0f)
                    return fail("the up vector of key " + number + " is zero");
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
    if (keyCount)
        *keyCount = count / kNumbersPerKey;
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
