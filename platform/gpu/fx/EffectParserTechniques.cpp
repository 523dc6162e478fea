/*
 * Reads technique10 blocks. Technique loops over passes, and each pass is a list of calls that
 * PassCall splits with Arguments and routes to ShaderCall or a state-setting branch. Shader calls
 * must be exactly "CompileShader(profile, Entry())" or NULL. State calls name state objects, which
 * Resolve looks up among the blocks already declared. The technique is appended to the EffectDesc
 * only after every pass has been read, and its whole text, trailing ';' included, is blanked out
 * of the HLSL.
 */
#include "platform/gpu/fx/EffectParser.h"

#include "platform/gpu/fx/StateDescs.h"

#include <cstdint>

namespace gpu::fx
{
bool EffectParser::Technique()
{
    // Start of the keyword, where the blanking begins.
    const size_t first = m_p;
    const Token keyword = Peek();
    ++m_p;
    TechniqueDesc technique;
    technique.line = keyword.line;
    // The name is optional; an unnamed technique keeps an empty name, as does an unnamed pass.
    if (Peek().kind == Tok::Ident)
        technique.name = m_tokens[m_p++].text;
    if (!Annotations() || !Expect("{"))
        return false;
    while (!Is("}"))
    {
        // Only passes may appear here; End fails this check too, so an unclosed technique cannot
        // loop.
        if (!Is("pass"))
            return Error(Peek(), "expected 'pass' in technique " + technique.name + " before '" + Shown(Peek()) + "'");
        PassDesc pass;
        pass.line = Peek().line;
        ++m_p;
        if (Peek().kind == Tok::Ident)
            pass.name = m_tokens[m_p++].text;
        if (!Annotations() || !Expect("{"))
            return false;
        // At End, PassCall fails its Ident check and ends the loop with a message.
        while (!Is("}"))
            if (!PassCall(&pass))
                return false;
        ++m_p;
        technique.passes.push_back(pass);
    }
    ++m_p;
    // The optional ';' is consumed first so that it is blanked too.
    if (Is(";"))
        ++m_p;
    BlankFrom(first);
    m_desc->techniques.push_back(technique);
    return true;
}

// Splits the arguments of a call "(a, b(c, d), e)" at top-level commas (token index ranges).
bool EffectParser::Arguments(std::vector<Range>* args)
{
    const size_t open = m_p;
    if (!Is("("))
        return Error(Peek(), "expected '(' before '" + Shown(Peek()) + "'");
    if (!SkipBalanced("(", ")"))
        return false;
    int depth = 0;
    size_t start = open + 1;
    // After SkipBalanced the cursor is one past ")", so m_p - 1 is the closing parenthesis and the
    // scan covers only the tokens between. Only punctuation counts, so a "," inside a string never
    // splits.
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
            // Worked: "(B, float4(0, 0, 0, 0), 0xFFFFFFFF)" gives three ranges, because the commas
            // inside float4 sit at depth 1.
            args->push_back({start, i});
            start = i + 1;
        }
    }
    // "()" gives no arguments, and an empty last argument after a comma is dropped.
    if (start < m_p - 1)
        args->push_back({start, m_p - 1});
    return true;
}

bool EffectParser::ArgIs(Range arg, size_t offset, const char* text) const
{
    // Offsets past the end of the range give false instead of being read, and string literals
    // never match.
    return arg.first + offset < arg.second && m_tokens[arg.first + offset].text == text &&
           m_tokens[arg.first + offset].kind != Tok::String;
}

bool EffectParser::IsNull(Range arg) const
{
    return arg.second == arg.first + 1 && (ArgIs(arg, 0, "NULL") || ArgIs(arg, 0, "0"));
}

bool EffectParser::ShaderCall(const Token& call, Stage stage, const std::vector<Range>& args, PassDesc* pass)
{
    // Indexed by the Stage value, so this order must follow Stage's.
    static const char* const prefixes[kStageCount] = {"vs_", "gs_", "ps_"};
    ShaderRef& ref = pass->shaders[static_cast<int>(stage)];
    ref = ShaderRef();
    // Reset and marked set before the checks, so NULL leaves the stage set with no profile or
    // entry.
    ref.set = true;
    if (args.size() != 1)
        return Error(call, call.text + " takes one argument");
    const auto arg = args[0];
    if (IsNull(arg))
        return true;
    // CompileShader ( profile , Entry ( ) )
    const size_t n = arg.second - arg.first;
    // Positions 0 to 7 must be CompileShader, "(", profile, ",", entry, "(", ")", ")"; an entry
    // that takes arguments fails the next check instead.
    if (n < 8 || !ArgIs(arg, 0, "CompileShader") || !ArgIs(arg, 1, "(") || !ArgIs(arg, 3, ",") ||
        m_tokens[arg.first + 2].kind != Tok::Ident || m_tokens[arg.first + 4].kind != Tok::Ident || !ArgIs(arg, 5, "("))
        return Error(call, call.text + " expects CompileShader(profile, Entry()) or NULL");
    if (!ArgIs(arg, 6, ")") || n != 8 || !ArgIs(arg, 7, ")"))
        return Error(call,
                     "shader entry points with arguments are not supported (" + m_tokens[arg.first + 4].text + ")");
    ref.profile = m_tokens[arg.first + 2].text;
    ref.entry = m_tokens[arg.first + 4].text;
    // Keeps the entry name's file:line.
    ref.where = Where(m_tokens[arg.first + 4]);
    // Compares only the first three characters: SetPixelShader given a vs_ profile is rejected.
    if (ref.profile.compare(0, 3, prefixes[static_cast<int>(stage)]) != 0)
        return Error(call, call.text + " cannot take a shader compiled for " + ref.profile);
    return true;
}

bool EffectParser::StateName(Range arg, const Token& call, std::string* name)
{
    if (IsNull(arg))
    {
        // An empty name stands for NULL; Resolve then sets index -1 without an error.
        name->clear();
        return true;
    }
    // Anything but a single identifier is rejected.
    if (arg.second != arg.first + 1 || m_tokens[arg.first].kind != Tok::Ident)
        return Error(call, call.text + " expects a state object name or NULL");
    *name = m_tokens[arg.first].text;
    return true;
}

bool EffectParser::Number(Range arg, const Token& call, double* value)
{
    std::vector<size_t> indices;
    for (size_t i = arg.first; i < arg.second; ++i)
        indices.push_back(i);
    if (!NumbersFit(indices))
        return false;
    const std::vector<double> values = Numbers(indices);
    // Every token of the argument is scanned: "-1" gives -1, while "1 2" fails.
    if (values.size() != 1)
        return Error(call, call.text + " expects a number");
    *value = values[0];
    return true;
}

bool EffectParser::PassCall(PassDesc* pass)
{
    const Token call = Peek();
    std::string name;
    if (!Ident(&name, "a pass state call"))
        return false;
    std::vector<Range> args;
    // The arguments and ';' are consumed before the name is checked, so the whole statement has
    // been read even for an unknown call.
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
        if (!NumbersFit(indices))
            return false;
        // Takes the numbers of the second argument, so "float4(1, 1, 1, 1)" yields four.
        const std::vector<double> factor = Numbers(indices);
        if (factor.size() != 4)
            return Error(call, "SetBlendState expects the blend factor as float4(r, g, b, a)");
        double mask;
        // StateName must run before Resolve, which reads the name just stored in the pass.
        if (!StateName(args[0], call, &pass->blendState) || !Number(args[2], call, &mask) ||
            !Resolve(pass->blendState, StateKind::Blend, call, &pass->blendStateIndex))
            return false;
        for (int i = 0; i < 4; ++i)
            pass->blendFactor[i] = static_cast<float>(factor[i]);
        // Going through int64_t keeps a negative mask as its bit pattern: -1 becomes 0xFFFFFFFF,
        // as does 4294967295. A direct double-to-uint32 conversion of -1 would be undefined.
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
        // The stencil reference goes through int64_t for the same reason as the sample mask.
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
bool EffectParser::Resolve(const std::string& name, StateKind kind, const Token& call, int* index)
{
    *index = -1;
    if (name.empty())
        return true;
    // Every block is scanned, so of two blocks of the same kind and name the later one wins; a
    // block of another kind never matches.
    for (size_t i = 0; i < m_desc->states.size(); ++i)
        if (m_desc->states[i].name == name && m_desc->states[i].kind == kind)
            *index = static_cast<int>(i);
    return *index >= 0 || Error(call, std::string("unknown ") + StateKindName(kind) + " state '" + name + "'");
}
} // namespace gpu::fx
