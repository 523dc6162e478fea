/*
 * Reads global declarations into the EffectDesc. Struct records type names, and CBuffer opens a
 * cbuffer and reads its members. Declaration handles each declarator of a global, adding numeric
 * and struct variables to their cbuffer, or to a "$Global" block that GlobalBlock creates on first
 * need. Sampler, blend, depth-stencil and rasterizer variables also become StateBlocks, filled
 * from a "{ ... }" initialiser by StateBlockBody. Function definitions are skipped and stay in the
 * HLSL, while declarations of effect-only types are blanked.
 */
#include "platform/gpu/fx/EffectParser.h"

#include "platform/gpu/fx/HlslType.h"
#include "platform/gpu/fx/StateDescs.h"

#include <cstdint>

namespace gpu::fx
{
namespace
{
// Types outside the four state kinds return false and leave *kind untouched.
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

// Words Declaration steps over before the type name; of these only static, row_major and
// column_major change what it records.
const std::set<std::string> kModifiers = {"static",    "const",        "uniform", "extern",      "shared",
                                          "volatile",  "precise",      "inline",  "groupshared", "nointerpolation",
                                          "row_major", "column_major", "snorm",   "unorm"};

} // namespace

bool EffectParser::Struct()
{
    ++m_p;
    std::string name;
    if (!Ident(&name, "a struct name"))
        return false;
    // The name is recorded before any body, so later declarations of this type are classed as
    // structs; "struct S;" without a body is accepted as well. The struct text itself stays in the
    // HLSL.
    m_structs.insert(name);
    if (Is("{") && !SkipBalanced("{", "}"))
        return false;
    if (!Is(";"))
        return Error(Peek(), "expected ';' after struct " + name);
    ++m_p;
    return true;
}

bool EffectParser::CBuffer()
{
    ++m_p;
    CBufferDesc cbuffer;
    if (!Ident(&cbuffer.name, "a cbuffer name"))
        return false;
    if (Is(":"))
    {
        // register(b0): kept for the HLSL compiler, bindings are assigned by the effect.
        m_p += 2;
        // The two steps above pass ':' and the word after it; the parenthesised group that follows
        // is optional.
        if (Is("(") && !SkipBalanced("(", ")"))
            return false;
    }
    if (!Annotations() || !Expect("{"))
        return false;
    // The binding is the cbuffer's position in the list: the third cbuffer, $Global included, gets
    // binding 2.
    const int index = static_cast<int>(m_desc->cbuffers.size());
    cbuffer.binding = static_cast<uint32_t>(index);
    // Pushed before the members are read, because Declaration appends each member's variable index
    // to m_desc->cbuffers[index]; after this, the local copy is used only for its name.
    m_desc->cbuffers.push_back(cbuffer);
    while (!Is("}"))
    {
        // End is reported as an unclosed cbuffer rather than as a missing declaration.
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

int EffectParser::GlobalBlock()
{
    // $Global is created by the first loose numeric or struct global and reused for every later
    // one.
    for (size_t i = 0; i < m_desc->cbuffers.size(); ++i)
        if (m_desc->cbuffers[i].name == "$Global")
            return static_cast<int>(i);
    CBufferDesc global;
    global.name = "$Global";
    // Its binding is the count at that moment: with two cbuffers declared before the first loose
    // global, $Global gets binding 2, and cbuffers declared later come after it.
    global.binding = static_cast<uint32_t>(m_desc->cbuffers.size());
    m_desc->cbuffers.push_back(global);
    return static_cast<int>(m_desc->cbuffers.size() - 1);
}

// A global declaration (one or more declarators) or a function definition.
bool EffectParser::Declaration(int cbuffer)
{
    // Start of the whole declaration, modifiers included, where blanking of an effect-only type
    // begins.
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
    // Copied so the unknown-type message can point at the type after the cursor has moved past it.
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
        // Joins the tokens strictly between the brackets: "Texture2D<float4>" gives "float4".
        for (size_t i = open + 1; i + 1 < m_p; ++i)
            templateArgs += m_tokens[i].text;
    }
    // A name followed by "(" makes this a function; the type and modifiers already read are simply
    // dropped.
    if (Peek().kind == Tok::Ident && Is("(", 1))
        return Function();

    HlslType type;
    const bool isStruct = m_structs.count(typeName) != 0;
    // Structs skip Classify, and they are recognised only if declared earlier in the file.
    if (isStruct)
    {
        type.varClass = VarClass::Struct;
        type.type = VarType::Void;
    }
    else if (!HlslType::Classify(typeName, templateArgs, rowMajor, &type))
        return Error(typeToken, "unknown type '" + platform::ShownValue(typeName) + "'");

    // Meaningful only when isState; otherwise StateKindOf leaves this default in place.
    StateKind stateKind = StateKind::Sampler;
    const bool isState = StateKindOf(type.type, &stateKind);
    // One pass per declarator of "float a, b;", each sharing the type read above.
    for (;;)
    {
        VariableDesc var;
        var.typeName = typeName;
        var.varClass = type.varClass;
        var.type = type.type;
        var.rows = type.rows;
        var.columns = type.columns;
        var.componentType = type.componentType;
        // Line and file come from the name token, each declarator's own place.
        var.line = Peek().line;
        var.file = m_files[Peek().file];
        if (!Ident(&var.name, "a variable name"))
            return false;
        if (Is("["))
        {
            ++m_p;
            double count = 0;
            // The length may name a constant recorded earlier ("static const int N = 4;" then
            // "float w[N];" gives 4) or be a literal; anything else counts as 0 and fails the
            // range check.
            auto constant = m_constants.find(Peek().text);
            if (Peek().kind == Tok::Ident && constant != m_constants.end())
                count = constant->second;
            else if (Peek().kind != Tok::Number || !Lexer::ParseNumber(Peek().text, &count))
                count = 0;
            // The token after the length must be "]", so an expression such as "[N * 2]" is
            // rejected along with lengths outside 1 to 65536.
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
            // register(...) and packoffset(...) are skipped and left in the HLSL; any other word
            // is taken as a semantic.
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
        // A state declared with "{ ... }" gets its assignments; without one, AddState records an
        // empty block that passes can still name.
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
            // ValueText stops at a top-level ",", ";" or ")", so in "float a = 1, b = 2;" each
            // declarator gets only its own value.
            ValueText(",", &indices);
            if (begin == m_p)
                return Error(Peek(), "expected an initial value for " + var.name);
            if (!NumbersFit(indices))
                return false;
            // Only numbers are kept: the numbers of "float4(1, -2, 3, 4)" are 1, -2, 3 and 4.
            var.initialValues = Numbers(indices);
            if (type.type == VarType::String && m_tokens[begin].kind == Tok::String)
            {
                const std::string& literal = m_tokens[begin].text;
                // Drops the surrounding quotes from the string literal.
                var.stringValue = literal.substr(1, literal.size() >= 2 ? literal.size() - 2 : 0);
            }
        }
        // "static const int N = 4;" may give array lengths too.
        if (isStatic && type.varClass == VarClass::Scalar && var.elements == 0 && var.initialValues.size() == 1)
            m_constants[var.name] = var.initialValues[0];
        // Static numeric variables stay out of the description altogether. Everything else is
        // recorded, and only numeric and struct variables are placed in a cbuffer: the one being
        // read, or $Global.
        if (!isStatic || !type.IsNumeric())
        {
            if (type.IsNumeric() || type.varClass == VarClass::Struct)
            {
                var.cbuffer = cbuffer >= 0 ? cbuffer : GlobalBlock();
                // The index pushed is the one the variable gets from the append just below, so
                // these two steps must stay in this order.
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
    // Blanks from the first modifier through the ";", covering every declarator.
    if (EffectOnlyType(type.type))
        BlankFrom(first);
    return true;
}

void EffectParser::AddState(StateKind kind, VariableDesc* var, bool comparison)
{
    StateBlock block;
    block.kind = kind;
    block.name = var->name;
    block.comparison = comparison;
    // Takes the current end of variables as the variable's index, so this must run before
    // Declaration appends var; var->state likewise becomes the new block's index.
    block.variable = static_cast<int>(m_desc->variables.size());
    var->state = static_cast<int>(m_desc->states.size());
    m_desc->states.push_back(block);
}

bool EffectParser::StateBlockBody(StateKind kind, VariableDesc* var, bool comparison)
{
    // Rejected before any block is added.
    if (var->elements != 0)
        return Error(Peek(), "arrays of state objects with initialisers are not supported (" + var->name + ")");
    AddState(kind, var, comparison);
    // The reference stays valid because nothing is added to states while the body is read.
    StateBlock& block = m_desc->states.back();
    ++m_p; // '{'
    while (!Is("}"))
    {
        const Token fieldToken = Peek();
        StateAssignment assignment;
        assignment.line = fieldToken.line;
        std::string field;
        if (!Ident(&field, "a state name"))
            return false;
        StateFieldInfo known;
        if (!FindStateField(kind, field, &known))
            return Error(fieldToken,
                         "'" + platform::ShownValue(field) + "' is not a " + StateKindName(kind) + " state");
        // The name is stored as the state table spells it, not as written.
        assignment.name = known.name;
        if (Is("["))
        {
            ++m_p;
            double index = -1;
            if (!known.indexed)
                return Error(fieldToken, assignment.name + " takes no index");
            // The index must be a literal number from 0 up to, but not including,
            // kStateRenderTargets.
            if (Peek().kind != Tok::Number || !Lexer::ParseNumber(Peek().text, &index) || index < 0 ||
                index >= kStateRenderTargets)
                return Error(Peek(), assignment.name + ": the index must be a number from 0 to 7");
            assignment.index = static_cast<uint32_t>(index);
            ++m_p;
            if (!Expect("]"))
                return false;
        }
        if (!Expect("="))
            return false;
        const size_t begin = m_p;
        std::vector<size_t> indices;
        // The value text runs to the ";" with blanks removed; NumbersFit and CheckStateAssignment
        // then judge it.
        assignment.value = ValueText(";", &indices);
        if (begin == m_p)
            return Error(Peek(), "expected a value for " + assignment.name);
        if (!NumbersFit(indices))
            return false;
        std::string unknown;
        if (!CheckStateAssignment(kind, assignment, &unknown))
            return Error(fieldToken, "state " + block.name + ": unknown value " + platform::ShownValue(unknown));
        if (!Expect(";"))
            return false;
        // Appended only after every check has passed.
        block.assignments.push_back(assignment);
    }
    ++m_p;
    return true;
}

bool EffectParser::Function()
{
    // Entered at the name, since Declaration has already consumed the modifiers and return type.
    m_p += 1; // name
    if (!SkipBalanced("(", ")"))
        return false;
    // A ": SEMANTIC" after the parameter list is stepped over as two tokens.
    if (Is(":"))
        m_p += 2;
    // A prototype ends here with nothing more to skip.
    if (Is(";"))
    {
        ++m_p;
        return true;
    }
    if (!Is("{"))
        return Error(Peek(), "expected a function body before '" + Shown(Peek()) + "'");
    // The body stays in the HLSL; only its tokens are skipped.
    return SkipBalanced("{", "}");
}
} // namespace gpu::fx
