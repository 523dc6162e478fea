#include "platform/gpu/fx/Preprocessor.h"

#include "platform/text/FileText.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace gpu::fx
{
namespace
{
// Include chains deeper than this are taken for a file that includes itself.
constexpr int kMaxIncludeDepth = 32;
// Largest source once its includes are expanded. The show's effects expand to well under
// 1 MiB; files that include each other several times over can grow exponentially within the
// depth limit (30 files each including the next twice: 2^30 copies), so the size is bounded too.
constexpr size_t kMaxExpandedBytes = size_t(4) << 20;

struct Expander
{
    IncludeCallback* includes;
    std::string* out;
    std::string* messages;
    // The files being expanded, outermost first: an include of one of them is a cycle, reported
    // at the include that closes it (the depth limit would stop at whichever include of the
    // file came first, often another file's line).
    std::vector<std::string> open;

    void Error(const std::string& file, int line, const std::string& text)
    {
        *messages += file + ":" + std::to_string(line) + ": error: " + text + "\n";
    }

    // Recognises `#include "name"` or `#include <name>` on one line (outside comments).
    static bool ParseInclude(const std::string& line, std::string* name, IncludeType* type)
    {
        size_t i = 0;
        auto skipBlanks = [&] {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
        };
        skipBlanks();
        if (i >= line.size() || line[i] != '#')
            return false;
        ++i;
        skipBlanks();
        if (line.compare(i, 7, "include") != 0)
            return false;
        i += 7;
        skipBlanks();
        if (i >= line.size() || (line[i] != '"' && line[i] != '<'))
            return false;
        const char close = line[i] == '"' ? '"' : '>';
        *type = close == '"' ? IncludeType::Local : IncludeType::System;
        const size_t end = line.find(close, i + 1);
        if (end == std::string::npos)
            return false;
        *name = line.substr(i + 1, end - i - 1);
        return true;
    }

    // Tracks /* */ comments across lines so that an #include inside one stays text.
    static void UpdateComment(const std::string& line, bool* inComment)
    {
        for (size_t i = 0; i + 1 < line.size(); ++i)
        {
            if (*inComment)
            {
                if (line[i] == '*' && line[i + 1] == '/')
                {
                    *inComment = false;
                    ++i;
                }
            }
            else if (line[i] == '/' && line[i + 1] == '/')
                return;
            else if (line[i] == '/' && line[i + 1] == '*')
            {
                *inComment = true;
                ++i;
            }
        }
    }

    bool Expand(const std::string& text, const std::string& file, int depth)
    {
        *out += Preprocessor::LineDirective(1, file) + "\n";
        bool inComment = false;
        int lineNumber = 0;
        size_t pos = 0;
        while (pos < text.size())
        {
            size_t end = text.find('\n', pos);
            const bool lastLine = end == std::string::npos;
            if (lastLine)
                end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            ++lineNumber;

            std::string name;
            IncludeType type;
            if (!inComment && ParseInclude(line, &name, &type))
            {
                const auto cycle = std::find(open.begin(), open.end(), name);
                if (cycle != open.end())
                {
                    std::string chain;
                    for (auto it = cycle; it != open.end(); ++it)
                        chain += *it + " -> ";
                    Error(file, lineNumber,
                          "#include " + platform::QuotedValue(name) + ": the file includes itself (" + chain + name +
                              ")");
                    return false;
                }
                if (depth >= kMaxIncludeDepth)
                {
                    Error(file, lineNumber,
                          "#include " + platform::QuotedValue(name) +
                              " nested too deeply (does the file include itself?)");
                    return false;
                }
                if (out->size() > kMaxExpandedBytes)
                {
                    Error(file, lineNumber,
                          "#include " + platform::QuotedValue(name) + ": the source exceeds " +
                              std::to_string(kMaxExpandedBytes >> 20) +
                              " MiB with its includes expanded (are files included over and over?)");
                    return false;
                }
                const void* data = nullptr;
                size_t bytes = 0;
                if (!includes || !includes->Open(type, name, &data, &bytes))
                {
                    Error(file, lineNumber, "cannot open include file " + platform::QuotedValue(name));
                    return false;
                }
                const std::string included(static_cast<const char*>(data), data ? bytes : 0);
                includes->Close(data);
                open.push_back(name);
                if (!Expand(included, name, depth + 1))
                    return false;
                open.pop_back();
                *out += "\n" + Preprocessor::LineDirective(lineNumber + 1, file) + "\n";
                continue;
            }
            UpdateComment(line, &inComment);
            *out += line;
            if (!lastLine)
                *out += "\n";
        }
        return true;
    }
};
} // namespace

std::string Preprocessor::LineDirective(int line, const std::string& file)
{
    // The HLSL preprocessor reads the name as a string literal: keep quotes and escapes out.
    std::string safe;
    for (char c : file)
        safe += (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '/' : c;
    return "#line " + std::to_string(line) + " \"" + safe + "\"";
}

bool Preprocessor::Expand(const std::string& source, const std::string& sourceName, IncludeCallback* includes,
                          std::string* expanded, std::string* messages)
{
    expanded->clear();
    Expander expander{includes, expanded, messages, {sourceName}};
    return expander.Expand(source, sourceName, 0);
}
} // namespace gpu::fx
