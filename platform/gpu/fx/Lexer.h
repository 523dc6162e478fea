// First step of the effect scanner: splits the preprocessed text of an effect file into tokens.
// Comments and preprocessor lines produce none; "#line" directives move the file and line that
// tokens report and "#pragma pack_matrix" gives a token.
//
// Macros ("#define NAME body", "#define NAME(a, b) body", "#undef NAME") are expanded here, so
// that techniques, passes, state objects and array lengths written with them reach the scanner
// as the HLSL compiler will see them. Each token of an expansion reports the place of the
// outermost invocation (its byte range covers the whole invocation, so blanking effect syntax
// blanks the invocation). Limits: #if and its kin are not evaluated (every definition counts, in
// order), a replacement is rescanned on its own (it does not take arguments from the text after
// the invocation), and a macro that stringises or pastes (# and ##) or takes variadic arguments
// is left to the HLSL compiler: the scanner sees its name unexpanded.
#pragma once

#include <cstddef>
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
    // `files` receives the file names that "#line" directives give.
    Lexer(const std::string& text, std::vector<std::string>* files) : m_text(text), m_files(files) {}

    // Every token of the text with macros expanded, closed by one Tok::End token. A macro that
    // cannot be expanded (wrong number of arguments, expansions nested or grown without bound)
    // sets Error(), and the tokens are not to be read.
    std::vector<Token> Run();

    // "file:line: error: ..." (with a newline) after a failed expansion, else empty.
    const std::string& Error() const { return m_error; }

    // Parses a number as written in effect files: 1, -2, 0.5f, 1e-3, 0xFFFFFFFF, TRUE/FALSE. A
    // number beyond the 32-bit values of an effect (a float past float's range, an integer of more
    // than 32 bits) is refused as well; NumberOutOfRange tells that case apart for messages.
    static bool ParseNumber(const std::string& text, double* value);
    static bool NumberOutOfRange(const std::string& text);

    // A macro definition met in the text: it takes effect before raw token `at`.
    struct Definition
    {
        size_t at = 0;
        std::string name;
        bool defined = false;  // false: #undef, or a definition the scanner leaves unexpanded
        bool function = false; // takes arguments
        std::vector<std::string> params;
        std::vector<Token> body;
    };

private:
    // The tokens of the text as written, with the definitions in m_definitions.
    std::vector<Token> Lex();
    void Define(const std::string& text, bool undefine, size_t at);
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
    std::vector<Definition> m_definitions;
    std::string m_error;
    size_t m_pos = 0;
    int m_line = 1;
    int m_file = 0;
};
} // namespace gpu::fx
