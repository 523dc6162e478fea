// libFuzzer entry for one of the text and cache formats the program reads besides images:
// "config.txt", camera key files, sphere-set caches, transfer functions, effect files
// (preprocessing and the technique/state scanner) and FBX scene files (the file check, the
// reader, and the model parser's mesh and skeleton stages). The sanitizers and a few contract
// checks catch faults.
#include "core/CoreLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#if defined(VESK_FUZZ_CONFIG)
#include "app/Config.h"
#elif defined(VESK_FUZZ_KEYS)
#include "demo/CameraKey.h"

#include <vector>
#elif defined(VESK_FUZZ_SPH)
#include "lighting/SphereRepresentation.h"
#elif defined(VESK_FUZZ_BTF)
#include "effects/volume/TransferFunction.h"

#include <vector>
#elif defined(VESK_FUZZ_EFFECT)
#include "platform/gpu/fx/EffectDesc.h"
#include "platform/gpu/fx/IncludeCallback.h"
#include "platform/gpu/fx/Preprocessor.h"
#include "platform/gpu/fx/Scanner.h"
#elif defined(VESK_FUZZ_FBX)
#include "platform/fbx/Importer.h"
#include "platform/fbx/Mesh.h"
#include "platform/fbx/Scene.h"
#include "scene/Bone.h"
#include "scene/import/ModelParser.h"

#include <cfloat>
#include <functional>
#endif

namespace
{
// Prints the broken rule and aborts, so libFuzzer treats the input as a crash and saves it, just
// as it does for a sanitizer report.
[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "parser contract broken: %s\n", what);
    std::abort();
}

#if defined(VESK_FUZZ_EFFECT)
// Every include names a small fixed file, so include handling runs without touching the disk.
class FixedIncludes : public gpu::fx::IncludeCallback
{
public:
    // Fails for an empty name or one starting with 'x', so the preprocessor's failed-include path
    // is reachable too. Every other name gets the same one-line text.
    bool Open(gpu::fx::IncludeType, const std::string& name, const void** data, size_t* bytes) override
    {
        if (name.empty() || name[0] == 'x')
            return false;
        *data = kText;
        *bytes = sizeof(kText) - 1;
        return true;
    }
    // Nothing to release, because the text handed out is a static constant.
    void Close(const void*) override {}

private:
    static constexpr char kText[] = "float4 Included;\n";
};
#endif
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // An empty sink drops every log line, so the parsers' messages on bad input don't fill the
    // fuzzer output.
    CoreLog::SetSink([](const char*, size_t) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes are copied with their length, so inputs with no terminator or with embedded NULs
    // reach the parsers whole.
    const std::string text(reinterpret_cast<const char*>(data), size);
#if defined(VESK_FUZZ_CONFIG)
    std::istringstream in(text);
    ParseConfig(in);
#elif defined(VESK_FUZZ_KEYS)
    std::istringstream in(text);
    std::vector<CameraKey> keys;
    CameraKey::Parse(in, keys);
    // Each round reads at least one token or ends the file, so keys cannot outnumber tokens.
    if (keys.size() > size / 2 + 1)
        Broken("more keys than the text can hold");
#elif defined(VESK_FUZZ_SPH)
    std::istringstream in(text, std::ios::binary);
    int numSpheres = 0, maxSubdivs = 0;
    if (size >= 8)
    {
        // Only the low two bytes of each 32-bit header field are read, so the expected counts
        // range from 0 to 65535. Inputs shorter than the header leave both at zero.
        numSpheres = static_cast<int>(data[0] | data[1] << 8);
        maxSubdivs = static_cast<int>(data[4] | data[5] << 8);
    }
    if (SphereRepresentation* spheres = SphereRepresentation::ReadCache(in, numSpheres, maxSubdivs))
    {
        // An accepted cache must be the 8-byte header plus 16 bytes (four floats) per sphere. The
        // two-sphere seed is 8 + 16 * 2 = 40 bytes.
        if (size != 8 + 16 * static_cast<size_t>(numSpheres))
            Broken("a cache of the wrong size was accepted");
        delete spheres;
    }
#elif defined(VESK_FUZZ_BTF)
    std::istringstream in(text, std::ios::binary);
    TransferFunction tf;
    if (tf.Load(in))
    {
        if (size < 8)
            Broken("a transfer function without a header was accepted");
        // The colour and alpha key counts are read as 32-bit little-endian values. They are
        // widened to 64 bits so the length check below cannot overflow.
        const uint64_t colors =
            uint64_t(data[0]) | uint64_t(data[1]) << 8 | uint64_t(data[2]) << 16 | uint64_t(data[3]) << 24;
        const uint64_t alphas =
            uint64_t(data[4]) | uint64_t(data[5]) << 8 | uint64_t(data[6]) << 16 | uint64_t(data[7]) << 24;
        // Each colour key takes 16 bytes and each alpha key 8. The seed with two colour keys and
        // one alpha key is 8 + 32 + 8 = 48 bytes.
        if (size != 8 + 16 * colors + 8 * alphas)
            Broken("a transfer function of the wrong length was accepted");
        // Dereferencing begin() relies on a successful Load leaving both key maps non-empty. The
        // first key must sit at 0 and the last at LastPosition.
        if (tf.ColorKeys().begin()->first != 0 || tf.ColorKeys().rbegin()->first != TransferFunction::LastPosition ||
            tf.AlphaKeys().begin()->first != 0 || tf.AlphaKeys().rbegin()->first != TransferFunction::LastPosition)
            Broken("a key outside the table, or an end key missing");
        std::vector<uint8_t> table(TransferFunction::TableBytes);
        // Baking the table runs the interpolation over every key pair. Any out-of-range write
        // surfaces under the sanitizers.
        tf.ToRGBA8(table.data());
    }
#elif defined(VESK_FUZZ_EFFECT)
    FixedIncludes includes;
    std::string expanded, messages;
    if (gpu::fx::Preprocessor::Expand(text, "fuzz.fx", &includes, &expanded, &messages))
    {
        gpu::fx::EffectDesc desc;
        std::string hlsl;
        if (gpu::fx::Scanner::Scan(expanded, &desc, &hlsl, &messages))
        {
            // Blanking keeps every line, so compiler messages still point at the source.
            if (std::count(hlsl.begin(), hlsl.end(), '\n') != std::count(expanded.begin(), expanded.end(), '\n'))
                Broken("the scanner changed the number of lines");
        }
        else if (messages.empty())
            Broken("a refused effect gave no message");
    }
    else if (messages.empty())
        Broken("a failed preprocessing gave no message");
#elif defined(VESK_FUZZ_FBX)
    fbxio::Importer importer;
    fbxio::Scene scene;
    if (!importer.InitializeFromMemory(text.data(), text.size()))
    {
        if (importer.GetLastErrorString().empty())
            Broken("a refused scene file gave no reason");
        return 0;
    }
    if (!importer.Import(&scene))
    {
        if (importer.GetLastErrorString().empty())
            Broken("a failed import gave no reason");
        return 0;
    }
    // Every mesh through the parser's stages that need no device.
    std::function<void(const fbxio::Node&)> visit = [&visit](const fbxio::Node& node) {
        if (node.GetMesh())
        {
            ModelParser::MeshBuffers mesh;
            // The bounds start inverted, at +FLT_MAX for the minimum and -FLT_MAX for the maximum,
            // so the first vertex sets both ends.
            float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
            if (ModelParser::BuildVertices(node, &mesh, box))
            {
                for (uint32_t index : mesh.indices)
                    if (index >= static_cast<uint32_t>(mesh.vertexCount))
                        Broken("an index past the vertices");
                // The last material range end must equal the index count, so every index belongs
                // to some range. An empty range list is refused.
                if (mesh.rangeEnds.empty() || mesh.rangeEnds.back() != static_cast<int>(mesh.indices.size()))
                    Broken("material ranges do not cover the indices");
                // The skeleton is built from the mesh's copies, so bone control-point indices are
                // checked against the built vertex count, not the file's.
                const ModelParser::Skeleton skeleton = ModelParser::BuildSkeleton(node, mesh.copies);
                for (const auto& bone : skeleton.bones)
                    for (int v : bone->ControlPointIndices)
                        if (v < 0 || v >= mesh.vertexCount)
                            Broken("a bone moves a vertex that does not exist");
            }
        }
        for (int i = 0; i < node.GetChildCount(); ++i)
            visit(*node.GetChild(i));
    };
    // Assumes a successful Import always leaves a root node.
    visit(*scene.GetRootNode());
#endif
    return 0;
}
