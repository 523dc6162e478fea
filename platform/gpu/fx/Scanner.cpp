#include "platform/gpu/fx/Scanner.h"

#include "platform/gpu/fx/HlslType.h"
#include "platform/gpu/fx/StateDescs.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>
#include <vector>

namespace gpu::fx
{
namespace
{
enum class Tok
{
    Ident,
    Number,
    String,
    Punct,
    Pragma, // "#pragma pack_matrix(...)": text is "row_major" or "column_major"
    End,
};

struct Token
{
    Tok kind = Tok::End;
    std::string text;
    size_t begin = 0;
    size_t end = 0;
    int line = 0;
    int file = 0;
};

// Splits the expanded text into tokens. Comments and preprocessor lines produce none; "#line"
// directives move the file and line that tokens report.
class Lexer
{
public:
    Lexer(const std::string& text, std::vector<std::string>* files, std::map<std::string, double>* constants)
        : m_text(text), m_files(files), m_constants(constants)
    {
    }

    std::vector<Token> Run()
    {
        std::vector<Token> tokens;
        bool lineStart = true;
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos];
            if (c == '\n')
            {
                NewLine();
                lineStart = true;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c)))
            {
                ++m_pos;
                continue;
            }
            if (c == '#' && lineStart)
            {
                Directive(&tokens);
                continue;
            }
            lineStart = false;
            if (c == '/' && Next(1) == '/')
            {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
                continue;
            }
            if (c == '/' && Next(1) == '*')
            {
                m_pos += 2;
                while (m_pos < m_text.size() && !(m_text[m_pos] == '*' && Next(1) == '/'))
                {
                    if (m_text[m_pos] == '\n')
                        NewLine();
                    else
                        ++m_pos;
                }
                m_pos = std::min(m_pos + 2, m_text.size());
                continue;
            }
            Token token;
            token.begin = m_pos;
            token.line = m_line;
            token.file = m_file;
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
            {
                token.kind = Tok::Ident;
                while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                    ++m_pos;
            }
            else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(Next(1)))))
            {
                token.kind = Tok::Number;
                while (m_pos < m_text.size())
                {
                    const char d = m_text[m_pos];
                    const bool exponentSign = (d == '+' || d == '-') && (m_text[m_pos - 1] == 'e' || m_text[m_pos - 1] == 'E') &&
                                              m_text.compare(token.begin, 2, "0x") != 0;
                    if (!std::isalnum(static_cast<unsigned char>(d)) && d != '.' && !exponentSign)
                        break;
                    ++m_pos;
                }
            }
            else if (c == '"')
            {
                token.kind = Tok::String;
                ++m_pos;
                while (m_pos < m_text.size() && m_text[m_pos] != '"' && m_text[m_pos] != '\n')
                    m_pos += m_text[m_pos] == '\\' ? 2 : 1;
                m_pos = std::min(m_pos + 1, m_text.size());
            }
            else
            {
                token.kind = Tok::Punct;
                ++m_pos;
            }
            token.end = m_pos;
            token.text = m_text.substr(token.begin, token.end - token.begin);
            tokens.push_back(token);
        }
        Token end;
        end.begin = end.end = m_text.size();
        end.line = m_line;
        end.file = m_file;
        tokens.push_back(end);
        return tokens;
    }

private:
    char Next(size_t ahead) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }

    void NewLine()
    {
        ++m_pos;
        ++m_line;
    }

    // Reads one preprocessor line (with backslash continuations).
    void Directive(std::vector<Token>* tokens)
    {
        std::string line;
        while (m_pos < m_text.size() && m_text[m_pos] != '\n')
        {
            if (m_text[m_pos] == '\\' && Next(1) == '\n')
            {
                m_pos += 2;
                ++m_line;
                continue;
            }
            line += m_text[m_pos++];
        }
        const int lineOfDirective = m_line;
        std::string words;
        for (char c : line)
            words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        const size_t i = words.find_first_not_of(" #");
        if (i == std::string::npos)
            return; // a lone "#" is an empty directive
        if (words.compare(i, 4, "line") == 0)
        {
            const char* start = words.c_str() + i + 4;
            char* after = nullptr;
            const long number = std::strtol(start, &after, 10);
            const size_t open = words.find('"', i);
            const size_t close = open == std::string::npos ? open : words.find('"', open + 1);
            if (after != start && number > 0 && number < (1L << 30))
            {
                // The line after the directive has the given number.
                m_line = static_cast<int>(number) - 1;
                if (close != std::string::npos)
                    m_file = FileIndex(words.substr(open + 1, close - open - 1));
                return;
            }
        }
        if (words.compare(i, 6, "define") == 0)
        {
            // "#define NAME number": array lengths may be written with it.
            char name[128];
            char value[64];
            double number;
            if (std::sscanf(words.c_str() + i + 6, " %127[A-Za-z0-9_] %63s", name, value) == 2 &&
                Scanner::ParseNumber(value, &number))
                (*m_constants)[name] = number;
            return;
        }
        if (words.compare(i, 6, "pragma") == 0 && words.find("pack_matrix") != std::string::npos)
        {
            Token token;
            token.kind = Tok::Pragma;
            token.text = words.find("row_major") != std::string::npos ? "row_major" : "column_major";
            token.line = lineOfDirective;
            token.file = m_file;
            tokens->push_back(token);
        }
    }

    int FileIndex(const std::string& name)
    {
        for (size_t i = 0; i < m_files->size(); ++i)
            if ((*m_files)[i] == name)
                return static_cast<int>(i);
        m_files->push_back(name);
        return static_cast<int>(m_files->size() - 1);
    }

    const std::string& m_text;
    std::vector<std::string>* m_files;
    std::map<std::string, double>* m_constants;
    size_t m_pos = 0;
    int m_line = 1;
    int m_file = 0;
};

struct StateField
{
    const char* name;
    bool indexed; // one value per render target, BlendEnable[0..7]
};

const StateField kSamplerFields[] = {{"Filter", false},   {"AddressU", false}, {"AddressV", false},
                                     {"AddressW", false}, {"MipLODBias", false}, {"MaxAnisotropy", false},
                                     {"ComparisonFunc", false}, {"BorderColor", false}, {"MinLOD", false},
                                     {"MaxLOD", false}};
const StateField kBlendFields[] = {{"AlphaToCoverageEnable", false}, {"BlendEnable", true},   {"SrcBlend", false},
                                   {"DestBlend", false},             {"BlendOp", false},     {"SrcBlendAlpha", false},
                                   {"DestBlendAlpha", false},        {"BlendOpAlpha", false}, {"RenderTargetWriteMask", true}};
const StateField kDepthStencilFields[] = {
    {"DepthEnable", false},          {"DepthWriteMask", false},           {"DepthFunc", false},
    {"StencilEnable", false},        {"StencilReadMask", false},          {"StencilWriteMask", false},
    {"FrontFaceStencilFail", false}, {"FrontFaceStencilDepthFail", false}, {"FrontFaceStencilPass", false},
    {"FrontFaceStencilFunc", false}, {"BackFaceStencilFail", false},      {"BackFaceStencilDepthFail", false},
    {"BackFaceStencilPass", false},  {"BackFaceStencilFunc", false}};
const StateField kRasterizerFields[] = {{"FillMode", false},        {"CullMode", false},          {"FrontCounterClockwise", false},
                                        {"DepthBias", false},       {"DepthBiasClamp", false},    {"SlopeScaledDepthBias", false},
                                        {"DepthClipEnable", false}, {"ScissorEnable", false},     {"MultisampleEnable", false},
                                        {"AntialiasedLineEnable", false}};

constexpr uint32_t kRenderTargets = 8;

bool SameNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const char* KindName(StateKind kind)
{
    switch (kind)
    {
    case StateKind::Sampler: return "sampler";
    case StateKind::Blend: return "blend";
    case StateKind::DepthStencil: return "depth-stencil";
    case StateKind::Rasterizer: return "rasterizer";
    }
    return "";
}

bool StateKindOf(VarType type, StateKind* kind)
{
    switch (type)
    {
    case VarType::Sampler: *kind = StateKind::Sampler; return true;
    case VarType::Blend: *kind = StateKind::Blend; return true;
    case VarType::DepthStencil: *kind = StateKind::DepthStencil; return true;
    case VarType::Rasterizer: *kind = StateKind::Rasterizer; return true;
    default: return false;
    }
}

// Object types that exist only in effect files: their declarations are blanked out whole.
bool EffectOnlyType(VarType type)
{
    switch (type)
    {
    case VarType::String:
    case VarType::Blend:
    case VarType::DepthStencil:
    case VarType::Rasterizer:
    case VarType::RenderTargetView:
    case VarType::DepthStencilView:
    case VarType::PixelShader:
    case VarType::VertexShader:
    case VarType::GeometryShader: return true;
    default: return false;
    }
}

const std::set<std::string> kModifiers = {"static",      "const",        "uniform",   "extern",        "shared",
                                          "volatile",    "precise",      "inline",    "groupshared",   "nointerpolation",
                                          "row_major",   "column_major", "snorm",     "unorm"};

class Parser
{
public:
    Parser(const std::string& text, EffectDesc* desc, std::string* hlsl, std::string* messages)
        : m_desc(desc), m_hlsl(hlsl), m_messages(messages)
    {
        m_tokens = Lexer(text, &m_files, &m_constants).Run();
        if (m_files.empty())
            m_files.push_back("effect");
        *m_hlsl = text;
    }

    bool Run()
    {
        while (Peek().kind != Tok::End)
        {
            const Token& t = Peek();
            if (t.kind == Tok::Pragma)
            {
                m_rowMajorDefault = t.text == "row_major";
                ++m_p;
            }
            else if (Is(";"))
                ++m_p;
            else if (Is("technique11"))
                return Error(t, "technique11 blocks are Direct3D 11 effects; this compiler takes technique10");
            else if (Is("technique10") || Is("technique"))
            {
                if (!Technique())
                    return false;
            }
            else if (Is("cbuffer"))
            {
                if (!CBuffer())
                    return false;
            }
            else if (Is("tbuffer"))
                return Error(t, "tbuffer is not supported in effect files");
            else if (Is("struct"))
            {
                if (!Struct())
                    return false;
            }
            else if (Is("typedef"))
                SkipPast(";");
            else if (Is("["))
            {
                if (!SkipBalanced("[", "]"))
                    return false;
            }
            else if (!Declaration(-1))
                return false;
        }
        return true;
    }

private:
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_p + ahead, m_tokens.size() - 1)]; }
    bool Is(const char* text, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.kind != Tok::End && t.kind != Tok::String && t.text == text;
    }

    bool Error(const Token& at, const std::string& text)
    {
        *m_messages += Where(at) + ": error: " + text + "\n";
        return false;
    }
    std::string Where(const Token& at) const { return m_files[at.file] + ":" + std::to_string(at.line); }

    bool Expect(const char* text)
    {
        if (!Is(text))
            return Error(Peek(), std::string("expected '") + text + "' before '" + Shown(Peek()) + "'");
        ++m_p;
        return true;
    }
    static std::string Shown(const Token& t) { return t.kind == Tok::End ? "end of file" : t.text; }

    bool Ident(std::string* name, const char* what)
    {
        if (Peek().kind != Tok::Ident)
            return Error(Peek(), std::string("expected ") + what + " before '" + Shown(Peek()) + "'");
        *name = Peek().text;
        ++m_p;
        return true;
    }

    void SkipPast(const char* text)
    {
        while (Peek().kind != Tok::End && !Is(text))
            ++m_p;
        if (Peek().kind != Tok::End)
            ++m_p;
    }

    // Skips a bracketed group starting at the current token, nested brackets included.
    bool SkipBalanced(const char* open, const char* close)
    {
        const Token start = Peek();
        int depth = 0;
        do
        {
            if (Peek().kind == Tok::End)
                return Error(start, std::string("'") + open + "' is never closed");
            if (Is(open))
                ++depth;
            else if (Is(close))
                --depth;
            ++m_p;
        } while (depth > 0);
        return true;
    }

    // Blanks the source from the start of token `first` to the end of the token before m_p.
    void BlankFrom(size_t first) { BlankRange(m_tokens[first].begin, m_tokens[m_p - 1].end); }
    void BlankRange(size_t begin, size_t end)
    {
        for (size_t i = begin; i < end; ++i)
            if ((*m_hlsl)[i] != '\n' && (*m_hlsl)[i] != '\r')
                (*m_hlsl)[i] = ' ';
    }

    // "< ... >" after a name: annotations, accepted and left out of the HLSL.
    bool Annotations()
    {
        if (!Is("<"))
            return true;
        const size_t first = m_p;
        if (!SkipBalanced("<", ">"))
            return false;
        BlankFrom(first);
        return true;
    }

    // Tokens up to the next top-level `stop` (not consumed), as one blank-free string.
    std::string ValueText(const char* stop, std::vector<size_t>* tokenIndices = nullptr)
    {
        std::string text;
        int depth = 0;
        while (Peek().kind != Tok::End)
        {
            if (depth == 0 && (Is(stop) || Is(";") || (std::strcmp(stop, ",") == 0 && Is(")"))))
                break;
            if (Is("(") || Is("{"))
                ++depth;
            else if (Is(")") || Is("}"))
                --depth;
            if (tokenIndices)
                tokenIndices->push_back(m_p);
            text += Peek().text;
            ++m_p;
        }
        return text;
    }

    // Numbers among the given tokens, a '-' before a number negating it.
    std::vector<double> Numbers(const std::vector<size_t>& indices) const
    {
        std::vector<double> values;
        for (size_t k = 0; k < indices.size(); ++k)
        {
            const Token& t = m_tokens[indices[k]];
            double value;
            if ((t.kind == Tok::Number || t.kind == Tok::Ident) && Scanner::ParseNumber(t.text, &value))
            {
                const bool negative = k > 0 && m_tokens[indices[k - 1]].text == "-";
                values.push_back(negative ? -value : value);
            }
        }
        return values;
    }

    bool Struct()
    {
        ++m_p;
        std::string name;
        if (!Ident(&name, "a struct name"))
            return false;
        m_structs.insert(name);
        if (Is("{") && !SkipBalanced("{", "}"))
            return false;
        if (!Is(";"))
            return Error(Peek(), "expected ';' after struct " + name);
        ++m_p;
        return true;
    }

    bool CBuffer()
    {
        ++m_p;
        CBufferDesc cbuffer;
        if (!Ident(&cbuffer.name, "a cbuffer name"))
            return false;
        if (Is(":"))
        {
            // register(b0): kept for the HLSL compiler, bindings are assigned by the effect.
            m_p += 2;
            if (Is("(") && !SkipBalanced("(", ")"))
                return false;
        }
        if (!Annotations() || !Expect("{"))
            return false;
        const int index = static_cast<int>(m_desc->cbuffers.size());
        cbuffer.binding = static_cast<uint32_t>(index);
        m_desc->cbuffers.push_back(cbuffer);
        while (!Is("}"))
        {
            if (Peek().kind == Tok::End)
                return Error(Peek(), "cbuffer " + cbuffer.name + " is never closed");
            if (Is(";"))
            {
                ++m_p;
                continue;
            }
            if (!Declaration(index))
                return false;
        }
        ++m_p;
        return true;
    }

    int GlobalBlock()
    {
        for (size_t i = 0; i < m_desc->cbuffers.size(); ++i)
            if (m_desc->cbuffers[i].name == "$Global")
                return static_cast<int>(i);
        CBufferDesc global;
        global.name = "$Global";
        global.binding = static_cast<uint32_t>(m_desc->cbuffers.size());
        m_desc->cbuffers.push_back(global);
        return static_cast<int>(m_desc->cbuffers.size() - 1);
    }

    // A global declaration (one or more declarators) or a function definition.
    bool Declaration(int cbuffer)
    {
        const size_t first = m_p;
        bool isStatic = false;
        bool rowMajor = m_rowMajorDefault;
        while (Peek().kind == Tok::Ident && kModifiers.count(Peek().text))
        {
            isStatic |= Is("static");
            if (Is("row_major"))
                rowMajor = true;
            if (Is("column_major"))
                rowMajor = false;
            ++m_p;
        }
        const Token typeToken = Peek();
        std::string typeName;
        if (!Ident(&typeName, "a declaration"))
            return false;
        std::string templateArgs;
        if (Is("<"))
        {
            const size_t open = m_p;
            if (!SkipBalanced("<", ">"))
                return false;
            for (size_t i = open + 1; i + 1 < m_p; ++i)
                templateArgs += m_tokens[i].text;
        }
        if (Peek().kind == Tok::Ident && Is("(", 1))
            return Function();

        HlslType type;
        const bool isStruct = m_structs.count(typeName) != 0;
        if (isStruct)
        {
            type.varClass = VarClass::Struct;
            type.type = VarType::Void;
        }
        else if (!HlslType::Classify(typeName, templateArgs, rowMajor, &type))
            return Error(typeToken, "unknown type '" + typeName + "'");

        StateKind stateKind = StateKind::Sampler;
        const bool isState = StateKindOf(type.type, &stateKind);
        for (;;)
        {
            VariableDesc var;
            var.typeName = typeName;
            var.varClass = type.varClass;
            var.type = type.type;
            var.rows = type.rows;
            var.columns = type.columns;
            var.componentType = type.componentType;
            var.line = Peek().line;
            var.file = m_files[Peek().file];
            if (!Ident(&var.name, "a variable name"))
                return false;
            if (Is("["))
            {
                ++m_p;
                double count = 0;
                auto constant = m_constants.find(Peek().text);
                if (Peek().kind == Tok::Ident && constant != m_constants.end())
                    count = constant->second;
                else if (Peek().kind != Tok::Number || !Scanner::ParseNumber(Peek().text, &count))
                    count = 0;
                if (count < 1 || count > 65536 || !Is("]", 1))
                    return Error(Peek(), "the array length of " + var.name + " must be a number from 1 to 65536");
                var.elements = static_cast<uint32_t>(count);
                ++m_p;
                if (!Expect("]"))
                    return false;
                if (Is("["))
                    return Error(Peek(), var.name + ": arrays of arrays are not supported in effect globals");
            }
            if (Is(":"))
            {
                ++m_p;
                if (Is("register") || Is("packoffset"))
                {
                    ++m_p;
                    if (!SkipBalanced("(", ")"))
                        return false;
                }
                else if (!Ident(&var.semantic, "a semantic"))
                    return false;
            }
            if (!Annotations())
                return false;
            if (isState && Is("{"))
            {
                const size_t open = m_p;
                if (!StateBlockBody(stateKind, &var, typeName == "SamplerComparisonState"))
                    return false;
                if (stateKind == StateKind::Sampler)
                    BlankFrom(open); // the HLSL compiler keeps the sampler, but not its initialiser
            }
            else if (isState)
                AddState(stateKind, &var, typeName == "SamplerComparisonState");
            if (Is("="))
            {
                ++m_p;
                std::vector<size_t> indices;
                const size_t begin = m_p;
                ValueText(",", &indices);
                if (begin == m_p)
                    return Error(Peek(), "expected an initial value for " + var.name);
                var.initialValues = Numbers(indices);
                if (type.type == VarType::String && m_tokens[begin].kind == Tok::String)
                {
                    const std::string& literal = m_tokens[begin].text;
                    var.stringValue = literal.substr(1, literal.size() >= 2 ? literal.size() - 2 : 0);
                }
            }
            // "static const int N = 4;" may give array lengths too.
            if (isStatic && type.varClass == VarClass::Scalar && var.elements == 0 && var.initialValues.size() == 1)
                m_constants[var.name] = var.initialValues[0];
            if (!isStatic || !type.IsNumeric())
            {
                if (type.IsNumeric() || type.varClass == VarClass::Struct)
                {
                    var.cbuffer = cbuffer >= 0 ? cbuffer : GlobalBlock();
                    m_desc->cbuffers[var.cbuffer].variables.push_back(static_cast<int>(m_desc->variables.size()));
                }
                m_desc->variables.push_back(var);
            }
            if (Is(","))
            {
                ++m_p;
                continue;
            }
            if (!Expect(";"))
                return false;
            break;
        }
        if (EffectOnlyType(type.type))
            BlankFrom(first);
        return true;
    }

    void AddState(StateKind kind, VariableDesc* var, bool comparison)
    {
        StateBlock block;
        block.kind = kind;
        block.name = var->name;
        block.comparison = comparison;
        block.variable = static_cast<int>(m_desc->variables.size());
        var->state = static_cast<int>(m_desc->states.size());
        m_desc->states.push_back(block);
    }

    bool StateBlockBody(StateKind kind, VariableDesc* var, bool comparison)
    {
        if (var->elements != 0)
            return Error(Peek(), "arrays of state objects with initialisers are not supported (" + var->name + ")");
        AddState(kind, var, comparison);
        StateBlock& block = m_desc->states.back();
        const StateField* fields = kSamplerFields;
        size_t fieldCount = std::size(kSamplerFields);
        switch (kind)
        {
        case StateKind::Sampler: break;
        case StateKind::Blend: fields = kBlendFields; fieldCount = std::size(kBlendFields); break;
        case StateKind::DepthStencil: fields = kDepthStencilFields; fieldCount = std::size(kDepthStencilFields); break;
        case StateKind::Rasterizer: fields = kRasterizerFields; fieldCount = std::size(kRasterizerFields); break;
        }
        ++m_p; // '{'
        while (!Is("}"))
        {
            const Token fieldToken = Peek();
            StateAssignment assignment;
            assignment.line = fieldToken.line;
            std::string field;
            if (!Ident(&field, "a state name"))
                return false;
            const StateField* known = nullptr;
            for (size_t i = 0; i < fieldCount; ++i)
                if (SameNoCase(field, fields[i].name))
                    known = &fields[i];
            if (!known)
                return Error(fieldToken, "'" + field + "' is not a " + KindName(kind) + " state");
            assignment.name = known->name;
            if (Is("["))
            {
                ++m_p;
                double index = -1;
                if (!known->indexed)
                    return Error(fieldToken, assignment.name + " takes no index");
                if (Peek().kind != Tok::Number || !Scanner::ParseNumber(Peek().text, &index) || index < 0 || index >= kRenderTargets)
                    return Error(Peek(), assignment.name + ": the index must be a number from 0 to 7");
                assignment.index = static_cast<uint32_t>(index);
                ++m_p;
                if (!Expect("]"))
                    return false;
            }
            if (!Expect("="))
                return false;
            const size_t begin = m_p;
            assignment.value = ValueText(";");
            if (begin == m_p)
                return Error(Peek(), "expected a value for " + assignment.name);
            std::string unknown;
            if (!CheckStateAssignment(kind, assignment, &unknown))
                return Error(fieldToken, "state " + block.name + ": unknown value " + unknown);
            if (!Expect(";"))
                return false;
            block.assignments.push_back(assignment);
        }
        ++m_p;
        return true;
    }

    bool Function()
    {
        m_p += 1; // name
        if (!SkipBalanced("(", ")"))
            return false;
        if (Is(":"))
            m_p += 2;
        if (Is(";"))
        {
            ++m_p;
            return true;
        }
        if (!Is("{"))
            return Error(Peek(), "expected a function body before '" + Shown(Peek()) + "'");
        return SkipBalanced("{", "}");
    }

    bool Technique()
    {
        const size_t first = m_p;
        const Token keyword = Peek();
        ++m_p;
        TechniqueDesc technique;
        technique.line = keyword.line;
        if (Peek().kind == Tok::Ident)
            technique.name = m_tokens[m_p++].text;
        if (!Annotations() || !Expect("{"))
            return false;
        while (!Is("}"))
        {
            if (!Is("pass"))
                return Error(Peek(), "expected 'pass' in technique " + technique.name + " before '" + Shown(Peek()) + "'");
            PassDesc pass;
            pass.line = Peek().line;
            ++m_p;
            if (Peek().kind == Tok::Ident)
                pass.name = m_tokens[m_p++].text;
            if (!Annotations() || !Expect("{"))
                return false;
            while (!Is("}"))
                if (!PassCall(&pass))
                    return false;
            ++m_p;
            technique.passes.push_back(pass);
        }
        ++m_p;
        if (Is(";"))
            ++m_p;
        BlankFrom(first);
        m_desc->techniques.push_back(technique);
        return true;
    }

    // Splits the arguments of a call "(a, b(c, d), e)" at top-level commas (token index ranges).
    bool Arguments(std::vector<std::pair<size_t, size_t>>* args)
    {
        const size_t open = m_p;
        if (!Is("("))
            return Error(Peek(), "expected '(' before '" + Shown(Peek()) + "'");
        if (!SkipBalanced("(", ")"))
            return false;
        int depth = 0;
        size_t start = open + 1;
        for (size_t i = open + 1; i < m_p - 1; ++i)
        {
            const std::string& t = m_tokens[i].text;
            if (m_tokens[i].kind != Tok::Punct)
                continue;
            if (t == "(" || t == "{")
                ++depth;
            else if (t == ")" || t == "}")
                --depth;
            else if (depth == 0 && t == ",")
            {
                args->push_back({start, i});
                start = i + 1;
            }
        }
        if (start < m_p - 1)
            args->push_back({start, m_p - 1});
        return true;
    }

    bool ArgIs(std::pair<size_t, size_t> arg, size_t offset, const char* text) const
    {
        return arg.first + offset < arg.second && m_tokens[arg.first + offset].text == text &&
               m_tokens[arg.first + offset].kind != Tok::String;
    }
    bool IsNull(std::pair<size_t, size_t> arg) const
    {
        return arg.second == arg.first + 1 && (ArgIs(arg, 0, "NULL") || ArgIs(arg, 0, "0"));
    }

    bool ShaderCall(const Token& call, Stage stage, const std::vector<std::pair<size_t, size_t>>& args, PassDesc* pass)
    {
        static const char* const prefixes[kStageCount] = {"vs_", "gs_", "ps_"};
        ShaderRef& ref = pass->shaders[static_cast<int>(stage)];
        ref = ShaderRef();
        ref.set = true;
        if (args.size() != 1)
            return Error(call, call.text + " takes one argument");
        const auto arg = args[0];
        if (IsNull(arg))
            return true;
        // CompileShader ( profile , Entry ( ) )
        const size_t n = arg.second - arg.first;
        if (n < 8 || !ArgIs(arg, 0, "CompileShader") || !ArgIs(arg, 1, "(") || !ArgIs(arg, 3, ",") ||
            m_tokens[arg.first + 2].kind != Tok::Ident || m_tokens[arg.first + 4].kind != Tok::Ident || !ArgIs(arg, 5, "("))
            return Error(call, call.text + " expects CompileShader(profile, Entry()) or NULL");
        if (!ArgIs(arg, 6, ")") || n != 8 || !ArgIs(arg, 7, ")"))
            return Error(call, "shader entry points with arguments are not supported (" + m_tokens[arg.first + 4].text + ")");
        ref.profile = m_tokens[arg.first + 2].text;
        ref.entry = m_tokens[arg.first + 4].text;
        if (ref.profile.compare(0, 3, prefixes[static_cast<int>(stage)]) != 0)
            return Error(call, call.text + " cannot take a shader compiled for " + ref.profile);
        return true;
    }

    bool StateName(std::pair<size_t, size_t> arg, const Token& call, std::string* name)
    {
        if (IsNull(arg))
        {
            name->clear();
            return true;
        }
        if (arg.second != arg.first + 1 || m_tokens[arg.first].kind != Tok::Ident)
            return Error(call, call.text + " expects a state object name or NULL");
        *name = m_tokens[arg.first].text;
        return true;
    }

    bool Number(std::pair<size_t, size_t> arg, const Token& call, double* value)
    {
        std::vector<size_t> indices;
        for (size_t i = arg.first; i < arg.second; ++i)
            indices.push_back(i);
        const std::vector<double> values = Numbers(indices);
        if (values.size() != 1)
            return Error(call, call.text + " expects a number");
        *value = values[0];
        return true;
    }

    bool PassCall(PassDesc* pass)
    {
        const Token call = Peek();
        std::string name;
        if (!Ident(&name, "a pass state call"))
            return false;
        std::vector<std::pair<size_t, size_t>> args;
        if (!Arguments(&args) || !Expect(";"))
            return false;
        if (name == "SetVertexShader")
            return ShaderCall(call, Stage::Vertex, args, pass);
        if (name == "SetGeometryShader")
            return ShaderCall(call, Stage::Geometry, args, pass);
        if (name == "SetPixelShader")
            return ShaderCall(call, Stage::Pixel, args, pass);
        if (name == "SetBlendState")
        {
            if (args.size() != 3)
                return Error(call, "SetBlendState takes a state, a float4 blend factor and a sample mask");
            std::vector<size_t> indices;
            for (size_t i = args[1].first; i < args[1].second; ++i)
                indices.push_back(i);
            const std::vector<double> factor = Numbers(indices);
            if (factor.size() != 4)
                return Error(call, "SetBlendState expects the blend factor as float4(r, g, b, a)");
            double mask;
            if (!StateName(args[0], call, &pass->blendState) || !Number(args[2], call, &mask) ||
                !Resolve(pass->blendState, StateKind::Blend, call, &pass->blendStateIndex))
                return false;
            for (int i = 0; i < 4; ++i)
                pass->blendFactor[i] = static_cast<float>(factor[i]);
            pass->sampleMask = static_cast<uint32_t>(static_cast<int64_t>(mask));
            pass->blendSet = true;
            return true;
        }
        if (name == "SetDepthStencilState")
        {
            double ref;
            if (args.size() != 2)
                return Error(call, "SetDepthStencilState takes a state and a stencil reference");
            if (!StateName(args[0], call, &pass->depthStencilState) || !Number(args[1], call, &ref) ||
                !Resolve(pass->depthStencilState, StateKind::DepthStencil, call, &pass->depthStencilStateIndex))
                return false;
            pass->stencilRef = static_cast<uint32_t>(static_cast<int64_t>(ref));
            pass->depthStencilSet = true;
            return true;
        }
        if (name == "SetRasterizerState")
        {
            if (args.size() != 1)
                return Error(call, "SetRasterizerState takes one state");
            if (!StateName(args[0], call, &pass->rasterizerState) ||
                !Resolve(pass->rasterizerState, StateKind::Rasterizer, call, &pass->rasterizerStateIndex))
                return false;
            pass->rasterizerSet = true;
            return true;
        }
        return Error(call, "unknown pass state call '" + name + "'");
    }

    // State objects are declared before the passes that use them, as in C.
    bool Resolve(const std::string& name, StateKind kind, const Token& call, int* index)
    {
        *index = -1;
        if (name.empty())
            return true;
        for (size_t i = 0; i < m_desc->states.size(); ++i)
            if (m_desc->states[i].name == name && m_desc->states[i].kind == kind)
                *index = static_cast<int>(i);
        return *index >= 0 || Error(call, std::string("unknown ") + KindName(kind) + " state '" + name + "'");
    }

    EffectDesc* m_desc;
    std::string* m_hlsl;
    std::string* m_messages;
    std::vector<std::string> m_files;
    std::vector<Token> m_tokens;
    size_t m_p = 0;
    bool m_rowMajorDefault = false;
    std::set<std::string> m_structs;
    std::map<std::string, double> m_constants;
};
} // namespace

bool Scanner::ParseNumber(const std::string& text, double* value)
{
    if (strcasecmp(text.c_str(), "TRUE") == 0)
    {
        *value = 1;
        return true;
    }
    if (strcasecmp(text.c_str(), "FALSE") == 0)
    {
        *value = 0;
        return true;
    }
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    std::string digits = text;
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // Suffixes: 1.0f, 1.0h, 1u, 1l (a trailing 'f' of a hex number is a digit).
    while (!digits.empty() && std::strchr(hex ? "uUlL" : "fFhHuUlL", digits.back()))
        digits.pop_back();
    char* end = nullptr;
    *value = hex ? static_cast<double>(std::strtoull(digits.c_str(), &end, 16)) : std::strtod(digits.c_str(), &end);
    return end && *end == '\0' && !digits.empty();
}

bool Scanner::Scan(const std::string& expanded, EffectDesc* desc, std::string* hlsl, std::string* messages)
{
    *desc = EffectDesc();
    Parser parser(expanded, desc, hlsl, messages);
    if (parser.Run())
        return true;
    *desc = EffectDesc();
    return false;
}
} // namespace gpu::fx
