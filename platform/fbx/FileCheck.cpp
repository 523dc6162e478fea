/*
 * Checks an FBX file held in memory and fills a FileCheck with whether it is FBX, whether it is
 * binary, its version, and the first problem found as text, which stays empty for a sound file. A
 * binary file is walked record by record by BinaryWalk, which bounds every length against its
 * enclosing block and collects connection ids as it goes. An ASCII file gets a scan for braces and
 * array counts, then a scan for connection lines. Both paths end in ConnectionGraph::Check, which
 * runs only after the structural check has passed.
 */
#include "platform/fbx/FileCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace fbxio
{

namespace
{
// Only these 20 characters are compared; the three bytes after them are not checked.
constexpr char kBinaryMagic[] = "Kaydara FBX Binary  "; // followed by 0x00 0x1A 0x00
// The header is 20 magic bytes plus 3 more bytes, then a 4-byte version at offset 23, so 20 + 3 +
// 4 = 27.
constexpr size_t kBinaryHeader = 27;
// deflate expands at most about 1032:1
constexpr uint64_t kMaxInflateRatio = 1032;

// The object graph of the file's connections (child to parent). The reader follows it
// recursively, so a cycle would never end and a very deep chain would exhaust the stack.
class ConnectionGraph
{
public:
    // Duplicate edges are kept as they come; on a later visit such a parent is Done and is
    // skipped. A self-connection (child equals parent) meets its own Open state and reports a
    // cycle.
    void Add(int64_t child, int64_t parent) { m_parents[child].push_back(parent); }

    // Runs an iterative depth-first search so that deep graphs cannot exhaust this checker's own
    // stack. Open marks nodes on the current path, so reaching an Open node means a cycle. A
    // node's depth is computed after all its parents are Done: one more than its deepest parent.
    // For the chain A→B→C, C gets 0, B gets 1 and A gets 2.
    std::string Check() const
    {
        enum : char
        {
            Unseen,
            Open,
            Done
        };
        std::unordered_map<int64_t, char> state;
        std::unordered_map<int64_t, int> depth;
        // next is the index of the next parent of id to visit.
        struct Frame
        {
            int64_t id;
            size_t next;
        };
        for (const auto& start : m_parents)
        {
            // operator[] inserts Unseen for new ids, so every node starts Unseen.
            if (state[start.first] != Unseen)
                continue;
            std::vector<Frame> stack{{start.first, 0}};
            state[start.first] = Open;
            while (!stack.empty())
            {
                // top is not used after push_back, which may move the stack's storage; the
                // continue goes straight back to stack.back().
                Frame& top = stack.back();
                auto it = m_parents.find(top.id);
                if (it != m_parents.end() && top.next < it->second.size())
                {
                    const int64_t parent = it->second[top.next++];
                    char& s = state[parent];
                    if (s == Open)
                        return "objects connected in a cycle";
                    if (s == Unseen)
                    {
                        s = Open;
                        stack.push_back({parent, 0});
                    }
                    continue;
                }
                // Parents that never appear as a child have no entry and end at depth 0. Every
                // parent is Done by now, so its depth is set.
                int d = 0;
                if (it != m_parents.end())
                    for (int64_t parent : it->second)
                        d = std::max(d, depth[parent] + 1);
                if (d > kMaxObjectDepth)
                    return "objects connected too deeply";
                depth[top.id] = d;
                state[top.id] = Done;
                stack.pop_back();
            }
        }
        return {};
    }

private:
    std::unordered_map<int64_t, std::vector<int64_t>> m_parents;
};

// Little-endian: the bytes 0x34 0x12 give 0x1234. bytes must be at most 8.
uint64_t ReadLe(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

class BinaryWalk
{
public:
    // Versions from 7500 on use 8-byte fields in record headers; earlier versions use 4-byte
    // fields.
    BinaryWalk(const unsigned char* data, size_t size, int version)
        : m_data(data), m_size(size), m_wide(version >= 7500)
    {
    }

    // Returns the first structural error, or an empty string when a null record closes the top
    // level. Bytes after that null record, the footer, are not read.
    std::string Run()
    {
        size_t cursor = kBinaryHeader;
        std::string error;
        // Top-level records run until the null record; what follows is the footer.
        while (cursor < m_size && error.empty())
        {
            bool last = false;
            error = Record(&cursor, m_size, 0, &last);
            if (last)
                return error;
        }
        // The loop ended without a null record, either because of an error or because the data ran
        // out.
        if (error.empty())
            error = "file ends before its closing block";
        return error;
    }

    const ConnectionGraph& Connections() const { return m_connections; }

private:
    // Three fields of 4 or 8 bytes plus a one-byte name length: 3·4+1 = 13, or 3·8+1 = 25.
    size_t HeaderSize() const { return m_wide ? 25 : 13; }

    // Callers keep *cursor at or below limit, so the unsigned subtraction below cannot wrap. end
    // is an absolute offset into the file. On success *cursor moves to end, where the next sibling
    // record starts.
    std::string Record(size_t* cursor, size_t limit, int depth, bool* isNull)
    {
        *isNull = false;
        if (depth > kMaxNesting)
            return "blocks nested too deeply";
        const size_t header = HeaderSize();
        if (limit - *cursor < header)
            return "truncated block header";
        const int w = m_wide ? 8 : 4;
        const unsigned char* p = m_data + *cursor;
        const uint64_t end = ReadLe(p, w);
        const uint64_t propCount = ReadLe(p + w, w);
        const uint64_t propBytes = ReadLe(p + 2 * w, w);
        const unsigned nameLength = p[3 * w];
        // An all-zero header is the null record that closes a list of records; it has no name or
        // body.
        if (end == 0 && propCount == 0 && propBytes == 0 && nameLength == 0)
        {
            *cursor += header;
            *isNull = true;
            return {};
        }
        const size_t start = *cursor + header + nameLength;
        // The checks run in this order so that end - start is computed only once start ≤ end, and
        // every later offset then stays inside limit.
        if (end > limit || start > end || propBytes > end - start)
            return "block extends past its end";
        size_t at = start;
        const size_t propsEnd = start + propBytes;
        // A record named exactly "C" is a connection. Its first two 64-bit integer ('L')
        // properties are read as child and parent; the leading type string is not 'L' and is
        // skipped.
        const bool connection = nameLength == 1 && p[header] == 'C';
        std::vector<int64_t> ids;
        for (uint64_t i = 0; i < propCount; ++i)
        {
            // The id is read before Property advances, and only if the full 9 bytes (type plus 8)
            // lie inside the property area.
            if (connection && at < propsEnd && m_data[at] == 'L' && propsEnd - at >= 9)
                ids.push_back(static_cast<int64_t>(ReadLe(m_data + at + 1, 8)));
            std::string error = Property(&at, propsEnd);
            if (!error.empty())
                return error;
        }
        // Extra 'L' properties after the first two are ignored.
        if (ids.size() >= 2)
            m_connections.Add(ids[0], ids[1]);
        // The properties must end exactly at propBytes, otherwise the nested records would start
        // at the wrong offset.
        if (at != propsEnd)
            return "block properties do not fill their length";
        // Nested records, closed by a null record, fill the rest of the block.
        while (at < end)
        {
            bool last = false;
            std::string error = Record(&at, end, depth + 1, &last);
            if (!error.empty())
                return error;
            if (last)
                break;
        }
        // Nested records that stop short of end, with the null record reached early, are refused.
        if (at != end)
            return "nested blocks do not fill their parent";
        *cursor = end;
        return {};
    }

    // Advances *at past one property typed by its first byte, never beyond end. It returns an
    // error for unknown types and unknown encodings.
    std::string Property(size_t* at, size_t end)
    {
        if (*at >= end)
            return "truncated property";
        const char type = static_cast<char>(m_data[*at]);
        *at += 1;
        size_t fixed = 0;
        switch (type)
        {
        // Fixed-size scalar types give their byte widths here; the bound is checked after the
        // switch.
        case 'Y': fixed = 2; break;
        case 'C': fixed = 1; break;
        case 'I':
        case 'F': fixed = 4; break;
        case 'D':
        case 'L': fixed = 8; break;
        // A string or raw property is a 4-byte length followed by that many bytes.
        case 'S':
        case 'R':
        {
            if (end - *at < 4)
                return "truncated string property";
            const uint64_t length = ReadLe(m_data + *at, 4);
            if (length > end - *at - 4)
                return "string property extends past its block";
            *at += 4 + length;
            return {};
        }
        case 'f':
        case 'i':
        case 'd':
        case 'l':
        case 'b':
        {
            // An array property has a 12-byte header: element count, encoding (0 raw, 1
            // compressed) and stored byte length.
            if (end - *at < 12)
                return "truncated array property";
            const uint64_t count = ReadLe(m_data + *at, 4);
            const uint64_t encoding = ReadLe(m_data + *at + 4, 4);
            const uint64_t stored = ReadLe(m_data + *at + 8, 4);
            *at += 12;
            if (stored > end - *at)
                return "array property extends past its block";
            const uint64_t stride = (type == 'd' || type == 'l') ? 8 : (type == 'b' ? 1 : 4);
            // count fits in 32 bits and stride is at most 8, so the product cannot overflow 64
            // bits.
            const uint64_t bytes = count * stride;
            if (bytes > kMaxArrayBytes)
                return "array property too large";
            if (encoding == 0 && bytes != stored)
                return "array length does not match its data";
            // Example: 100 stored bytes may claim at most 100·1032+64 = 103264 bytes.
            if (encoding == 1 && bytes > stored * kMaxInflateRatio + 64)
                return "compressed array claims more data than it can hold";
            if (encoding > 1)
                return "unknown array encoding";
            *at += stored;
            return {};
        }
        default: return "unknown property type";
        }
        // A property with a fixed-size type must still fit before the block's property end.
        if (end - *at < fixed)
            return "truncated property";
        *at += fixed;
        return {};
    }

    const unsigned char* m_data;
    size_t m_size;
    bool m_wide;
    ConnectionGraph m_connections;
};

// ASCII: braces must balance within the nesting limit, and every "*N" array announces no more
// values than the rest of the file could hold.
std::string CheckAsciiStructure(const char* data, size_t size)
{
    // Braces inside strings or ';' comments do not count. A string ends at the next quote, since
    // no escape is recognised.
    int depth = 0;
    bool inString = false;
    bool inComment = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = data[i];
        if (inComment)
        {
            inComment = c != '\n' && c != '\r';
            continue;
        }
        if (inString)
        {
            inString = c != '"';
            continue;
        }
        switch (c)
        {
        case ';': inComment = true; break;
        case '"': inString = true; break;
        case '{':
            if (++depth > kMaxNesting)
                return "blocks nested too deeply";
            break;
        case '}':
            if (--depth < 0)
                return "unbalanced closing brace";
            break;
        case '*':
        {
            // Digits are accumulated right after '*'. Checking count > size on each digit stops a
            // long digit run before it can overflow.
            size_t j = i + 1;
            uint64_t count = 0;
            while (j < size && std::isdigit(static_cast<unsigned char>(data[j])))
            {
                count = count * 10 + static_cast<uint64_t>(data[j] - '0');
                // Example: with size 100 and j at 10, at most 90/2+1 = 46 values are allowed.
                // count·8 assumes the widest, 8-byte element.
                if (count > size)
                    return "array announces more values than the file holds";
                ++j;
            }
            // Each value takes at least one character and a separator.
            if (count > (size - j) / 2 + 1 || count * 8 > kMaxArrayBytes)
                return "array announces more values than the file holds";
            // The outer ++i then resumes at j, the first character after the digits.
            i = j - 1;
            break;
        }
        default: break;
        }
    }
    if (inString)
        return "unterminated string";
    if (depth != 0)
        return "file ends inside a block";
    return {};
}

// Lines "C: "OO",child,parent" (or "OP" with a property name after them).
std::string CheckAsciiConnections(const char* data, size_t size)
{
    ConnectionGraph graph;
    for (size_t i = 0; i + 2 < size; ++i)
    {
        // "C:" counts only at the start of the data or after whitespace, so it is not taken from
        // within a longer word.
        if (data[i] != 'C' || data[i + 1] != ':' || (i > 0 && !std::isspace(static_cast<unsigned char>(data[i - 1]))))
            continue;
        size_t j = i + 2;
        // Skip the connection type string, then read two integers.
        while (j < size && data[j] != ',' && data[j] != '\n')
            ++j;
        int64_t ids[2] = {0, 0};
        int found = 0;
        // Up to two comma-separated signed integers are read, skipping spaces after each comma. A
        // line with fewer than two integers adds no edge.
        while (found < 2 && j < size && data[j] == ',')
        {
            ++j;
            while (j < size && data[j] == ' ')
                ++j;
            bool negative = false;
            if (j < size && data[j] == '-')
            {
                negative = true;
                ++j;
            }
            if (j >= size || !std::isdigit(static_cast<unsigned char>(data[j])))
                break;
            uint64_t v = 0;
            while (j < size && std::isdigit(static_cast<unsigned char>(data[j])))
                v = v * 10 + static_cast<uint64_t>(data[j++] - '0');
            ids[found++] = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        }
        if (found == 2)
            graph.Add(ids[0], ids[1]);
        // Skips what was parsed; the outer ++i then moves past the stopping character.
        i = j;
    }
    return graph.Check();
}

// Reads the integer after "FBXVersion:" in the first 64 KiB, for example 7400 from "FBXVersion:
// 7400". It reads at most six digits and returns 0 when the key or its digits are missing.
int AsciiVersion(const char* data, size_t size)
{
    static const char key[] = "FBXVersion:";
    const size_t keyLength = sizeof(key) - 1;
    // The header comes first; the version sits within its first few kilobytes.
    const size_t window = size < 65536 ? size : 65536;
    for (size_t i = 0; i + keyLength < window; ++i)
        if (std::memcmp(data + i, key, keyLength) == 0)
        {
            size_t j = i + keyLength;
            while (j < window && (data[j] == ' ' || data[j] == '\t'))
                ++j;
            int v = 0;
            int digits = 0;
            while (j < window && std::isdigit(static_cast<unsigned char>(data[j])) && digits < 6)
            {
                v = v * 10 + (data[j++] - '0');
                ++digits;
            }
            return v;
        }
    return 0;
}

// The data counts as ASCII FBX when it starts with "; FBX " or holds "FBXHeaderExtension" in its
// first 4096 bytes.
bool LooksLikeAsciiFbx(const char* data, size_t size)
{
    const size_t window = size < 4096 ? size : 4096;
    static const char comment[] = "; FBX ";
    if (size >= sizeof(comment) - 1 && std::memcmp(data, comment, sizeof(comment) - 1) == 0)
        return true;
    static const char header[] = "FBXHeaderExtension";
    for (size_t i = 0; i + sizeof(header) - 1 <= window; ++i)
        if (std::memcmp(data + i, header, sizeof(header) - 1) == 0)
            return true;
    return false;
}
} // namespace

// isFbx stays true when an error is found, so callers can tell a damaged FBX file from a file in
// another format.
FileCheck CheckFile(const char* data, size_t size)
{
    FileCheck check;
    const size_t magic = sizeof(kBinaryMagic) - 1;
    if (size >= magic && std::memcmp(data, kBinaryMagic, magic) == 0)
    {
        check.isFbx = true;
        check.binary = true;
        if (size < kBinaryHeader)
        {
            check.error = "truncated binary header";
            return check;
        }
        // The top bit is masked off so the stored version is never negative.
        check.version = static_cast<int>(ReadLe(reinterpret_cast<const unsigned char*>(data) + 23, 4) & 0x7fffffff);
        BinaryWalk walk(reinterpret_cast<const unsigned char*>(data), size, check.version);
        check.error = walk.Run();
        // The connection graph is checked only when the walk succeeded, so only a complete graph
        // is judged.
        if (check.error.empty())
            check.error = walk.Connections().Check();
        return check;
    }
    if (!LooksLikeAsciiFbx(data, size))
    {
        check.error = "not an FBX file";
        return check;
    }
    check.isFbx = true;
    check.version = AsciiVersion(data, size);
    check.error = CheckAsciiStructure(data, size);
    if (check.error.empty())
        check.error = CheckAsciiConnections(data, size);
    return check;
}

} // namespace fbxio
