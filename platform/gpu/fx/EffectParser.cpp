/*
 * Turns a preprocessed effect into tokens once, then walks them with a single cursor, m_p, that
 * every parsing method advances. Run sends each top-level construct to Technique, CBuffer, Struct
 * or Declaration, and these fill the EffectDesc. Wherever they consume effect-only text, they
 * blank it in place in the HLSL copy made by the constructor. Errors are appended to the messages
 * as "file:line: error: text" and returned as false, so every caller stops at the first one.
 */
#include "platform/gpu/fx/EffectParser.h"

#include <algorithm>
#include <cstring>

namespace gpu::fx
{
EffectParser::EffectParser(const std::string& text, EffectDesc* desc, std::string* hlsl, std::string* messages)
    : m_desc(desc), m_hlsl(hlsl), m_messages(messages)
{
    Lexer lexer(text, &m_files);
    m_tokens = lexer.Run();
    // The lexing error is kept rather than reported here, so Run can add it to the messages and
    // fail before reading any token.
    m_lexError = lexer.Error();
    // With no file names from the lexer, the single fallback name still gives Where something to
    // print.
    if (m_files.empty())
        m_files.push_back("effect");
    *m_hlsl = text;
}

bool EffectParser::Run()
{
    if (!m_lexError.empty())
    {
        *m_messages += m_lexError;
        return false;
    }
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
            // An attribute such as "[...]" is skipped with its nested brackets and left in the
            // HLSL.
            if (!SkipBalanced("[", "]"))
                return false;
        }
        else if (!Declaration(-1))
            return false;
    }
    return true;
}

bool EffectParser::Is(const char* text, size_t ahead) const
{
    const Token& t = Peek(ahead);
    // String tokens never match, so a quoted ";" cannot end a statement; End never matches any
    // text either.
    return t.kind != Tok::End && t.kind != Tok::String && t.text == text;
}

bool EffectParser::Error(const Token& at, const std::string& text)
{
    *m_messages += Where(at) + ": error: " + text + "\n";
    // Always false, so a caller can write "return Error(...)" and stop.
    return false;
}

bool EffectParser::Expect(const char* text)
{
    if (!Is(text))
        return Error(Peek(), std::string("expected '") + text + "' before '" + Shown(Peek()) + "'");
    // The cursor moves only on a match; on failure it stays at the token the message names.
    ++m_p;
    return true;
}

bool EffectParser::Ident(std::string* name, const char* what)
{
    if (Peek().kind != Tok::Ident)
        return Error(Peek(), std::string("expected ") + what + " before '" + Shown(Peek()) + "'");
    *name = Peek().text;
    ++m_p;
    return true;
}

void EffectParser::SkipPast(const char* text)
{
    // Stops at End without a message; the matched token itself is consumed.
    while (Peek().kind != Tok::End && !Is(text))
        ++m_p;
    if (Peek().kind != Tok::End)
        ++m_p;
}

// Skips a bracketed group starting at the current token, nested brackets included.
bool EffectParser::SkipBalanced(const char* open, const char* close)
{
    const Token start = Peek();
    // Worked on "[ a [ b ] ]": depth goes 1, 2, 1, 0, and the cursor ends just past the last "]".
    // If the current token is not `open`, exactly one token is skipped.
    int depth = 0;
    do
    {
        // The error points at the opening token, since End carries no useful place.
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

void EffectParser::BlankRange(size_t begin, size_t end)
{
    // Line breaks are kept, so the text that remains stays on the same lines and at the same
    // offsets as in the effect.
    for (size_t i = begin; i < end; ++i)
        if ((*m_hlsl)[i] != '\n' && (*m_hlsl)[i] != '\r')
            (*m_hlsl)[i] = ' ';
}

// "< ... >" after a name: annotations, accepted and left out of the HLSL.
bool EffectParser::Annotations()
{
    if (!Is("<"))
        return true;
    const size_t first = m_p;
    if (!SkipBalanced("<", ">"))
        return false;
    // Blanks from "<" to the closing ">", both included.
    BlankFrom(first);
    return true;
}

// Tokens up to the next top-level `stop` (not consumed), as one blank-free string.
std::string EffectParser::ValueText(const char* stop, std::vector<size_t>* tokenIndices)
{
    std::string text;
    int depth = 0;
    while (Peek().kind != Tok::End)
    {
        // With stop "," a ")" also ends the value, so the last value of an argument list stops at
        // its closing parenthesis. Only "(" and "{" nesting is tracked, so "float4(1, 2, 3, 4)" or
        // "{1, 2}" is read whole.
        if (depth == 0 && (Is(stop) || Is(";") || (std::strcmp(stop, ",") == 0 && Is(")"))))
            break;
        if (Is("(") || Is("{"))
            ++depth;
        else if (Is(")") || Is("}"))
            --depth;
        if (tokenIndices)
            tokenIndices->push_back(m_p);
        // Token texts are joined without spaces: "float4 ( 1 , 2 )" gives "float4(1,2)".
        text += Peek().text;
        ++m_p;
    }
    return text;
}

// Numbers among the given tokens, a '-' before a number negating it.
std::vector<double> EffectParser::Numbers(const std::vector<size_t>& indices) const
{
    std::vector<double> values;
    for (size_t k = 0; k < indices.size(); ++k)
    {
        const Token& t = m_tokens[indices[k]];
        double value;
        // Identifier tokens are tried as numbers too; only those ParseNumber accepts are kept, and
        // all others are passed over without a message.
        if ((t.kind == Tok::Number || t.kind == Tok::Ident) && Lexer::ParseNumber(t.text, &value))
        {
            // Only the recorded token just before counts: "- 2" gives -2, but "-(2)" gives 2.
            const bool negative = k > 0 && m_tokens[indices[k - 1]].text == "-";
            values.push_back(negative ? -value : value);
        }
    }
    return values;
}

bool EffectParser::NumbersFit(const std::vector<size_t>& indices)
{
    for (size_t index : indices)
    {
        const Token& t = m_tokens[index];
        // Only Number tokens are checked, and the first one out of range ends the scan with its
        // message.
        if (t.kind == Tok::Number && Lexer::NumberOutOfRange(t.text))
            return Error(t, "the number " + Shown(t) + " is out of range: effect values are 32-bit");
    }
    return true;
}
} // namespace gpu::fx
