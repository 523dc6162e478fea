/*
 * Turns FBX text into binary FBX bytes for test fixtures. Tokenize splits the text into tokens,
 * dropping ';' comments, and Parser builds a tree of Records from them. PutRecord writes each
 * record's header, properties and children depth first, then patches in its absolute end offset.
 * Because the text does not say how wide a number is, property types are picked from tables of
 * record names and, for "P" records, from their type string. FbxTextToBinary frames the records
 * with the file header and footer.
 */
#include "FbxTextToBinary.h"

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace fixtures
{

namespace
{
// text holds the raw characters: without the quotes for strings, and only the digits after '*' for
// arrays.
struct Token
{
    enum Kind
    {
        Word, // key (followed by ':') or bare value
        String,
        Number,
        Array, // *N
        Comma,
        Open,
        Close,
        Colon,
    } kind;
    std::string text;
};

// One left-to-right pass. A string runs to the next '"' with no escapes. Any other run up to
// whitespace, ',', ':', '{' or '}' becomes a word, or a number when it starts with a digit, '-' or
// '.'. For example, "Vertices: *3 {" gives Word, Colon, Array "3", Open.
std::vector<Token> Tokenize(const std::string& s)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size())
    {
        const char c = s[i];
        if (c == ';')
        {
            while (i < s.size() && s[i] != '\n')
                ++i;
        }
        else if (std::isspace(static_cast<unsigned char>(c)))
            ++i;
        else if (c == '"')
        {
            const size_t end = s.find('"', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("unterminated string");
            out.push_back({Token::String, s.substr(i + 1, end - i - 1)});
            i = end + 1;
        }
        else if (c == ',' || c == '{' || c == '}' || c == ':')
        {
            out.push_back({c == ','   ? Token::Comma
                           : c == '{' ? Token::Open
                           : c == '}' ? Token::Close
                                      : Token::Colon,
                           std::string(1, c)});
            ++i;
        }
        else if (c == '*')
        {
            size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::Array, s.substr(i + 1, j - i - 1)});
            i = j;
        }
        else
        {
            size_t j = i;
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != ',' && s[j] != ':' &&
                   s[j] != '{' && s[j] != '}')
                ++j;
            const std::string word = s.substr(i, j - i);
            // word is never empty, because c itself passed none of the stop tests. So "-1.5" is a
            // Number and "Y" is a Word.
            const bool number = std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '.';
            out.push_back({number ? Token::Number : Token::Word, word});
            i = j;
        }
    }
    return out;
}

struct Value
{
    Token token;
};

struct Record
{
    std::string name;
    std::vector<Token> values; // scalars, or the array's values
    bool isArray = false;
    bool hasBlock = false; // written with braces, even if empty
    std::vector<Record> children;
};

// Recursive descent over the token vector, driven by a single cursor m_i.
class Parser
{
public:
    explicit Parser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    // Reads records up to a '}' or the end of input. Only nested calls consume the '}'. At top
    // level a stray '}' just stops the loop.
    std::vector<Record> Records(bool nested)
    {
        std::vector<Record> out;
        while (m_i < m_t.size() && m_t[m_i].kind != Token::Close)
            out.push_back(One());
        if (nested)
            Expect(Token::Close);
        return out;
    }

private:
    // Reads one record: a key and its colon, then either an array body or a run of scalars, then
    // an optional braced block of children.
    Record One()
    {
        Record r;
        r.name = Expect(Token::Word).text;
        Expect(Token::Colon);
        if (Peek(Token::Array))
        {
            // The count after '*' is skipped. The count written later comes from the values
            // actually collected.
            ++m_i;
            Expect(Token::Open);
            Expect(Token::Word); // a
            Expect(Token::Colon);
            r.isArray = true;
            while (!Peek(Token::Close))
            {
                if (Peek(Token::Comma))
                    ++m_i;
                else
                    r.values.push_back(m_t[m_i++]);
            }
            Expect(Token::Close);
            return r;
        }
        // A word is a value unless the next token is a colon. So in "Shading: Y Culling: ..." Y is
        // kept and the loop stops at Culling.
        while (m_i < m_t.size() &&
               (Peek(Token::String) || Peek(Token::Number) || Peek(Token::Comma) ||
                (Peek(Token::Word) && !(m_i + 1 < m_t.size() && m_t[m_i + 1].kind == Token::Colon))))
        {
            if (Peek(Token::Comma))
                ++m_i;
            else
                r.values.push_back(m_t[m_i++]);
        }
        if (Peek(Token::Open))
        {
            ++m_i;
            r.hasBlock = true;
            r.children = Records(true);
        }
        return r;
    }

    bool Peek(Token::Kind kind) const { return m_i < m_t.size() && m_t[m_i].kind == kind; }
    // Throws on a wrong token or at end of input, so malformed text never yields a partial tree.
    const Token& Expect(Token::Kind kind)
    {
        if (!Peek(kind))
            throw std::runtime_error("unexpected token in FBX text");
        return m_t[m_i++];
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
};

// Little-endian: writes the low `bytes` bytes of v and drops the higher ones. For example,
// Put(out, 0x0102, 2) writes 02 01.
void Put(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// memcpy copies the raw IEEE bits without an aliasing cast.
void PutDouble(std::string& out, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Put(out, bits, 8);
}

void PutFloat(std::string& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put(out, bits, 4);
}

// Text containing '.', 'e', 'E', "nan" or "inf" counts as floating point. So "1e3" is floating and
// "12" is an integer.
bool IsInteger(const std::string& s)
{
    return s.find_first_of(".eE") == std::string::npos && s.find("nan") == std::string::npos &&
           s.find("inf") == std::string::npos;
}

// For these record names, strings go through BinaryName and the first numeric value is written as
// 64-bit.
const std::set<std::string> kObjectKinds = {"Model",          "Geometry",       "Material",           "Texture",
                                            "Video",          "NodeAttribute",  "Deformer",           "Pose",
                                            "AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve",
                                            "Document"};
// Every integer value of these records is written 64-bit, unless a "P" type or a double key
// overrides it.
const std::set<std::string> kLongKeys = {"C", "RootNode", "Node", "LocalTime", "ReferenceTime"};
// Written without a decimal point in text, read as floating point.
const std::set<std::string> kDoubleKeys = {"Link_DeformAcuracy", "Default", "ModelUVTranslation", "ModelUVScaling"};

// KeyTime arrays hold 64-bit integers, the listed keys hold 32-bit ints or floats, and any other
// key, such as vertex data, holds doubles.
char ArrayType(const std::string& key)
{
    static const std::set<std::string> ints = {
        "PolygonVertexIndex", "UVIndex",      "Materials",      "Indexes", "Edges",
        "NormalsIndex",       "KeyAttrFlags", "KeyAttrRefCount"};
    static const std::set<std::string> floats = {"KeyValueFloat", "KeyAttrDataFloat"};
    if (key == "KeyTime")
        return 'l';
    if (ints.count(key))
        return 'i';
    if (floats.count(key))
        return 'f';
    return 'd';
}

// "Model::Cube" becomes "Cube", the bytes 0 and 1, then "Model". A name without "::" is unchanged.
std::string BinaryName(const std::string& s)
{
    const size_t sep = s.find("::");
    if (sep == std::string::npos)
        return s;
    return s.substr(sep + 2) + std::string("\0\x01", 2) + s.substr(0, sep);
}

// Writes each value as a type code and payload. Strings get 'S' and a 4-byte length. One-character
// words get 'C' and that character, while longer words get 'S'. Numbers get 'D', 'L' or 'I',
// chosen below.
void PutProperties(std::string& out, const Record& r)
{
    const bool isP = r.name == "P";
    // In a "P" record the second value is its type name. Elsewhere pType stays empty.
    std::string pType = isP && r.values.size() > 1 ? r.values[1].text : "";
    for (size_t i = 0; i < r.values.size(); ++i)
    {
        const Token& t = r.values[i];
        if (t.kind == Token::String)
        {
            const std::string s = kObjectKinds.count(r.name) ? BinaryName(t.text) : t.text;
            out.push_back('S');
            Put(out, s.size(), 4);
            out += s;
        }
        else if (t.kind == Token::Word)
        {
            if (t.text.size() == 1)
            {
                out.push_back('C');
                out.push_back(t.text[0]);
            }
            else
            {
                out.push_back('S');
                Put(out, t.text.size(), 4);
                out += t.text;
            }
        }
        else
        {
            const bool integer = IsInteger(t.text);
            const long long v = integer ? std::strtoll(t.text.c_str(), nullptr, 10) : 0;
            // Default width: 64-bit for long keys, for the first value of an object record, or for
            // any value outside int32. For example, 3000000000 becomes 'L'.
            bool asLong =
                kLongKeys.count(r.name) || (kObjectKinds.count(r.name) && i == 0) || v > INT32_MAX || v < INT32_MIN;
            // For "P" records the type string overrides the default. KTime and ULongLong give 'L',
            // and the integer-like types give 'I'. Any other type, such as a vector, gives 'D'
            // even for "0".
            if (isP)
            {
                const bool intType = pType == "int" || pType == "Integer" || pType == "enum" || pType == "bool" ||
                                     pType == "Bool" || pType == "Enum";
                asLong = pType == "KTime" || pType == "ULongLong";
                if (!asLong && !intType)
                {
                    out.push_back('D');
                    PutDouble(out, std::strtod(t.text.c_str(), nullptr));
                    continue;
                }
            }
            // Non-integer text, or any key in kDoubleKeys, gives a double. For example, "Default:
            // 0" is written as 0.0.
            if (!integer || kDoubleKeys.count(r.name))
            {
                out.push_back('D');
                PutDouble(out, std::strtod(t.text.c_str(), nullptr));
            }
            else if (asLong)
            {
                out.push_back('L');
                Put(out, static_cast<uint64_t>(v), 8);
            }
            else
            {
                out.push_back('I');
                // The double cast keeps the low 32 bits of negative values, so -1 becomes FF FF FF
                // FF.
                Put(out, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
            }
        }
    }
}

// Layout: type code, value count, encoding flag, payload length, payload. More than 64 values are
// zlib-compressed at level 6 with flag 1. Fewer are stored raw with flag 0.
std::string ArrayProperty(const Record& r)
{
    const char type = ArrayType(r.name);
    std::string raw;
    for (const Token& t : r.values)
    {
        switch (type)
        {
        case 'l': Put(raw, static_cast<uint64_t>(std::strtoll(t.text.c_str(), nullptr, 10)), 8); break;
        case 'i': Put(raw, static_cast<uint32_t>(std::strtol(t.text.c_str(), nullptr, 10)), 4); break;
        case 'f': PutFloat(raw, std::strtof(t.text.c_str(), nullptr)); break;
        default: PutDouble(raw, std::strtod(t.text.c_str(), nullptr)); break;
        }
    }
    std::string out(1, type);
    Put(out, r.values.size(), 4);
    if (r.values.size() > 64)
    {
        // compressBound gives the worst-case size, and compress2 overwrites size with the actual
        // length before the resize.
        uLongf size = compressBound(raw.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
                  6);
        packed.resize(size);
        Put(out, 1, 4);
        Put(out, packed.size(), 4);
        out += packed;
    }
    else
    {
        Put(out, 0, 4);
        Put(out, raw.size(), 4);
        out += raw;
    }
    return out;
}

// Header: a 4-byte end offset, the property count, the property byte length, a 1-byte name length,
// then the name. The offset is an absolute position in out, so out must hold the file from its
// first byte.
void PutRecord(std::string& out, const Record& r)
{
    const size_t start = out.size();
    std::string props;
    uint32_t count = 0;
    if (r.isArray)
    {
        props = ArrayProperty(r);
        // An array record counts as a single property.
        count = 1;
    }
    else
    {
        PutProperties(props, r);
        count = static_cast<uint32_t>(r.values.size());
    }
    Put(out, 0, 4); // end offset, patched below
    Put(out, count, 4);
    Put(out, props.size(), 4);
    out.push_back(static_cast<char>(r.name.size()));
    out += r.name;
    out += props;
    if (r.hasBlock)
    {
        for (const Record& c : r.children)
            PutRecord(out, c);
        // The 13 zero bytes close a block even when it is empty, so "{}" encodes differently from
        // having no braces.
        out.append(13, '\0');
    }
    const uint32_t end = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[start + i] = static_cast<char>((end >> (8 * i)) & 0xff);
}
} // namespace

// The 23-byte header and the 4-byte number before the records put the first record at byte 27.
std::string FbxTextToBinary(const std::string& text)
{
    Parser parser(Tokenize(text));
    const std::vector<Record> records = parser.Records(false);
    std::string out("Kaydara FBX Binary  ", 20);
    out.push_back('\0');
    out.push_back('\x1a');
    out.push_back('\0');
    Put(out, 7400, 4);
    for (const Record& r : records)
        PutRecord(out, r);
    // A 13-zero-byte sentinel ends the top-level record list, just as it ends each block.
    out.append(13, '\0');
    // Footer: padding and the version again, as writers close the file.
    out.append(16, '\0');
    Put(out, 7400, 4);
    out.append(120, '\0');
    return out;
}

} // namespace fixtures
