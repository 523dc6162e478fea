/*
 * Reads the settings text into a Config and turns every failure into a readable reason.
 * ParseConfig fills width, height and the full-screen flag in that order from tokens separated by
 * white space. It checks each token through ReadInt and stops at the first bad one, so that value
 * and the ones after it keep their defaults. LoadConfig opens the file through DataFile, logs any
 * reason other than a missing file, marks the result as read from the file, and logs what
 * ParseConfig reported together with the values used. ConfigSizeProblem is a separate check the
 * caller applies afterwards against the minimum client size.
 */
#include "app/Config.h"

#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "platform/text/FileText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace
{
// One value of the file as a whole token: "" when it reads as an int, else why not.
std::string ReadInt(const std::string& token, int* value)
{
    // errno is cleared first because strtol only sets it on overflow; a stale ERANGE left by an
    // earlier call would otherwise reject a valid token.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(token.c_str(), &end, 10);
    // Rejects a token when nothing was consumed ("abc") or something is left over ("12px" stops at
    // 'p'); tokens read with >> carry no white space for strtol to skip.
    if (end == token.c_str() || *end != '\0')
        return platform::QuotedValue(token) + " is not a whole number";
    // Where long is 64 bits, strtol accepts 3000000000 without ERANGE, yet it exceeds INT_MAX,
    // hence the explicit bounds.
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return platform::QuotedValue(token) + " is out of range";
    *value = static_cast<int>(number);
    return "";
}

std::string Uses(const Config& config)
{
    return std::string(config.fullscreen ? "full screen" : "a window") + " at " + std::to_string(config.width) + " x " +
           std::to_string(config.height);
}
} // namespace

Config ParseConfig(std::istream& in, std::string* problem)
{
    Config config;
    // Editors on Windows save with a byte-order mark; read as text it would spoil the width.
    platform::SkipByteOrderMark(in);
    struct
    {
        int* field;
        const char* name;
    } const fields[] = {{&config.width, "width"}, {&config.height, "height"}, {&config.fullscreen, "full-screen flag"}};
    std::string why, token;
    for (const auto& f : fields)
    {
        if (!(in >> token))
        {
            // A failure on the first read means the stream held no token at all, so the whole text
            // is reported empty rather than the width alone.
            why = f.field == &config.width ? "it holds no values" : std::string("the ") + f.name + " is missing";
            break;
        }
        // Read into a temporary: a value that does not read must not replace the default.
        int value = 0;
        why = ReadInt(token, &value);
        if (!why.empty())
        {
            why = std::string("the ") + f.name + " " + why;
            break;
        }
        *f.field = value;
    }
    // The flag range is checked only when all three values read, and trailing text only when
    // nothing else was wrong, so problem holds at most one reason.
    if (why.empty() && config.fullscreen != 0 && config.fullscreen != 1)
        why = "the full-screen flag " + std::to_string(config.fullscreen) + " is neither 0 nor 1";
    else if (why.empty() && in >> token)
        why = platform::QuotedValue(token) + " after the three values is ignored";
    if (problem)
        *problem = why;
    return config;
}

Config LoadConfig(const char* path)
{
    std::ifstream in;
    std::string reason;
    if (!DataFile::Open(in, path, std::ios::in, &reason))
    {
        const Config defaults;
        if (reason != DataFile::NoSuchFile)
            CoreLog::Info("Cannot read %s (%s): using %s", path, reason.c_str(), Uses(defaults).c_str());
        return defaults;
    }
    std::string problem;
    Config config = ParseConfig(in, &problem);
    config.fromFile = true;
    if (!problem.empty())
        CoreLog::Info("Cannot use all of %s (%s): using %s", path, problem.c_str(), Uses(config).c_str());
    return config;
}

std::string ConfigSizeProblem(const Config& config, const char* path)
{
    if (config.width >= kMinConfigWidth && config.height >= kMinConfigHeight)
        return "";
    return std::string(path) + " asks for a client size of " + std::to_string(config.width) + " x " +
           std::to_string(config.height) + ", below the smallest the show plays at (" +
           std::to_string(kMinConfigWidth) + " x " + std::to_string(kMinConfigHeight) + ")";
}
