/*
 * Rewrites a SPIR-V module so that integer members of uniform blocks are declared as 32-bit floats
 * of the same shape, while shader code still works on integers. Rewriter splits the words into
 * instructions and finds the Block-decorated structs behind Uniform variables. It floats their
 * member types in place, then retypes every access chain into them. Each load through a retyped
 * pointer becomes a float load followed by an OpBitcast to the old integer type. New types and
 * ArrayStride decorations are gathered on the side and spliced in by Emit.
 */
#include "platform/gpu/fx/SpirvPatcher.h"

#include <map>
#include <set>

namespace gpu::fx
{
namespace
{
// The few SPIR-V opcodes, decorations and storage classes the rewrite reads.
enum : uint32_t
{
    OpFunctionCall = 57,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeVector = 23,
    OpTypeMatrix = 24,
    OpTypeArray = 28,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpConstant = 43,
    OpVariable = 59,
    OpLoad = 61,
    OpAccessChain = 65,
    OpInBoundsAccessChain = 66,
    OpDecorate = 71,
    OpCopyObject = 83,
    OpBitcast = 124,
    DecorationBlock = 2,
    DecorationArrayStride = 6,
    StorageUniform = 2,
    // The SPIR-V header is five words; word 3 is the id bound that new ids are taken from and that
    // Emit writes back.
    kHeaderWords = 5,
};

// One instruction as its words; words[0] holds the word count in the high 16 bits and the opcode
// in the low 16.
struct Instruction
{
    std::vector<uint32_t> words;
    size_t position = 0; // new types: index of the instruction they go before
    uint32_t Op() const { return words[0] & 0xFFFFu; }
};

class Rewriter
{
public:
    Rewriter(std::vector<uint32_t>* module, std::string* reason) : m_module(module), m_reason(reason) {}

    // Blocks are floated before accesses are rewritten, so that Step walks the new member types
    // and pointer types are made only once every floated type has its place.
    bool Run()
    {
        if (!Parse())
            return Fail("malformed SPIR-V module");
        CollectBlocks();
        // With no uniform block the module is left exactly as it was.
        if (m_blocks.empty())
            return true;
        for (uint32_t block : m_blocks)
        {
            // New member types go right before the block that needs them.
            m_position = m_defs[block];
            std::vector<uint32_t>& words = m_code[m_position].words;
            // Struct words are opcode, result id, then one type id per member, hence the start at
            // 2; a member of type int4, for example, becomes the id of a float4 vector.
            for (size_t i = 2; i < words.size(); ++i)
            {
                uint32_t floated;
                if (!Floatify(words[i], &floated))
                    return false;
                words[i] = floated;
            }
        }
        // Pointer types go after the last block, where every type they point to exists.
        m_position = m_lastBlock + 1;
        if (!RewriteAccesses())
            return false;
        // Only Emit writes *m_module, so a failure in any earlier step leaves the caller's words
        // as they were.
        Emit();
        return true;
    }

private:
    bool Fail(const std::string& reason)
    {
        *m_reason = reason;
        return false;
    }

    // Splits the words after the header into instructions and indexes what later steps look up:
    // where each type and constant is defined, which ids carry Block, and the stride of each
    // decorated array.
    bool Parse()
    {
        const std::vector<uint32_t>& w = *m_module;
        if (w.size() < kHeaderWords)
            return false;
        m_bound = w[3];
        for (size_t i = kHeaderWords; i < w.size();)
        {
            // A zero length would never advance and a length past the end means a cut module; both
            // are rejected.
            const uint32_t count = w[i] >> 16;
            if (count == 0 || i + count > w.size())
                return false;
            Instruction inst;
            inst.words.assign(w.begin() + i, w.begin() + i + count);
            const uint32_t op = inst.Op();
            // A constant's result id is its second operand because its result type comes first; a
            // type's result id is its first.
            if ((op >= OpTypeInt && op <= OpTypePointer) || op == OpConstant)
            {
                const uint32_t id = op == OpConstant ? inst.words[2] : inst.words[1];
                m_defs[id] = m_code.size();
            }
            if (op == OpDecorate && inst.words.size() >= 3)
            {
                if (inst.words[2] == DecorationBlock)
                    m_blockDecorated.insert(inst.words[1]);
                if (inst.words[2] == DecorationArrayStride && inst.words.size() >= 4)
                    m_arrayStride[inst.words[1]] = inst.words[3];
            }
            m_code.push_back(std::move(inst));
            i += count;
        }
        return true;
    }

    // The instruction defining `id`: an original one, or a type the rewrite made.
    const std::vector<uint32_t>* Def(uint32_t id) const
    {
        auto it = m_defs.find(id);
        if (it != m_defs.end())
            return &m_code[it->second].words;
        auto made = m_newDefs.find(id);
        return made == m_newDefs.end() ? nullptr : &m_newTypes[made->second].words;
    }
    uint32_t OpOf(uint32_t id) const
    {
        const std::vector<uint32_t>* d = Def(id);
        return d ? ((*d)[0] & 0xFFFFu) : 0;
    }

    // A block is a Block-decorated struct that a Uniform-storage OpVariable points to; the
    // variable's id is seeded into m_pointee so that access chains rooted at it are recognised.
    void CollectBlocks()
    {
        for (const Instruction& inst : m_code)
        {
            // For OpVariable, words[1] is the pointer type, words[2] the variable and words[3] its
            // storage class.
            if (inst.Op() != OpVariable || inst.words.size() < 4 || inst.words[3] != StorageUniform)
                continue;
            const std::vector<uint32_t>* pointer = Def(inst.words[1]);
            if (!pointer || OpOf(inst.words[1]) != OpTypePointer)
                continue;
            // OpTypePointer words are opcode, result, storage class and pointee.
            const uint32_t pointee = (*pointer)[3];
            if (OpOf(pointee) == OpTypeStruct && m_blockDecorated.count(pointee))
            {
                m_blocks.insert(pointee);
                m_pointee[inst.words[2]] = pointee;
            }
        }
        // m_lastBlock is the index of the block struct defined last; after it every floated member
        // type exists.
        for (uint32_t block : m_blocks)
            m_lastBlock = std::max(m_lastBlock, m_defs[block]);
    }

    // words[0] arrives as a bare opcode and gets the length or-ed into its high half. The type is
    // recorded with the current insertion position, so Emit places it before that instruction.
    uint32_t NewType(std::vector<uint32_t> words)
    {
        Instruction inst;
        inst.words = std::move(words);
        inst.words[0] |= static_cast<uint32_t>(inst.words.size()) << 16;
        inst.position = m_position;
        m_newDefs[inst.words[1]] = m_newTypes.size();
        m_newTypes.push_back(std::move(inst));
        return m_newTypes.back().words[1];
    }

    // An existing type declared before the insertion point that equals `words`, else a new one.
    uint32_t TypeLike(const std::vector<uint32_t>& words)
    {
        // Opcode and operands are compared but not the result id, so {OpTypeVector, 0, float, 4}
        // matches an existing float4 whatever its id. Only types before m_position qualify,
        // because a use must follow its definition.
        for (size_t i = 0; i < m_position; ++i)
        {
            const std::vector<uint32_t>& w = m_code[i].words;
            if (w.size() == words.size() && (w[0] & 0xFFFFu) == words[0] &&
                std::equal(w.begin() + 2, w.end(), words.begin() + 2))
                return w[1];
        }
        // Made types count when they are emitted at or before the current insertion point, so one
        // float type can serve several blocks without being made twice.
        for (const Instruction& inst : m_newTypes)
        {
            const std::vector<uint32_t>& w = inst.words;
            if (inst.position <= m_position && w.size() == words.size() && (w[0] & 0xFFFFu) == words[0] &&
                std::equal(w.begin() + 2, w.end(), words.begin() + 2))
                return w[1];
        }
        // Nothing matched, so the copy takes the next unused id from the bound.
        std::vector<uint32_t> fresh = words;
        fresh[1] = m_bound++;
        return NewType(fresh);
    }

    uint32_t Float32() { return TypeLike({OpTypeFloat, 0, 32}); }

    // The float type of the same shape as `type` (itself when it holds no integers).
    bool Floatify(uint32_t type, uint32_t* out)
    {
        // Each type is floated once and its answer reused.
        auto cached = m_floated.find(type);
        if (cached != m_floated.end())
        {
            *out = cached->second;
            return true;
        }
        const std::vector<uint32_t>* d = Def(type);
        *out = type;
        switch (OpOf(type))
        {
        case OpTypeInt:
            // words[2] is the width; a 32-bit int maps to float32 so that the bitcast on load
            // keeps the width.
            if ((*d)[2] != 32)
                return Fail("only 32-bit integers can be read from a cbuffer");
            *out = Float32();
            break;
        case OpTypeVector:
            // Only integer vectors change; a float vector keeps its id.
            if (OpOf((*d)[2]) == OpTypeInt)
            {
                uint32_t component;
                if (!Floatify((*d)[2], &component))
                    return false;
                *out = TypeLike({OpTypeVector, 0, component, (*d)[3]});
            }
            break;
        case OpTypeArray:
        {
            uint32_t element;
            if (!Floatify((*d)[2], &element))
                return false;
            // The same element id means the array holds no integers and stays as it is.
            if (element != (*d)[2])
            {
                // Arrays with a stride decoration must stay distinct types: always a new one.
                const uint32_t id = m_bound++;
                NewType({OpTypeArray, id, element, (*d)[3]});
                auto stride = m_arrayStride.find(type);
                if (stride != m_arrayStride.end())
                {
                    Instruction decorate;
                    decorate.words = {(4u << 16) | OpDecorate, id, DecorationArrayStride, stride->second};
                    m_newDecorations.push_back(decorate);
                }
                *out = id;
            }
            break;
        }
        // Members of a struct nested in a block are checked, not rewritten, so any integer inside
        // one stops the rewrite.
        case OpTypeStruct:
            for (size_t i = 2; i < d->size(); ++i)
            {
                uint32_t member;
                if (!Floatify((*d)[i], &member))
                    return false;
                if (member != (*d)[i])
                    return Fail("integer members of structs inside a cbuffer are not supported");
            }
            break;
        default: break;
        }
        m_floated[type] = *out;
        return true;
    }

    // Reads the first literal word of an OpConstant, which for a 32-bit integer constant is its
    // value; struct indices in access chains are such constants.
    bool ConstantValue(uint32_t id, uint32_t* value) const
    {
        const std::vector<uint32_t>* d = Def(id);
        if (!d || OpOf(id) != OpConstant || d->size() < 4)
            return false;
        *value = (*d)[3];
        return true;
    }

    // The type reached from `type` by one access-chain index.
    bool Step(uint32_t type, uint32_t index, uint32_t* next) const
    {
        const std::vector<uint32_t>* d = Def(type);
        if (!d)
            return false;
        switch (OpOf(type))
        {
        // A struct index must be a constant naming an existing member: index 1 of words {op, id,
        // m0, m1} gives m1 at words[3].
        case OpTypeStruct:
        {
            uint32_t member;
            if (!ConstantValue(index, &member) || 2 + member >= d->size())
                return false;
            *next = (*d)[2 + member];
            return true;
        }
        // Arrays, vectors and matrices keep their element type in words[2], whatever the index.
        case OpTypeArray:
        case OpTypeVector:
        case OpTypeMatrix: *next = (*d)[2]; return true;
        default: return false;
        }
    }

    // Rebuilds the instruction list, following each access chain from a tracked base through the
    // floated types to find what its result now points to.
    bool RewriteAccesses()
    {
        std::vector<Instruction> code;
        code.reserve(m_code.size() + 16);
        for (size_t i = 0; i < m_code.size(); ++i)
        {
            Instruction inst = m_code[i];
            const uint32_t op = inst.Op();
            if ((op == OpAccessChain || op == OpInBoundsAccessChain) && inst.words.size() >= 4 &&
                m_pointee.count(inst.words[3]))
            {
                // Indices start at words[4]: result type, result id and base come first.
                uint32_t type = m_pointee[inst.words[3]];
                for (size_t k = 4; k < inst.words.size(); ++k)
                    if (!Step(type, inst.words[k], &type))
                        return Fail("unexpected access into a cbuffer");
                const std::vector<uint32_t>* pointer = Def(inst.words[1]);
                const uint32_t old = pointer ? (*pointer)[3] : 0;
                // The result is tracked as well, so an access chain based on this one keeps
                // walking from its type.
                m_pointee[inst.words[2]] = type;
                // For cb.v declared int4, the walk gives float4 while the old pointer points to
                // int4, so the result becomes a Uniform pointer to float4 and int4 is remembered
                // for the load.
                if (type != old)
                {
                    inst.words[1] = TypeLike({OpTypePointer, 0, StorageUniform, type});
                    m_oldPointee[inst.words[2]] = old;
                }
            }
            else if (op == OpLoad && inst.words.size() >= 4 && m_oldPointee.count(inst.words[3]))
            {
                const uint32_t old = m_oldPointee[inst.words[3]];
                // OpBitcast cannot convert a whole array, so only a scalar or vector load is split
                // into a float load and a cast.
                if (OpOf(old) != OpTypeInt && OpOf(old) != OpTypeVector)
                    return Fail("integer arrays in a cbuffer must be read one element at a time");
                // The load takes a fresh id and the float type; the cast gives the original result
                // id its original integer type, so later uses of that id stay as they are.
                const uint32_t result = inst.words[2];
                inst.words[1] = m_pointee[inst.words[3]];
                inst.words[2] = m_bound++;
                Instruction cast;
                cast.words = {(4u << 16) | OpBitcast, old, result, inst.words[2]};
                code.push_back(inst);
                code.push_back(cast);
                continue;
            }
            else if (op == OpFunctionCall || op == OpCopyObject)
            {
                for (size_t k = 3; k < inst.words.size(); ++k)
                    if (m_oldPointee.count(inst.words[k]))
                        return Fail("a pointer into a cbuffer cannot be passed on");
            }
            code.push_back(std::move(inst));
        }
        // Emit's positions index this list; the added casts follow loads, which SPIR-V places in
        // function bodies after every type declaration, so those positions keep their instruction.
        m_code = std::move(code);
        return true;
    }

    void Emit()
    {
        std::vector<uint32_t>& out = *m_module;
        // The first five words, the header, are kept; word 3 becomes the bound grown by every new
        // id.
        out.resize(kHeaderWords);
        out[3] = m_bound;
        bool decorationsDone = false;
        for (size_t i = 0; i < m_code.size(); ++i)
        {
            // Decorations go before the first type; new types right before the first block.
            if (!decorationsDone && m_code[i].Op() == OpDecorate)
            {
                for (const Instruction& d : m_newDecorations)
                    out.insert(out.end(), d.words.begin(), d.words.end());
                decorationsDone = true;
            }
            // A made type goes directly before the instruction at its recorded position.
            for (const Instruction& t : m_newTypes)
                if (t.position == i)
                    out.insert(out.end(), t.words.begin(), t.words.end());
            out.insert(out.end(), m_code[i].words.begin(), m_code[i].words.end());
        }
    }

    std::vector<uint32_t>* m_module;
    std::string* m_reason;
    uint32_t m_bound = 0;
    std::vector<Instruction> m_code;
    // Id of each type or constant mapped to its index in m_code.
    std::map<uint32_t, size_t> m_defs;
    std::set<uint32_t> m_blockDecorated;
    // Array type id mapped to its ArrayStride.
    std::map<uint32_t, uint32_t> m_arrayStride;
    std::set<uint32_t> m_blocks;
    size_t m_lastBlock = 0;
    // Index in m_code before which newly made types go; TypeLike only reuses types declared before
    // it.
    size_t m_position = 0;
    std::vector<Instruction> m_newTypes;
    std::map<uint32_t, size_t> m_newDefs; // id of a type the rewrite made -> its index in m_newTypes
    std::vector<Instruction> m_newDecorations;
    // Original type id mapped to its floated type id.
    std::map<uint32_t, uint32_t> m_floated;
    std::map<uint32_t, uint32_t> m_pointee;    // pointer id -> type it points to, after the rewrite
    std::map<uint32_t, uint32_t> m_oldPointee; // rewritten pointer id -> integer type it pointed to
};
} // namespace

// On false, `reason` holds why and the words are as they were; on true they are rewritten, or
// untouched when no uniform block exists.
bool SpirvPatcher::FloatUniformBlocks(std::vector<uint32_t>* words, std::string* reason)
{
    return Rewriter(words, reason).Run();
}
} // namespace gpu::fx
