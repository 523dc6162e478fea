// The effect scanner's parser: walks the tokens of an effect file once, recording global
// declarations, cbuffers, structs and state objects (EffectParserDeclarations.cpp) and
// technique10/pass blocks (EffectParserTechniques.cpp) into an EffectDesc, and blanking the
// effect-only text out of the HLSL. The cursor, messages and blanking are in EffectParser.cpp.
#pragma once

#include "platform/gpu/fx/EffectDesc.h"
#include "platform/gpu/fx/Lexer.h"
#include "platform/text/FileText.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gpu::fx
{
class EffectParser
{
public:
    // `text` is the preprocessed effect; `hlsl` receives it with the effect-only text blanked.
    EffectParser(const std::string& text, EffectDesc* desc, std::string* hlsl, std::string* messages);

    // Reads the whole effect; false after the first syntax error, which `messages` holds.
    bool Run();

private:
    using Range = std::pair<size_t, size_t>; // token indices [first, second)

    // The token cursor, messages and blanking.
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_p + ahead, m_tokens.size() - 1)]; }
    std::string Where(const Token& at) const { return m_files[at.file] + ":" + std::to_string(at.line); }
    // A token as a message shows it: a huge one is cut, so the message keeps its place and reason.
    static std::string Shown(const Token& t)
    {
        return t.kind == Tok::End ? "end of file" : platform::ShownValue(t.text);
    }
    // Blanks the source from the start of token `first` to the end of the token before m_p.
    void BlankFrom(size_t first) { BlankRange(m_tokens[first].begin, m_tokens[m_p - 1].end); }
    bool Is(const char* text, size_t ahead = 0) const;
    bool Error(const Token& at, const std::string& text);
    bool Expect(const char* text);
    bool Ident(std::string* name, const char* what);
    void SkipPast(const char* text);
    // Skips a bracketed group starting at the current token, nested brackets included.
    bool SkipBalanced(const char* open, const char* close);
    void BlankRange(size_t begin, size_t end);
    // "< ... >" after a name: annotations, accepted and left out of the HLSL.
    bool Annotations();
    // Tokens up to the next top-level `stop` (not consumed), as one blank-free string.
    std::string ValueText(const char* stop, std::vector<size_t>* tokenIndices = nullptr);
    // Numbers among the given tokens, a '-' before a number negating it.
    std::vector<double> Numbers(const std::vector<size_t>& indices) const;
    // False (with a message naming it) when one of the tokens is a number too large for the
    // 32-bit values of an effect; Numbers would leave it out.
    bool NumbersFit(const std::vector<size_t>& indices);

    // Declarations, cbuffers, structs and state objects.
    bool Struct();
    bool CBuffer();
    int GlobalBlock();
    // A global declaration (one or more declarators) or a function definition.
    bool Declaration(int cbuffer);
    void AddState(StateKind kind, VariableDesc* var, bool comparison);
    bool StateBlockBody(StateKind kind, VariableDesc* var, bool comparison);
    bool Function();

    // Techniques, passes and their calls.
    bool Technique();
    // Splits the arguments of a call "(a, b(c, d), e)" at top-level commas (token index ranges).
    bool Arguments(std::vector<Range>* args);
    bool ArgIs(Range arg, size_t offset, const char* text) const;
    bool IsNull(Range arg) const;
    bool ShaderCall(const Token& call, Stage stage, const std::vector<Range>& args, PassDesc* pass);
    bool StateName(Range arg, const Token& call, std::string* name);
    bool Number(Range arg, const Token& call, double* value);
    bool PassCall(PassDesc* pass);
    // State objects are declared before the passes that use them, as in C.
    bool Resolve(const std::string& name, StateKind kind, const Token& call, int* index);

    EffectDesc* m_desc;
    std::string* m_hlsl;
    std::string* m_messages;
    std::vector<std::string> m_files;
    std::vector<Token> m_tokens;
    std::string m_lexError; // a macro the lexer could not expand
    size_t m_p = 0;
    bool m_rowMajorDefault = false;
    std::set<std::string> m_structs;
    std::map<std::string, double> m_constants;
};
} // namespace gpu::fx
