#include "platform/gpu/fx/Lexer.h"

#include "platform/text/FileText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>

namespace gpu::fx
{
namespace
{
// Expansions nested deeper than this are taken for a runaway (a macro's arguments that invoke
// macros whose arguments invoke macros ...), as are expansions that add more tokens than this
// in all: the show's effects add a few thousand.
constexpr int kMaxExpansionDepth = 64;
constexpr size_t kMaxExpandedTokens = size_t(1) << 18;

// Holds the macro table as it stands at the current source token, plus the set of macros being
// expanded, so a macro's name inside its own expansion is left as is; one Expander serves one Run.
class Expander
{
public:
    Expander(const std::vector<Lexer::Definition>& definitions, const std::vector<std::string>& files,
             std::string* error)
        : m_definitions(definitions), m_files(files), m_error(error)
    {
    }

    // Expands everything except the final End token, which Lex always appends, then puts that
    // token back unchanged.
    std::vector<Token> Run(const std::vector<Token>& raw)
    {
        std::vector<Token> out;
        Expand(raw, 0, raw.size() - 1, nullptr, 0, true, &out);
        out.push_back(raw.back());
        return out;
    }

private:
    using Macro = Lexer::Definition;

    // Keeps only the first message and always returns false so callers can return it directly; a
    // file index past the known names is reported as "effect".
    bool Fail(const Token& at, const std::string& text)
    {
        if (m_error->empty())
        {
            const std::string file = at.file < static_cast<int>(m_files.size()) ? m_files[at.file] : "effect";
            *m_error = file + ":" + std::to_string(at.line) + ": error: " + text + "\n";
        }
        return false;
    }

    // The end of the parenthesised arguments opening at in[open] (the index of the closing
    // parenthesis), and their token ranges split at top-level commas; false without a close.
    static bool Arguments(const std::vector<Token>& in, size_t open, size_t end, size_t* close,
                          std::vector<std::pair<size_t, size_t>>* args)
    {
        // Scanning starts at the opening parenthesis itself, so depth becomes 1 there and commas
        // inside nested parentheses stay in one argument: f(a,(b,c)) gives the ranges a and (b,c),
        // neither including its comma or closing parenthesis.
        int depth = 0;
        size_t start = open + 1;
        for (size_t i = open; i < end; ++i)
        {
            if (in[i].kind != Tok::Punct)
                continue;
            if (in[i].text == "(")
                ++depth;
            else if (in[i].text == ")" && --depth == 0)
            {
                args->push_back({start, i});
                *close = i;
                return true;
            }
            else if (in[i].text == "," && depth == 1)
            {
                args->push_back({start, i});
                start = i + 1;
            }
        }
        return false;
    }

    // Appends in[begin, end) to `out` with macros expanded. `site`, when set, is the outermost
    // invocation whose place every token takes. At the top level (`source`) the definitions
    // take effect where the text makes them.
    bool Expand(const std::vector<Token>& in, size_t begin, size_t end, const Token* site, int depth, bool source,
                std::vector<Token>* out)
    {
        // site is always set when depth is above zero, because only nested calls pass one, so the
        // message has a position.
        if (depth > kMaxExpansionDepth)
            return Fail(*site, "macro expansions nested more than " + std::to_string(kMaxExpansionDepth) + " deep");
        for (size_t i = begin; i < end; ++i)
        {
            // Definitions take effect only while source tokens are scanned: every definition
            // stamped at or before raw index i is applied, so a use of X before its #define stays
            // unexpanded, and an #undef removes the name.
            if (source)
                for (; m_next < m_definitions.size() && m_definitions[m_next].at <= i; ++m_next)
                {
                    const Macro& definition = m_definitions[m_next];
                    if (definition.defined)
                        m_macros[definition.name] = &definition;
                    else
                        m_macros.erase(definition.name);
                }
            const Token& t = in[i];
            const auto found = t.kind == Tok::Ident ? m_macros.find(t.text) : m_macros.end();
            // A name expands only if it is defined and not already being expanded, and, for a
            // function-like macro, only if "(" follows directly; a bare function-like name passes
            // through as an identifier.
            const bool callable =
                found != m_macros.end() && !m_active.count(t.text) &&
                (!found->second->function || (i + 1 < end && in[i + 1].kind == Tok::Punct && in[i + 1].text == "("));
            if (!callable)
            {
                out->push_back(t);
                // Tokens coming out of an expansion take the outermost invocation's range, line
                // and file, and each counts toward the total growth limit; source tokens keep
                // their own positions.
                if (site)
                {
                    Place(*site, &out->back());
                    if (++m_expanded > kMaxExpandedTokens)
                        return TooMany(*site);
                }
                continue;
            }
            const Macro& macro = *found->second;
            // here is the position expanded tokens inherit: the outer site when nested, otherwise
            // the macro name itself, widened to the closing parenthesis for function-like calls.
            Token here = site ? *site : t;
            std::vector<std::vector<Token>> values;
            if (macro.function)
            {
                size_t close = 0;
                std::vector<std::pair<size_t, size_t>> args;
                if (!Arguments(in, i + 1, end, &close, &args))
                    return Fail(t, "the arguments of macro " + platform::ShownValue(macro.name) + " are never closed");
                if (!site)
                    here.end = in[close].end;
                // F() scans as one empty argument; for a macro without parameters this is taken as
                // zero arguments, so it matches #define F() ...
                if (macro.params.empty() && args.size() == 1 && args[0].first == args[0].second)
                    args.clear();
                // A count mismatch fails: #define M(a,b) invoked as M(1) reports that M takes 2
                // arguments, not 1.
                if (args.size() != macro.params.size())
                    return Fail(t, "macro " + platform::ShownValue(macro.name) + " takes " +
                                       std::to_string(macro.params.size()) + " arguments, not " +
                                       std::to_string(args.size()));
                // Arguments are expanded before they are put in, as the C preprocessor does.
                for (const auto& arg : args)
                {
                    values.emplace_back();
                    if (!Expand(in, arg.first, arg.second, &here, depth + 1, false, &values.back()))
                        return false;
                }
                // Jumps to the closing parenthesis; the loop increment then moves past it.
                i = close;
            }
            std::vector<Token> replaced;
            for (const Token& b : macro.body)
            {
                // Parameters are replaced on a whole-identifier match by their already expanded
                // argument tokens; other body tokens are copied as lexed.
                const auto param = b.kind == Tok::Ident ? std::find(macro.params.begin(), macro.params.end(), b.text)
                                                        : macro.params.end();
                if (param == macro.params.end())
                    replaced.push_back(b);
                else
                {
                    const std::vector<Token>& value = values[param - macro.params.begin()];
                    replaced.insert(replaced.end(), value.begin(), value.end());
                }
                // The limit is also checked while one replacement is being built, since a
                // parameter used many times can multiply a large argument before any token is
                // output.
                if (replaced.size() > kMaxExpandedTokens)
                    return TooMany(here);
            }
            // The macro stays active while its replacement is rescanned, so #define X X+1 turns X
            // into X+1 once and stops; it is removed again before the failure check, so later uses
            // still expand.
            m_active.insert(macro.name);
            const bool expanded = Expand(replaced, 0, replaced.size(), &here, depth + 1, false, out);
            m_active.erase(macro.name);
            if (!expanded)
                return false;
        }
        return true;
    }

    bool TooMany(const Token& at)
    {
        return Fail(at, "macro expansions grow beyond " + std::to_string(kMaxExpandedTokens) + " tokens");
    }

    static void Place(const Token& site, Token* t)
    {
        t->begin = site.begin;
        t->end = site.end;
        t->line = site.line;
        t->file = site.file;
    }

    const std::vector<Lexer::Definition>& m_definitions;
    const std::vector<std::string>& m_files;
    std::string* m_error;
    size_t m_next = 0;     // the next definition to take effect
    size_t m_expanded = 0; // tokens put out by expansions
    std::map<std::string, const Macro*> m_macros;
    std::set<std::string> m_active; // being expanded: not expanded again inside themselves
};
} // namespace

// Clears the previous error first; expansion failure does not throw, so Run returns what was
// produced, ended by the End token, and leaves the message in m_error.
std::vector<Token> Lexer::Run()
{
    m_error.clear();
    const std::vector<Token> raw = Lex();
    return Expander(m_definitions, *m_files, &m_error).Run(raw);
}

// Continues from m_pos and m_line; the list always ends with a zero-length token at the end of the
// text, carrying the last line and file.
std::vector<Token> Lexer::Lex()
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
        // A # starts a directive only before any other token on its line; lineStart resets at each
        // newline, so a # mid-line is punctuation.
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
                // Newlines inside block comments still go through NewLine, so the line count stays
                // in step.
                if (m_text[m_pos] == '\n')
                    NewLine();
                else
                    ++m_pos;
            }
            // An unterminated block comment ends at the end of the text.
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
            while (m_pos < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                ++m_pos;
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && std::isdigit(static_cast<unsigned char>(Next(1)))))
        {
            token.kind = Tok::Number;
            while (m_pos < m_text.size())
            {
                const char d = m_text[m_pos];
                // A sign continues a number only right after e or E in a literal not starting with
                // 0x: 1e-5 is one token, while 0x1e-5 splits at the minus, and 1-2 gives three
                // tokens.
                const bool exponentSign = (d == '+' || d == '-') &&
                                          (m_text[m_pos - 1] == 'e' || m_text[m_pos - 1] == 'E') &&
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
            // Any other character is a one-character punctuation token, so "==" becomes two
            // tokens.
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

// Reads one preprocessor line (with backslash continuations).
void Lexer::Directive(std::vector<Token>* tokens)
{
    std::string line;
    while (m_pos < m_text.size() && m_text[m_pos] != '\n')
    {
        // A backslash right before the newline joins the next line and counts it, so later line
        // numbers stay in step.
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
    // Skipping spaces and further #s finds the keyword, so "#define" and "#  define" read alike.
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
    const bool undefine = words.compare(i, 5, "undef") == 0;
    if (undefine || words.compare(i, 6, "define") == 0)
    {
        // Define receives the text after the keyword and the current raw token count, so the
        // definition takes effect from the next token lexed.
        Define(words.substr(i + (undefine ? 5 : 6)), undefine, tokens->size());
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

// Records "#define NAME body", "#define NAME(params) body" or "#undef NAME" to take effect
// before raw token `at`. `text` follows the keyword, its blanks made spaces.
void Lexer::Define(const std::string& text, bool undefine, size_t at)
{
    Definition definition;
    definition.at = at;
    size_t pos = 0;
    const auto blanks = [&] {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    };
    const auto name = [&](std::string* out) {
        const size_t start = pos;
        while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
            ++pos;
        *out = text.substr(start, pos - start);
        return !out->empty() && !std::isdigit(static_cast<unsigned char>((*out)[0]));
    };
    // The keyword must be followed by a blank, so "#defineX", or "#undef" with nothing after it,
    // is not read as a definition.
    const bool separated = pos < text.size() && text[pos] == ' ';
    blanks();
    if (!separated || !name(&definition.name))
        return; // not a definition the scanner can read: the HLSL compiler reports it
    definition.defined = !undefine;
    // A function-like macro needs "(" directly after the name; "#define F (x)" is object-like with
    // body " (x)".
    if (definition.defined && pos < text.size() && text[pos] == '(')
    {
        definition.function = true;
        ++pos;
        blanks();
        if (pos < text.size() && text[pos] == ')')
            ++pos;
        else
            for (;;)
            {
                std::string param;
                if (!name(&param))
                {
                    definition.defined = false; // "..." or a broken list
                    break;
                }
                definition.params.push_back(param);
                blanks();
                if (pos < text.size() && text[pos] == ')')
                {
                    ++pos;
                    break;
                }
                if (pos >= text.size() || text[pos] != ',')
                {
                    definition.defined = false;
                    break;
                }
                ++pos;
                blanks();
            }
    }
    if (definition.defined)
    {
        // Whatever follows the name or parameter list, leading space included, is the body.
        const std::string body = text.substr(std::min(pos, text.size()));
        // Stringising and pasting are left to the HLSL compiler.
        definition.defined = body.find('#') == std::string::npos;
        // The body is lexed by a nested Lexer with its own file list, so its tokens hold positions
        // within the body text; Place replaces them with the invocation's position when they are
        // expanded.
        std::vector<std::string> files;
        Lexer lexer(body, &files);
        definition.body = lexer.Lex();
        definition.body.pop_back(); // Tok::End
    }
    // A definition the scanner cannot use is still recorded with defined false, so at its point it
    // acts as an #undef of its name.
    m_definitions.push_back(definition);
}

int Lexer::FileIndex(const std::string& name)
{
    // Linear search that appends unseen names, so a file keeps the index it got from the first
    // #line naming it.
    for (size_t i = 0; i < m_files->size(); ++i)
        if ((*m_files)[i] == name)
            return static_cast<int>(i);
    m_files->push_back(name);
    return static_cast<int>(m_files->size() - 1);
}

namespace
{
// Reads a number as effect files write it: false when the text is not one. outOfRange is set when
// it is one but its value does not fit the 32-bit values an effect holds: a float beyond float's
// range (1e999999), or an integer of more than 32 bits (0x1FFFFFFFF).
bool ReadNumber(const std::string& text, double* value, bool* outOfRange)
{
    *outOfRange = false;
    // TRUE and FALSE in any letter case read as 1 and 0.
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
    // The text must start with a digit or '.', so "-1" or "x1" is not a number here.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    std::string digits = text;
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // Suffixes: 1.0f, 1.0h, 1u, 1l (a trailing 'f' of a hex number is a digit).
    while (!digits.empty() && std::strchr(hex ? "uUlL" : "fFhHuUlL", digits.back()))
        digits.pop_back();
    char* end = nullptr;
    // errno is cleared so that an ERANGE from strtoull on an overlong hex literal can be detected
    // below.
    errno = 0;
    *value = hex ? static_cast<double>(std::strtoull(digits.c_str(), &end, 16)) : std::strtod(digits.c_str(), &end);
    // The whole text left after suffix removal must be consumed: "1.5.2" and "1e" fail.
    if (!end || *end != '\0' || digits.empty())
        return false;
    *outOfRange = hex ? errno == ERANGE || *value > double(UINT32_MAX) : !(std::fabs(*value) <= double(FLT_MAX));
    return true;
}
} // namespace

// Refuses both non-numbers and out-of-range numbers; NumberOutOfRange tells the two apart.
bool Lexer::ParseNumber(const std::string& text, double* value)
{
    bool outOfRange = false;
    return ReadNumber(text, value, &outOfRange) && !outOfRange;
}

// True only for text that is a number but out of range, such as 1e999999 or 0x1FFFFFFFF; false for
// non-numbers.
bool Lexer::NumberOutOfRange(const std::string& text)
{
    double value = 0;
    bool outOfRange = false;
    return ReadNumber(text, &value, &outOfRange) && outOfRange;
}
} // namespace gpu::fx
