// First step of the effect scanner: splits the preprocessed text of an effect file into tokens.
// Comments and preprocessor lines produce none; "#line" directives move the file and line that
// tokens report, "#define NAME number" records a constant and "#pragma pack_matrix" a token.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace gpu::fx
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
    size_t begin = 0; // byte range in the text
    size_t end = 0;
    int line = 0;
    int file = 0; // index into the lexer's file names
};

class Lexer
{
public:
    // `files` receives the file names that "#line" directives give, `constants` the numbers that
    // "#define" gives (array lengths may be written with them).
    Lexer(const std::string& text, std::vector<std::string>* files, std::map<std::string, double>* constants)
        : m_text(text), m_files(files), m_constants(constants)
    {
    }

    // Every token of the text, closed by one Tok::End token.
    std::vector<Token> Run();

    // Parses a number as written in effect files: 1, -2, 0.5f, 1e-3, 0xFFFFFFFF, TRUE/FALSE.
    static bool ParseNumber(const std::string& text, double* value);

private:
    char Next(size_t ahead) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
    void NewLine()
    {
        ++m_pos;
        ++m_line;
    }
    void Directive(std::vector<Token>* tokens);
    int FileIndex(const std::string& name);

    const std::string& m_text;
    std::vector<std::string>* m_files;
    std::map<std::string, double>* m_constants;
    size_t m_pos = 0;
    int m_line = 1;
    int m_file = 0;
};
} // namespace gpu::fx
