/*
 * Turns effect source into an EffectDesc with GLSL for each pass. Compile expands includes and
 * scans the effect syntax into the desc plus plain HLSL. Builder then gathers the distinct entry
 * points that the passes name and compiles each to SPIR-V with shaderc in parallel. It patches a
 * float-only copy, reflects block layouts from the unpatched one, and gives each interface
 * semantic one location range shared by all stages. Finally it writes each pass's stages as GLSL
 * through SPIRV-Cross, recording uniform blocks, texture units and foldable bools in the pass. Any
 * error leaves messages holding it and the desc reset.
 */
#include "platform/gpu/fx/EffectCompiler.h"

#include "platform/gpu/fx/Preprocessor.h"
#include "platform/gpu/fx/Scanner.h"
#include "platform/gpu/fx/SpirvPatcher.h"

#include <shaderc/shaderc.h>
#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <memory>
#include <set>

namespace gpu::fx
{
namespace
{
// HLSL packs uniform blocks into 16-byte registers: block sizes round up to whole registers, and a
// byte offset splits into register and component by this size.
constexpr uint32_t kRegisterBytes = 16;

// One distinct entry point of the effect, compiled once and shared by every pass naming it.
struct EntryPoint
{
    Stage stage = Stage::Vertex;
    std::string profile;
    std::string name;
    std::string where;               // "file:line" of the first pass naming it
    std::vector<uint32_t> spirv;     // with float-only uniform blocks, for GLSL generation
    std::vector<uint32_t> reflected; // as compiled, for reflection of types and offsets
    std::string messages;
    bool ok = false;
};

// Indexed by the numeric value of Stage, so its order must follow that enum's.
const shaderc_shader_kind kShaderKinds[kStageCount] = {shaderc_vertex_shader, shaderc_geometry_shader,
                                                       shaderc_fragment_shader};

// One compiler for the whole process. The HLSL front end builds its tables of built-in
// functions once per process and drops them when the last compiler is released, so a compiler
// per effect rebuilt them (under a process-wide lock) for every effect. Compiling through one
// compiler from several threads at once is allowed. It is never released: it stays reachable
// from here to the end, and releasing it among the other statics at exit could find the front
// end's own state already gone.
shaderc_compiler_t SharedCompiler()
{
    // A function-local static, so it is made once even when the first calls come from several
    // threads.
    static const shaderc_compiler_t compiler = shaderc_compiler_initialize();
    return compiler;
}

void CompileEntry(shaderc_compiler_t compiler, const std::string& hlsl, const std::string& sourceName,
                  EntryPoint* entry)
{
    using Options =
        std::unique_ptr<std::remove_pointer_t<shaderc_compile_options_t>, void (*)(shaderc_compile_options_t)>;
    using Result =
        std::unique_ptr<std::remove_pointer_t<shaderc_compilation_result_t>, void (*)(shaderc_compilation_result_t)>;
    // Options are made for each call, so concurrent compiles share only the compiler.
    Options options(shaderc_compile_options_initialize(), shaderc_compile_options_release);
    shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_hlsl);
    // Keeps the HLSL semantics ("TEXCOORD0") on the interface variables.
    shaderc_compile_options_set_hlsl_functionality1(options.get(), true);
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_opengl, shaderc_env_version_opengl_4_5);
    // Auto binding and location mapping give every resource and interface variable a number;
    // StageGlsl later replaces the ones it assigns itself.
    shaderc_compile_options_set_auto_bind_uniforms(options.get(), true);
    shaderc_compile_options_set_auto_map_locations(options.get(), true);
    Result result(shaderc_compile_into_spv(compiler, hlsl.data(), hlsl.size(),
                                           kShaderKinds[static_cast<int>(entry->stage)], sourceName.c_str(),
                                           entry->name.c_str(), options.get()),
                  shaderc_result_release);
    // Messages are kept even on success, so warnings also reach the caller.
    entry->messages = shaderc_result_get_error_message(result.get());
    entry->ok = shaderc_result_get_compilation_status(result.get()) == shaderc_compilation_status_success;
    if (!entry->ok)
        return;
    const auto* words = reinterpret_cast<const uint32_t*>(shaderc_result_get_bytes(result.get()));
    // The result's length is in bytes while SPIR-V is 32-bit words. spirv starts as a copy for the
    // patcher to change, and reflected stays as compiled.
    entry->reflected.assign(words, words + shaderc_result_get_length(result.get()) / sizeof(uint32_t));
    entry->spirv = entry->reflected;
}

// Appends compiler lines to the message text, each distinct line once: an error in code shared
// by several entry points is reported by every one of their compiles.
void AppendMessages(const std::string& text, std::set<std::string>* seen, std::string* messages)
{
    // Each line of text, split at newlines, is added once: empty lines and lines already in seen
    // are dropped, and a last line without a newline still counts.
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && seen->insert(line).second)
            *messages += line + "\n";
    }
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The key under which stages meet at one interface location: HLSL semantics ignore case, and
// a semantic without an index is the one with index 0 ("COLOR" and "color0" are the same).
std::string VaryingKey(const std::string& semantic)
{
    // For example, color gives COLOR0, Color1 gives COLOR1, and TEXCOORD gives TEXCOORD0.
    const std::string upper = Upper(semantic);
    return !upper.empty() && std::isdigit(static_cast<unsigned char>(upper.back())) ? upper : upper + "0";
}

ComponentType ComponentOf(const spirv_cross::SPIRType& type)
{
    // Every base type other than Int and UInt maps to Float.
    switch (type.basetype)
    {
    case spirv_cross::SPIRType::Int: return ComponentType::Int;
    case spirv_cross::SPIRType::UInt: return ComponentType::UInt;
    default: return ComponentType::Float;
    }
}

class Builder
{
public:
    Builder(EffectDesc* desc, std::string* messages, const std::string& sourceName)
        : m_desc(desc), m_messages(messages), m_sourceName(sourceName)
    {
        // When two globals share a name, the first one keeps the index.
        for (size_t i = 0; i < desc->variables.size(); ++i)
            m_variableByName.emplace(desc->variables[i].name, static_cast<int>(i));
    }

    bool Run(const std::string& hlsl)
    {
        // Order matters: compile results must exist before reflection, reflected block offsets
        // before FindFoldableBools reads them, and every semantic needs its location before any
        // stage's GLSL is written.
        CollectEntryPoints();
        CompileAll(hlsl);
        bool ok = true;
        std::set<std::string> seen;
        // The errors of every entry point are reported, not only the first one's, before giving
        // up.
        for (EntryPoint& entry : m_entries)
        {
            AppendMessages(entry.messages, &seen, m_messages);
            if (!entry.ok)
                EntryError(entry);
            ok &= entry.ok;
        }
        if (!ok)
            return false;
        for (EntryPoint& entry : m_entries)
        {
            std::string reason;
            // Patch failures and reflection errors stop at the first entry point that has one.
            if (!SpirvPatcher::FloatUniformBlocks(&entry.spirv, &reason))
                return Error(entry.name + ": " + reason);
            if (!ReflectBlocks(entry))
                return false;
        }
        AssignVaryings();
        for (TechniqueDesc& technique : m_desc->techniques)
            for (PassDesc& pass : technique.passes)
                if (!BuildPass(&pass))
                    return false;
        return true;
    }

private:
    bool Error(const std::string& text)
    {
        *m_messages += m_sourceName + ": error: " + text + "\n";
        return false;
    }

    // The HLSL compiler names no place for an entry point it cannot find: the message names the
    // pass that asks for it, and says what is missing.
    void EntryError(const EntryPoint& entry)
    {
        // Detection relies on the compiler's message text; any other failure reports just the
        // entry point and its profile.
        const bool missing = entry.messages.find("Entry point not found") != std::string::npos;
        *m_messages += (entry.where.empty() ? m_sourceName : entry.where) + ": error: cannot compile entry point " +
                       entry.name + " (" + entry.profile + ")" +
                       (missing ? ": there is no function " + entry.name : std::string()) + "\n";
    }

    EntryPoint* Find(Stage stage, const std::string& name)
    {
        for (EntryPoint& entry : m_entries)
            if (entry.stage == stage && entry.name == name)
                return &entry;
        return nullptr;
    }

    void CollectEntryPoints()
    {
        for (const TechniqueDesc& technique : m_desc->techniques)
            for (const PassDesc& pass : technique.passes)
                for (int s = 0; s < kStageCount; ++s)
                {
                    const ShaderRef& ref = pass.shaders[s];
                    // Entry points are distinct by stage and name; the profile and place come from
                    // the first pass that names one.
                    if (ref.entry.empty() || Find(static_cast<Stage>(s), ref.entry))
                        continue;
                    EntryPoint entry;
                    entry.stage = static_cast<Stage>(s);
                    entry.profile = ref.profile;
                    entry.name = ref.entry;
                    entry.where = ref.where;
                    m_entries.push_back(entry);
                }
    }

    // Entry points compile independently, so they run on all cores; results land in their
    // fixed slots, so the outcome does not depend on the order they finish in.
    void CompileAll(const std::string& hlsl)
    {
        // Pointers into m_entries stay valid because nothing is added to it until every job is
        // joined; get() also rethrows a job's exception here.
        std::vector<std::future<void>> jobs;
        for (EntryPoint& entry : m_entries)
            jobs.push_back(std::async(std::launch::async, CompileEntry, SharedCompiler(), std::cref(hlsl),
                                      std::cref(m_sourceName), &entry));
        for (auto& job : jobs)
            job.get();
    }

    int Variable(const std::string& name) const
    {
        auto it = m_variableByName.find(name);
        return it == m_variableByName.end() ? -1 : it->second;
    }

    int BlockIndex(const std::string& name) const
    {
        for (size_t i = 0; i < m_desc->cbuffers.size(); ++i)
            if (m_desc->cbuffers[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    // Offsets, strides and sizes of the numeric globals, as the HLSL compiler packed them.
    bool ReflectBlocks(const EntryPoint& entry)
    {
        // Reflection reads the unpatched SPIR-V, where members keep their declared types and
        // offsets.
        spirv_cross::Compiler compiler(entry.reflected);
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
        for (const spirv_cross::Resource& block : resources.uniform_buffers)
        {
            // Blocks are matched to the effect's cbuffers by the name that reflection gives the
            // block type.
            const std::string blockName = compiler.get_name(block.base_type_id);
            const int index = BlockIndex(blockName);
            if (index < 0)
                return Error(entry.name + ": uniform block " + blockName + " is not declared in the effect");
            CBufferDesc& cbuffer = m_desc->cbuffers[index];
            const spirv_cross::SPIRType& type = compiler.get_type(block.base_type_id);
            const uint32_t size = static_cast<uint32_t>(compiler.get_declared_struct_size(type));
            // A block seen by several entry points keeps the largest size any of them reflects,
            // rounded up to whole registers: 20 bytes becomes 32.
            cbuffer.size = std::max(cbuffer.size, (size + kRegisterBytes - 1) / kRegisterBytes * kRegisterBytes);
            cbuffer.used = true;
            for (uint32_t m = 0; m < type.member_types.size(); ++m)
            {
                const int v = Variable(compiler.get_member_name(block.base_type_id, m));
                // Members that are not globals of this block, such as a same-named global of
                // another block, leave every description unchanged.
                if (v < 0 || m_desc->variables[v].cbuffer != index)
                    continue;
                VariableDesc& var = m_desc->variables[v];
                const spirv_cross::SPIRType& memberType = compiler.get_type(type.member_types[m]);
                var.offset = compiler.type_struct_member_offset(type, m);
                // Only arrays have a stride; 0 marks a single value.
                var.arrayStride = memberType.array.empty() ? 0 : compiler.type_struct_member_array_stride(type, m);
                uint32_t elementBytes = static_cast<uint32_t>(compiler.get_declared_struct_member_size(type, m));
                if (memberType.columns > 1)
                {
                    var.matrixStride = compiler.type_struct_member_matrix_stride(type, m);
                    // HLSL matrices come out transposed in SPIR-V, so the majorness flips: a
                    // column_major HLSL matrix is a row-major SPIR-V matrix.
                    const bool hlslRowMajor =
                        !compiler.has_member_decoration(block.base_type_id, m, spv::DecorationRowMajor);
                    var.varClass = hlslRowMajor ? VarClass::MatrixRows : VarClass::MatrixColumns;
                    const uint32_t registers = hlslRowMajor ? var.rows : var.columns;
                    const uint32_t perRegister = hlslRowMajor ? var.columns : var.rows;
                    // The last register holds only the used components: with a matrix stride of
                    // 16, an HLSL row_major float3x4 spans 2*16+16 = 48 bytes, and a column_major
                    // one spans 3*16+12 = 60.
                    elementBytes = (registers - 1) * var.matrixStride + perRegister * 4;
                }
                else if (var.varClass == VarClass::Scalar || var.varClass == VarClass::Vector)
                    elementBytes = var.columns * 4;
                else if (var.elements > 0)
                    elementBytes = var.arrayStride; // struct elements
                // The last element is not padded to the stride: a float3[3] with stride 16 takes
                // 2*16+12 = 44 bytes.
                var.size = var.elements > 0 ? (var.elements - 1) * var.arrayStride + elementBytes : elementBytes;
            }
        }
        return true;
    }

    // How many interface locations a stage variable takes (GS inputs carry one element per vertex).
    static uint32_t LocationCount(const spirv_cross::SPIRType& type, bool perVertexArray)
    {
        // A matrix takes one location per column, and each array dimension multiplies: float4x4
        // takes 4 and float2[3] takes 3. For a geometry-shader input the last listed dimension is
        // the vertex count and is left out.
        uint32_t count = std::max(1u, type.columns);
        for (size_t i = 0; i < type.array.size(); ++i)
        {
            if (perVertexArray && i + 1 == type.array.size())
                continue;
            count *= std::max(1u, type.array[i]);
        }
        return count;
    }

    // The interface between stages is matched by semantic: each semantic of the effect gets one
    // location range, the same in every program.
    void AssignVaryings()
    {
        auto add = [this](spirv_cross::Compiler& compiler, const spirv_cross::Resource& res, bool perVertex) {
            // Built-ins such as the position carry no location.
            if (compiler.has_decoration(res.id, spv::DecorationBuiltIn))
                return;
            const std::string semantic =
                VaryingKey(compiler.get_decoration_string(res.id, spv::DecorationHlslSemanticGOOGLE));
            // The first stage variable seen with a semantic fixes its range, and later ones reuse
            // it. If a vertex shader writes TEXCOORD0 as float2 and then COLOR as float4,
            // TEXCOORD0 gets 0 and COLOR0 gets 1.
            if (m_varyings.count(semantic))
                return;
            m_varyings[semantic] = m_nextVarying;
            m_nextVarying += LocationCount(compiler.get_type(res.type_id), perVertex);
        };
        for (const EntryPoint& entry : m_entries)
        {
            spirv_cross::Compiler compiler(entry.reflected);
            const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
            // Vertex inputs are not assigned here because they keep their mapped locations for the
            // input signature; pixel outputs are render targets, not varyings.
            if (entry.stage != Stage::Vertex)
                for (const spirv_cross::Resource& res : resources.stage_inputs)
                    add(compiler, res, entry.stage == Stage::Geometry);
            if (entry.stage != Stage::Pixel)
                for (const spirv_cross::Resource& res : resources.stage_outputs)
                    add(compiler, res, false);
        }
    }

    static uint32_t Unit(PassDesc* pass, int texture, int sampler)
    {
        // A pass's texture and sampler pairs share one unit across all its stages, and a new pair
        // takes the next unit. A vertex shader sampling texture 3 with sampler 5, then a pixel
        // shader doing the same and also fetching texture 3 alone, give units 0 and 1.
        for (const TextureBinding& binding : pass->textures)
            if (binding.texture == texture && binding.sampler == sampler)
                return binding.unit;
        TextureBinding binding;
        binding.texture = texture;
        binding.sampler = sampler;
        binding.unit = static_cast<uint32_t>(pass->textures.size());
        pass->textures.push_back(binding);
        return binding.unit;
    }

    void InputSignature(spirv_cross::Compiler& compiler, const spirv_cross::ShaderResources& resources, PassDesc* pass)
    {
        pass->inputSignature.clear();
        for (const spirv_cross::Resource& res : resources.stage_inputs)
        {
            if (compiler.has_decoration(res.id, spv::DecorationBuiltIn))
                continue;
            const std::string semantic = compiler.get_decoration_string(res.id, spv::DecorationHlslSemanticGOOGLE);
            // Trailing digits are the semantic index: TEXCOORD12 splits into TEXCOORD and 12, and
            // POSITION into POSITION and 0.
            size_t digits = semantic.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
                --digits;
            const spirv_cross::SPIRType& type = compiler.get_type(res.type_id);
            InputElement element;
            element.semanticName = semantic.substr(0, digits);
            element.semanticIndex =
                digits < semantic.size() ? static_cast<uint32_t>(std::stoul(semantic.substr(digits))) : 0;
            // The location is the one auto-mapped during compilation.
            element.location = compiler.get_decoration(res.id, spv::DecorationLocation);
            element.componentType = ComponentOf(type);
            element.components = type.vecsize;
            pass->inputSignature.push_back(element);
        }
        // Sorted by location, so elements follow attribute order whatever order reflection lists
        // them in.
        std::sort(pass->inputSignature.begin(), pass->inputSignature.end(),
                  [](const InputElement& a, const InputElement& b) { return a.location < b.location; });
    }

    // SPIRV-Cross writes a flattened block as a plain uniform array; turn it into a uniform
    // buffer at the block's binding so that the runtime can upload its bytes in one go.
    bool MakeBlock(std::string* glsl, int block)
    {
        const std::string name = "fxcb" + std::to_string(block);
        const std::string declaration = "uniform vec4 " + name + "[";
        const size_t at = glsl->find(declaration);
        // Both finds must succeed; when the declaration is missing, end is npos too. The searched
        // text ends in a bracket, so fxcb1 never matches fxcb10.
        const size_t end = at == std::string::npos ? at : glsl->find("];", at);
        if (end == std::string::npos)
            return Error("no flattened declaration of uniform block " + m_desc->cbuffers[block].name +
                         " in the generated GLSL");
        const std::string count = glsl->substr(at + declaration.size(), end - at - declaration.size());
        const std::string replacement = "layout(binding = " + std::to_string(m_desc->cbuffers[block].binding) +
                                        ", std140) uniform " + name + "_block\n{\n    vec4 " + name + "[" + count +
                                        "];\n}";
        // The replaced range ends at the closing bracket and keeps the semicolon after it, which
        // then closes the new block: uniform vec4 fxcb1[3]; becomes a std140 block fxcb1_block
        // holding vec4 fxcb1[3], at the effect block's binding.
        glsl->replace(at, end + 1 - at, replacement);
        return true;
    }

    bool StageGlsl(const EntryPoint& entry, PassDesc* pass, std::string* glsl)
    {
        // Generated from the float-only SPIR-V, so a flattened block becomes a single vec4 array.
        spirv_cross::CompilerGLSL compiler(entry.spirv);
        spirv_cross::CompilerGLSL::Options options;
        options.version = 450;
        options.es = false;
        options.vulkan_semantics = false;
        compiler.set_common_options(options);
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();

        std::vector<int> blocks;
        for (const spirv_cross::Resource& block : resources.uniform_buffers)
        {
            const int index = BlockIndex(compiler.get_name(block.base_type_id));
            // Renaming every block to fxcb plus its effect index gives MakeBlock and
            // FindFoldableBools names they can find in the GLSL.
            const std::string name = "fxcb" + std::to_string(index);
            compiler.set_name(block.id, name);
            compiler.set_name(block.base_type_id, name);
            compiler.flatten_buffer_block(block.id);
            blocks.push_back(index);
        }

        auto locate = [&](const spirv_cross::Resource& res) {
            if (compiler.has_decoration(res.id, spv::DecorationBuiltIn))
                return;
            const std::string semantic =
                VaryingKey(compiler.get_decoration_string(res.id, spv::DecorationHlslSemanticGOOGLE));
            compiler.set_decoration(res.id, spv::DecorationLocation, m_varyings[semantic]);
        };
        // Vertex inputs keep their locations and fill the pass's input signature; every other
        // interface variable takes its semantic's location from AssignVaryings.
        if (entry.stage == Stage::Vertex)
            InputSignature(compiler, resources, pass);
        else
            for (const spirv_cross::Resource& res : resources.stage_inputs)
                locate(res);
        if (entry.stage != Stage::Pixel)
            for (const spirv_cross::Resource& res : resources.stage_outputs)
                locate(res);

        // Textures read without a sampler are paired with the dummy and recorded with sampler -1.
        const spirv_cross::VariableID dummy = compiler.build_dummy_sampler_for_combined_images();
        compiler.build_combined_image_samplers();
        for (const spirv_cross::CombinedImageSampler& combined : compiler.get_combined_image_samplers())
        {
            const std::string textureName = compiler.get_name(combined.image_id);
            const int texture = Variable(textureName);
            const int sampler = combined.sampler_id == dummy ? -1 : Variable(compiler.get_name(combined.sampler_id));
            // A texture that is not among the globals, or a real sampler that is not among them,
            // fails the stage.
            if (texture < 0 || (sampler < 0 && combined.sampler_id != dummy))
                return Error(entry.name + ": texture " + textureName + " or its sampler is not an effect global");
            const uint32_t unit = Unit(pass, texture, sampler);
            // Each combined sampler is named fxu, its unit, an underscore and the texture name,
            // and is bound at that unit with its auto location removed.
            compiler.set_name(combined.combined_id, "fxu" + std::to_string(unit) + "_" + textureName);
            compiler.unset_decoration(combined.combined_id, spv::DecorationLocation);
            compiler.set_decoration(combined.combined_id, spv::DecorationBinding, unit);
        }
        for (const spirv_cross::Resource& image : resources.separate_images)
        {
            // Buffer<T> reads need no sampler and stay a samplerBuffer of their own.
            if (compiler.get_type(image.type_id).image.dim != spv::DimBuffer)
                continue;
            const int texture = Variable(image.name);
            if (texture < 0)
                return Error(entry.name + ": buffer " + image.name + " is not an effect global");
            const uint32_t unit = Unit(pass, texture, -1);
            compiler.set_name(image.id, "fxu" + std::to_string(unit) + "_" + image.name);
            compiler.unset_decoration(image.id, spv::DecorationLocation);
            compiler.set_decoration(image.id, spv::DecorationBinding, unit);
        }

        // compile() reports SPIR-V it cannot translate by throwing.
        try
        {
            *glsl = compiler.compile();
        }
        catch (const spirv_cross::CompilerError& error)
        {
            return Error(entry.name + ": " + error.what());
        }
        // Blocks are rewritten after compile(), which wrote them as plain arrays.
        for (int block : blocks)
            if (!MakeBlock(glsl, block))
                return false;
        return true;
    }

    // The scalar bools of uniform blocks whose reads the pass's GLSL holds, each read written as
    // the flattened block's word reinterpreted; none when there are more than the runtime folds.
    void FindFoldableBools(PassDesc* pass) const
    {
        pass->foldable.clear();
        for (size_t v = 0; v < m_desc->variables.size(); ++v)
        {
            const VariableDesc& var = m_desc->variables[v];
            // Only scalar, non-array bools placed in a uniform block with a reflected offset
            // qualify.
            if (var.type != VarType::Bool || var.varClass != VarClass::Scalar || var.elements != 0 || var.cbuffer < 0 ||
                var.offset == kNoOffset)
                continue;
            FoldableBool foldable;
            foldable.variable = static_cast<int>(v);
            // This is the exact text the GLSL holds for a read: a bool at offset 36 of block 2
            // reads floatBitsToUint(fxcb2[2].y), with register 36/16 = 2 and component 36%16/4 =
            // 1.
            foldable.read = "floatBitsToUint(fxcb" + std::to_string(var.cbuffer) + "[" +
                            std::to_string(var.offset / kRegisterBytes) + "]." +
                            "xyzw"[var.offset % kRegisterBytes / 4] + ")";
            // A bool is added once if any stage of the pass reads it.
            for (const std::string& glsl : pass->glsl)
                if (glsl.find(foldable.read) != std::string::npos)
                {
                    pass->foldable.push_back(foldable);
                    break;
                }
        }
        // Past kMaxFoldableBools the pass folds nothing rather than a subset.
        if (pass->foldable.size() > kMaxFoldableBools)
            pass->foldable.clear();
    }

    bool BuildPass(PassDesc* pass)
    {
        // Units restart for each pass, so Unit numbers them from 0.
        pass->textures.clear();
        for (int s = 0; s < kStageCount; ++s)
        {
            const ShaderRef& ref = pass->shaders[s];
            if (ref.entry.empty())
                continue;
            // Find cannot fail here, because CollectEntryPoints added every entry point the passes
            // name.
            if (!StageGlsl(*Find(static_cast<Stage>(s), ref.entry), pass, &pass->glsl[s]))
                return false;
        }
        FindFoldableBools(pass);
        return true;
    }

    EffectDesc* m_desc;
    std::string* m_messages;
    std::string m_sourceName;
    std::vector<EntryPoint> m_entries;
    std::map<std::string, int> m_variableByName;
    // Maps each semantic key to its first location; m_nextVarying is the next free location.
    std::map<std::string, uint32_t> m_varyings;
    uint32_t m_nextVarying = 0;
};
} // namespace

bool EffectCompiler::Compile(const std::string& source, const std::string& sourceName, IncludeCallback* includes,
                             EffectDesc* desc, std::string* messages)
{
    // The desc and messages start empty, so nothing from an earlier compile remains.
    messages->clear();
    *desc = EffectDesc();
    std::string expanded;
    std::string hlsl;
    if (!Preprocessor::Expand(source, sourceName, includes, &expanded, messages) ||
        !Scanner::Scan(expanded, desc, &hlsl, messages))
        return false;
    // SPIRV-Cross also throws CompilerError from reflection, outside StageGlsl's own try. On any
    // failure the desc is reset below, so a caller never sees a half-filled one.
    try
    {
        if (Builder(desc, messages, sourceName).Run(hlsl))
            return true;
    }
    catch (const spirv_cross::CompilerError& error)
    {
        *messages += sourceName + ": error: " + error.what() + "\n";
    }
    *desc = EffectDesc();
    return false;
}
} // namespace gpu::fx
