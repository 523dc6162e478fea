#include "platform/gpu/fx/Lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace gpu::fx
{
std::vector<Token> Lexer::Run()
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
            ParseNumber(value, &number))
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

int Lexer::FileIndex(const std::string& name)
{
    for (size_t i = 0; i < m_files->size(); ++i)
        if ((*m_files)[i] == name)
            return static_cast<int>(i);
    m_files->push_back(name);
    return static_cast<int>(m_files->size() - 1);
}

bool Lexer::ParseNumber(const std::string& text, double* value)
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
} // namespace gpu::fx
