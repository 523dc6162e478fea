// The GLSL side of the layer atlas: the hooks added to layered programs, and the reading
// variant of a pixel shader that fetches volumes from their atlases.
#include "platform/gpu/LayerAtlas.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace gpu::detail
{
namespace
{
const char* const kGeometryHook = R"(
layout(location = 1000) uniform ivec4 vesk_Atlas;
layout(location = 1001) uniform vec4 vesk_AtlasMap;
layout(location = 1002) uniform vec2 vesk_AtlasStep;
out float gl_ClipDistance[4];
void vesk_EmitVertex()
{
    // The slice's viewport bounds every vertex (the clip volume's own sides, so the layered
    // path clips as before); in the atlas they keep a primitive inside its tile.
    vec4 p = gl_Position;
    gl_ClipDistance[0] = p.w + p.x;
    gl_ClipDistance[1] = p.w - p.x;
    gl_ClipDistance[2] = p.w + p.y;
    gl_ClipDistance[3] = p.w - p.y;
    if (vesk_Atlas.x > 0)
    {
        vec2 tile = vec2(gl_Layer % vesk_Atlas.x, gl_Layer / vesk_Atlas.x);
        gl_Position.xy = p.xy * vesk_AtlasMap.xy + p.w * (vesk_AtlasMap.zw + tile * vesk_AtlasStep);
    }
    EmitVertex();
}
)";

const char* const kPixelHook = R"(
layout(location = 1000) uniform ivec4 vesk_Atlas;
vec4 vesk_FragCoord()
{
    vec4 c = gl_FragCoord;
    if (vesk_Atlas.x > 0)
        c.xy -= floor(c.xy / vec2(vesk_Atlas.yz)) * vec2(vesk_Atlas.yz);
    return c;
}
)";

bool IsNameChar(char c)
{
    // The cast keeps std::isalnum defined for negative chars.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Occurrences of a whole identifier.
size_t FindName(const std::string& text, const std::string& name, size_t from)
{
    // Each miss resumes one character on, so a hit inside a longer name such as "my_gl_Layer" is
    // passed over and later whole hits are still found.
    for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1))
    {
        const bool before = at > 0 && IsNameChar(text[at - 1]);
        const bool after = at + name.size() < text.size() && IsNameChar(text[at + name.size()]);
        if (!before && !after)
            return at;
    }
    return std::string::npos;
}

void ReplaceNames(std::string* text, const std::string& name, const std::string& with)
{
    // The search resumes past the inserted text, so the scan never revisits a replacement.
    for (size_t at = FindName(*text, name, 0); at != std::string::npos; at = FindName(*text, name, at + with.size()))
        text->replace(at, name.size(), with);
}

// After the leading preprocessor lines (#version, #extension), where declarations may start.
size_t DeclarationStart(const std::string& text)
{
    // A blank line or the first line not starting with '#' ends the scan. For "#version
    // 450\n#extension X : require\nvoid main" it returns the offset of "void". A text made only of
    // directives returns its size.
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const size_t first = text.find_first_not_of(" \t", at);
        // first >= end means a blank line, and npos means only blanks remain.
        if (first == std::string::npos || first >= end || text[first] != '#')
            break;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return at;
}

// Where a reading variant finds each volume's size, by unit; an ivec3 array above the hooks'
// own locations.
const char* const kReadingHook = R"(
layout(location = 1003) uniform ivec3 vesk_AtlasVolume[16];
// A texel of a volume whose slices lie one under the other in a 2D atlas. Outside the volume it
// reads zero, as a fetch from the volume itself does.
vec4 vesk_AtlasFetch(sampler2D atlas, ivec3 p, ivec3 size)
{
    if (any(lessThan(p, ivec3(0))) || any(greaterThanEqual(p, size)))
        return vec4(0.0);
    return texelFetch(atlas, ivec2(p.x, p.y + p.z * size.y), 0);
}
)";

// One texelFetch(name, coordinate, level) call: from `begin` (the "t") to one past its ")".
struct FetchCall
{
    // The coordinate and the level are kept trimmed; begin and end span the whole call, so that
    // replacing them swaps the call out.
    size_t begin = 0, end = 0;
    std::string coordinate, level;
};

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\n") + 1 - first);
}

// The call whose first argument is the name at `at`, if the name stands there as one.
bool FetchCallAt(const std::string& text, size_t at, FetchCall* call)
{
    // The scan walks back from the name over blanks to a '(' and then to a name ending in
    // "texelFetch". The next check rejects longer names such as "mytexelFetch".
    size_t open = at;
    while (open > 0 && (text[open - 1] == ' ' || text[open - 1] == '\t'))
        --open;
    if (open == 0 || text[open - 1] != '(')
        return false;
    --open;
    size_t name = open;
    while (name > 0 && (text[name - 1] == ' ' || text[name - 1] == '\t'))
        --name;
    static const std::string kFetch = "texelFetch";
    if (name < kFetch.size() || text.compare(name - kFetch.size(), kFetch.size(), kFetch) != 0 ||
        (name > kFetch.size() && IsNameChar(text[name - kFetch.size() - 1])))
        return false;
    // The arguments, split at the commas outside nested brackets.
    std::vector<std::string> arguments(1);
    // Brackets raise the depth, so the commas inside "ivec3(x, y, z)" stay in one argument. A ')'
    // at depth 0 closes the call, which must have exactly three arguments.
    int depth = 0;
    for (size_t i = open + 1; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '(' || c == '[')
            ++depth;
        else if ((c == ')' || c == ']') && depth > 0)
            --depth;
        else if (c == ')')
        {
            if (arguments.size() != 3)
                return false;
            call->begin = name - kFetch.size();
            call->end = i + 1;
            call->coordinate = Trimmed(arguments[1]);
            call->level = Trimmed(arguments[2]);
            return true;
        }
        else if (c == ',' && depth == 0)
        {
            arguments.emplace_back();
            continue;
        }
        arguments.back() += c;
    }
    // The text ended before the call's closing bracket.
    return false;
}

// "layout(binding = N) uniform sampler3D name;": the unit and the name, from the line holding
// the type at `at`.
bool VolumeUniformAt(const std::string& text, size_t at, uint32_t* unit, std::string* name)
{
    // Only the text before the type on its own line is searched for "uniform" and "binding = N".
    // For "layout(binding = 3) uniform sampler3D density;" this gives unit 3 and "density".
    const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::string before = text.substr(lineStart, at - lineStart);
    const size_t binding = before.find("binding");
    if (FindName(before, "uniform", 0) == std::string::npos || binding == std::string::npos)
        return false;
    size_t i = before.find('=', binding);
    if (i == std::string::npos)
        return false;
    i = before.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(before[i])))
        return false;
    *unit = static_cast<uint32_t>(std::strtoul(before.c_str() + i, nullptr, 10));
    size_t n = text.find_first_not_of(" \t", at + std::string("sampler3D").size());
    const size_t nameStart = n;
    while (n < text.size() && IsNameChar(text[n]))
        ++n;
    *name = text.substr(nameStart, n - nameStart);
    const size_t semicolon = text.find_first_not_of(" \t", n);
    // The name must be followed directly by ';', so lists ("a, b;") and arrays are refused.
    return !name->empty() && semicolon != std::string::npos && text[semicolon] == ';';
}
} // namespace

bool LayerAtlas::AddHooks(std::string* geometry, std::string* pixel)
{
    // A program with no layered output or no EmitVertex call is left untouched.
    if (!geometry || FindName(*geometry, "gl_Layer", 0) == std::string::npos ||
        FindName(*geometry, "EmitVertex", 0) == std::string::npos)
        return false;
    // Programs that clip, pick viewports or declare the per-vertex block themselves keep the
    // layered path.
    for (const char* own :
         {"gl_ClipDistance", "gl_CullDistance", "gl_ViewportIndex", "gl_PerVertex", "EmitStreamVertex", "vesk_Atlas"})
        if (FindName(*geometry, own, 0) != std::string::npos)
            return false;
    if (pixel && FindName(*pixel, "gl_FragCoord", 0) != std::string::npos)
    {
        // A redeclared gl_FragCoord would need its layout kept; those programs keep the layered path.
        const size_t at = FindName(*pixel, "gl_FragCoord", 0);
        const size_t lineStart = pixel->rfind('\n', at);
        const std::string line = pixel->substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                               at - (lineStart == std::string::npos ? 0 : lineStart + 1));
        // Only the line holding the first gl_FragCoord is checked, for an "in" qualifier that
        // marks a redeclaration.
        if (line.find(" in ") != std::string::npos || line.rfind("in ", 0) == 0)
            return false;
        // The names are replaced before the hook goes in, because the hook itself reads
        // gl_FragCoord. In the same way, the geometry hook's own EmitVertex call must stay the
        // real one.
        ReplaceNames(pixel, "gl_FragCoord", "vesk_FragCoord()");
        pixel->insert(DeclarationStart(*pixel), kPixelHook);
    }
    ReplaceNames(geometry, "EmitVertex", "vesk_EmitVertex");
    geometry->insert(DeclarationStart(*geometry), kGeometryHook);
    return true;
}

bool LayerAtlas::MakeReadingPixel(const std::string& pixel, std::string* reading, uint32_t* units)
{
    std::string text = pixel;
    uint32_t turned = 0;
    // Each sampler3D bound to a unit below kReadingUnits is turned into a sampler2D when every use
    // of its name is a texelFetch at level 0. Otherwise it stays as it is, and the text is not
    // changed for it.
    for (size_t at = FindName(text, "sampler3D", 0); at != std::string::npos; at = FindName(text, "sampler3D", at + 1))
    {
        uint32_t unit = 0;
        std::string name;
        if (!VolumeUniformAt(text, at, &unit, &name) || unit >= kReadingUnits)
            continue;
        // The first whole occurrence of the name after the type is the declaration itself, and the
        // scan below skips it.
        const size_t declaration = FindName(text, name, at);
        std::vector<FetchCall> calls;
        bool onlyFetches = true;
        for (size_t use = FindName(text, name, 0); use != std::string::npos && onlyFetches;
             use = FindName(text, name, use + 1))
        {
            if (use == declaration)
                continue;
            FetchCall call;
            // Only a literal "0" passes. A level of "0.0" or a variable keeps the volume 3D.
            onlyFetches = FetchCallAt(text, use, &call) && call.level == "0";
            calls.push_back(call);
        }
        if (!onlyFetches)
            continue;
        // The calls lie after the declaration; replaced from the last, their places hold.
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            text.replace(call->begin, call->end - call->begin,
                         "vesk_AtlasFetch(" + name + ", " + call->coordinate + ", vesk_AtlasVolume[" +
                             std::to_string(unit) + "])");
        // "sampler2D" has the same length as "sampler3D", so the loop's next search from at + 1
        // still holds.
        text.replace(at, std::string("sampler3D").size(), "sampler2D");
        // There is one bit per unit: volumes on units 0 and 3 give 9.
        turned |= 1u << unit;
    }
    // When no volume turned, *reading and *units are left as they were.
    if (!turned)
        return false;
    text.insert(DeclarationStart(text), kReadingHook);
    *reading = text;
    *units = turned;
    return true;
}
} // namespace gpu::detail
