/*
 * Blurs a square texture with a separable box filter, first along rows and then along columns,
 * keeping each output as a running sum that adds the texel entering the box and subtracts the one
 * leaving it. Create checks its inputs, and Init looks up five techniques. Init then either
 * compiles four compute variants with a size × size scratch image, or builds two layered scratch
 * textures for the pixel-pass path when that fails or was not asked for. Blur runs whichever path
 * was built. For a part, it widens the rectangle each earlier stage must produce, by Reach and to
 * whole runs, so the later stage reads valid data.
 */
#include "effects/screen/SlidingBoxBlur.h"

#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "effects/screen/PostProcess.h"
#include "platform/gpu/ComputeProgram.h"
#include "platform/gpu/Device.h"

#include <algorithm>
#include <string>

namespace
{
// One invocation slides the box over one run of RUN outputs of a row (or a column, with
// COLUMNS defined), exactly as a channel of the sliding passes of "PostProcess.fx" does: the
// same texels summed in the same order, divided by the box from a uniform (a division by a
// constant may become a multiplication by its rounded reciprocal). Invocations along x take
// neighbouring runs of a row, or neighbouring columns. BOX, where defined, is the box known when
// the program is compiled: a texel that both enters and leaves within the run is loaded once.
const char* const kSlide = R"(
#define RUN 8
layout(local_size_x = 8) in;
layout(binding = 0, rg32f) uniform readonly restrict image2D source;
layout(binding = 1, rg32f) uniform writeonly restrict image2D target;
layout(location = 0) uniform int divisor; // the box, 1 to 64
layout(location = 1) uniform int size;    // of the square source and target
// The outputs written: left, top, right, bottom (whole runs cover them; outputs of a run
// outside are not stored).
layout(location = 2) uniform ivec4 part;
#ifdef BOX
const int taps = BOX;
#else
#define taps divisor
#endif
#ifdef COLUMNS
#define AT(line, along) ivec2(line, along)
#else
#define AT(line, along) ivec2(along, line)
#endif

// Texel `along` of the line slid over, the edge texels repeating.
vec2 Texel(int line, int along)
{
    return imageLoad(source, AT(line, clamp(along, 0, size - 1))).xy;
}

void main()
{
#ifdef COLUMNS
    int line = part.x + int(gl_GlobalInvocationID.x);
    int first = (part.y / RUN + int(gl_GlobalInvocationID.y)) * RUN;
    int lineEnd = part.z, from = part.y, to = part.w;
#else
    int line = part.y + int(gl_GlobalInvocationID.y);
    int first = (part.x / RUN + int(gl_GlobalInvocationID.x)) * RUN;
    int lineEnd = part.w, from = part.x, to = part.z;
#endif
    if (line >= lineEnd || first >= to)
        return;
    int reach = taps / 2;
    float ends = (taps % 2 == 1 || reach == 0) ? 1.0 : 0.5;
    // entering[j]: texel first + reach + j; leaving[j]: texel first - reach + j.
    vec2 entering[RUN];
    vec2 leaving[RUN];
    for (int j = 0; j < RUN; ++j)
        leaving[j] = Texel(line, first - reach + j);
    for (int j = 0; j < RUN; ++j)
    {
#ifdef BOX
        entering[j] = j + 2 * reach < RUN ? leaving[j + 2 * reach] : Texel(line, first + reach + j);
#else
        entering[j] = Texel(line, first + reach + j);
#endif
    }
    vec2 sum = ends * (leaving[0] + entering[0]);
    int inner = 2 * reach - 1;
    for (int k = 1; k < RUN; ++k)
    {
        if (k <= inner)
            sum += leaving[k];
    }
    for (int k = RUN; k <= inner; ++k)
        sum += Texel(line, first - reach + k);
    if (reach == 0)
        sum *= 0.5;
    vec2 outputs[RUN];
    outputs[0] = sum / float(divisor);
    for (int j = 1; j < RUN; ++j)
    {
        sum += ends * (entering[j] - leaving[j - 1]);
        if (ends < 1.0)
            sum += 0.5 * (entering[j - 1] - leaving[j]);
        outputs[j] = sum / float(divisor);
    }
    for (int j = 0; j < RUN; ++j)
    {
        int along = first + j;
        if (along >= from && along < to)
            imageStore(target, AT(line, along), vec4(outputs[j], 0.0, 0.0));
    }
}
)";

// The dispatches' programs in the order of SlidingBoxBlur::m_programs.
const char* const kSlideVariants[4] = {"", "#define COLUMNS\n", "#define BOX 5\n", "#define COLUMNS\n#define BOX 5\n"};

// Groups needed to cover count items at perGroup each, rounded up; a count of zero or below gives
// 0, and 20 items at 8 per group give 3.
uint32_t Groups(int32_t count, int32_t perGroup)
{
    return static_cast<uint32_t>(std::max(0, (count + perGroup - 1) / perGroup));
}
} // namespace

// The pass path's scratch sizes, each rounded up: a row texel holds 2 × Run outputs of a row, and
// a column texel covers a pair of columns over a run of rows. With size 100 and Run 8 these are 7
// row blocks, 13 blocks and 50 pairs.
SlidingBoxBlur::SlidingBoxBlur(gpu::Device* device, PostProcess* post, int size)
    : m_device(device),
      m_post(post),
      m_size(static_cast<uint32_t>(size)),
      m_rowBlocks((static_cast<uint32_t>(size) + 2 * Run - 1) / (2 * Run)),
      m_blocks((static_cast<uint32_t>(size) + Run - 1) / Run),
      m_pairs((static_cast<uint32_t>(size) + 1) / 2)
{
}

// Returns null with nothing allocated when the device, the post-process or its effect is missing
// or the size is below 1; a blur whose Init fails is deleted, so a non-null result has one path
// built.
SlidingBoxBlur* SlidingBoxBlur::Create(gpu::Device* device, PostProcess* post, int size, bool dispatches)
{
    if (!device || !post || !post->m_effect || size < 1)
        return nullptr;
    SlidingBoxBlur* blur = new SlidingBoxBlur(device, post, size);
    if (blur->Init(dispatches))
        return blur;
    delete blur;
    return nullptr;
}

// Only the per-slice render target views, stored as raw pointers by CreateRenderTargetView, are
// released by hand here.
SlidingBoxBlur::~SlidingBoxBlur()
{
    for (auto& targets : m_targets)
        for (gpu::RenderTargetView*& target : targets)
            gpu::SafeRelease(target);
}

// All five techniques must exist with at least one pass, whichever path is built. The final line
// tries the compute path only when asked, and if that fails its programs are already reset and the
// pass textures are built instead.
bool SlidingBoxBlur::Init(bool dispatches)
{
    CoreEffect& effect = *m_post->m_effect->m_effect;
    const char* const names[5] = {"BoxSlideRows", "BoxSlideColumns", "BoxSlideGather", "BoxSlideRows5",
                                  "BoxSlideColumns5"};
    for (int i = 0; i < 5; ++i)
    {
        m_techniques[i] = effect.GetTechniqueByName(names[i]);
        if (!m_techniques[i] || m_techniques[i]->m_passCount == 0)
        {
            CoreLog::Info("The sliding box blur lacks the technique %s", names[i]);
            return false;
        }
    }
    return (dispatches && InitDispatches()) || InitPasses();
}

bool SlidingBoxBlur::InitDispatches()
{
    for (int i = 0; i < 4; ++i)
    {
        // The version line must come first, so each variant's defines sit between it and the
        // shared shader text.
        const std::string source = std::string("#version 450\n") + kSlideVariants[i] + kSlide;
        std::string log;
        m_programs[i] = gpu::ComputeProgram::Create(m_device, source.c_str(), &log);
        if (!m_programs[i])
        {
            CoreLog::Info("The sliding box blur runs as passes: %s", log.c_str());
            for (auto& program : m_programs)
                program.reset();
            return false;
        }
        // Location 1 is the shader's size uniform, fixed for the blur's life, so it is set once
        // here rather than per dispatch.
        m_programs[i]->SetInt(1, static_cast<int32_t>(m_size));
    }
    // The scratch carries the row dispatch's result to the column dispatch, at full size and in
    // the two float channels of the shader's rg32f images.
    gpu::Texture2DDesc desc;
    desc.width = desc.height = m_size;
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::ShaderResource;
    if (gpu::Failed(m_device->CreateTexture2D(desc, nullptr, m_rowTexture.Put())) ||
        gpu::Failed(m_device->CreateShaderResourceView(m_rowTexture, nullptr, m_rowScratch.Put())))
    {
        CoreLog::Info("The sliding box blur's scratch could not be made: %s", m_device->LastReason().c_str());
        // Every program is dropped so no compiled variant outlives the fall back to passes.
        for (auto& program : m_programs)
            program.reset();
        m_rowScratch = nullptr;
        return false;
    }
    return true;
}

bool SlidingBoxBlur::InitPasses()
{
    // Index 0 is the row pass's target, m_rowBlocks × size; index 1 is the column pass's, m_pairs
    // × m_blocks. Each is an array of Targets four-channel float slices.
    const uint32_t widths[2] = {m_rowBlocks, m_pairs}, heights[2] = {m_size, m_blocks};
    for (int i = 0; i < 2; ++i)
    {
        gpu::Texture2DDesc desc;
        desc.width = widths[i];
        desc.height = heights[i];
        desc.arraySize = Targets;
        desc.format = gpu::Format::R32G32B32A32_FLOAT;
        desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        bool made = !gpu::Failed(m_device->CreateTexture2D(desc, nullptr, m_textures[i].Put())) &&
                    !gpu::Failed(m_device->CreateShaderResourceView(m_textures[i], nullptr, m_views[i].Put()));
        // One render target view per slice, handed as a set to DrawInto; the loop stops at the
        // first failure.
        for (int k = 0; k < Targets && made; ++k)
        {
            gpu::RenderTargetViewDesc target;
            target.format = desc.format;
            target.viewDimension = gpu::RtvDimension::Texture2DArray;
            target.firstArraySlice = static_cast<uint32_t>(k);
            target.arraySize = 1;
            made = !gpu::Failed(m_device->CreateRenderTargetView(m_textures[i], &target, &m_targets[i][k]));
        }
        // Views made before a failure stay in m_targets for the destructor to release.
        if (!made)
        {
            CoreLog::Info("The sliding box blur's scratch could not be made: %s", m_device->LastReason().c_str());
            return false;
        }
    }
    return true;
}

int32_t SlidingBoxBlur::Reach(int box)
{
    // How far, in texels, an output's box can read beyond it: half the clamped box plus one. Box 5
    // gives 3, box 4 gives 3, box 1 or below gives 1, and a box over MaxBox counts as MaxBox.
    return std::clamp(box, 1, MaxBox) / 2 + 1;
}

// Grows a changed rectangle by each axis's reach and snaps it outward to whole runs within [0,
// size]. With Run 8, box 5, left 10 and right 20: 10 − 3 = 7 rounds down to 0, and 20 + 3 = 23
// rounds up to 24.
gpu::Rect SlidingBoxBlur::Reached(const gpu::Rect& changed, int boxX, int boxY, int size)
{
    const int32_t reachX = Reach(boxX), reachY = Reach(boxY);
    const auto down = [](int32_t v) {
        // Negative values clamp to 0 first, since integer division would turn −9 into −8 rather
        // than 0.
        return std::max(0, v) / Run * Run;
    };
    const auto up = [size](int32_t v) {
        return std::min(size, (v + Run - 1) / Run * Run);
    };
    return {down(changed.left - reachX), down(changed.top - reachY), up(changed.right + reachX),
            up(changed.bottom + reachY)};
}

void SlidingBoxBlur::Dispatch(TextureViewPair* source, TextureViewPair* target, int boxX, int boxY,
                              const gpu::Rect& rows, const gpu::Rect& columns)
{
    // The row dispatch reads the source and writes the scratch; the flag marks the written image.
    const gpu::ComputeProgram::Image rowImages[2] = {{source->m_shaderResourceView, false}, {m_rowScratch, true}};
    // The variant with the box compiled in is chosen only when the box equals FixedBox; the
    // divisor uniform is still set, because the shader divides by it either way.
    gpu::ComputeProgram& rowProgram = *m_programs[boxX == FixedBox ? 2 : 0];
    rowProgram.SetInt(0, std::clamp(boxX, 1, MaxBox));
    rowProgram.SetInt4(2, rows.left, rows.top, rows.right, rows.bottom);
    // Each group's eight invocations take one run each, so a group covers Run × Run outputs of a
    // row; y has one group per row.
    rowProgram.Dispatch(rowImages, 2, Groups(rows.right - rows.left, Run * Run), Groups(rows.bottom - rows.top, 1));
    const gpu::ComputeProgram::Image columnImages[2] = {{m_rowScratch, false}, {target->m_renderTargetView, true}};
    gpu::ComputeProgram& columnProgram = *m_programs[boxY == FixedBox ? 3 : 1];
    columnProgram.SetInt(0, std::clamp(boxY, 1, MaxBox));
    columnProgram.SetInt4(2, columns.left, columns.top, columns.right, columns.bottom);
    // One invocation per column in x. In y there is one group per run, counted from the run
    // holding columns.top: with Run 8, top 5 and bottom 20 give 20 − 0 = 20 outputs, so 3 runs.
    columnProgram.Dispatch(columnImages, 2, Groups(columns.right - columns.left, Run),
                           Groups(columns.bottom - columns.top / Run * Run, Run));
}

void SlidingBoxBlur::Blur(TextureViewPair* source, TextureViewPair* target, int boxX, int boxY, const gpu::Rect* part)
{
    const int32_t size = static_cast<int32_t>(m_size);
    if (Dispatches())
    {
        // The columns of the part read the rows of their whole runs and up to half a box (and
        // one) beyond; the rows slide whole runs.
        const gpu::Rect all{0, 0, size, size};
        const gpu::Rect columns = part ? *part : all;
        const int32_t reach = Reach(boxY);
        // Rows are produced for every row the column runs read. With Run 8, boxY 5 and a part from
        // top 10 to bottom 30, rows span max(0, 8 − 3) = 5 to 32 + 3 = 35, clamped to size;
        // horizontally they snap to whole runs.
        const gpu::Rect rows{columns.left / Run * Run, std::max(0, columns.top / Run * Run - reach),
                             std::min(size, (columns.right + Run - 1) / Run * Run),
                             std::min(size, (columns.bottom + Run - 1) / Run * Run + reach)};
        // An empty part dispatches nothing, but the viewport below is still set.
        if (columns.right > columns.left && columns.bottom > columns.top)
            Dispatch(source, target, boxX, boxY, rows, columns);
        // The post-process's viewport is reused with only its size replaced by the blur's.
        gpu::Viewport viewport = m_post->m_viewport;
        viewport.width = viewport.height = static_cast<float>(m_size);
        m_device->RSSetViewports(1, &viewport);
        m_device->OMSetRenderTargets(0, nullptr, nullptr);
        return;
    }
    // The passes' own texels behind the part. Gather texel (x, y) reads the column pass's
    // texel (x / 2, y / Run); that texel slides a run of Run rows from y / Run * Run, reading row
    // outputs up to half a box (and one) beyond the run; a row texel (X, y) holds outputs
    // 2 Run X to 2 Run X + 2 Run - 1 of row y.
    gpu::Rect rows, columns;
    if (part)
    {
        const int32_t reach = Reach(boxY);
        // With Run 8, boxY 5 and part {10, 10, 30, 30}, columns are {5, 1, 15, 4} and rows are {0,
        // 5, 2, 35}; row texels 0 and 1 cover outputs 0 to 31.
        columns = {part->left / 2, part->top / Run, (part->right + 1) / 2, (part->bottom + Run - 1) / Run};
        rows = {columns.left * 2 / (2 * Run), std::max(0, columns.top * Run - reach),
                (columns.right * 2 + 2 * Run - 1) / (2 * Run), std::min(size, columns.bottom * Run + reach)};
    }
    PostProcess& post = *m_post;
    // The three passes share the source size, while m_blurSamples is set to each axis's box before
    // that axis's draw.
    PostProcess::Set(post.m_sourceSize, static_cast<float>(m_size), static_cast<float>(m_size), 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxX);
    post.DrawInto(m_techniques[boxX == FixedBox ? 3 : 0], m_targets[0], Targets, m_rowBlocks, m_size,
                  source->m_shaderResourceView, part ? &rows : nullptr);
    PostProcess::SetInt(post.m_blurSamples, boxY);
    post.DrawInto(m_techniques[boxY == FixedBox ? 4 : 1], m_targets[1], Targets, m_pairs, m_blocks, m_views[0],
                  part ? &columns : nullptr);
    // The gather pass uses one technique for any box and alone writes the caller's target, limited
    // to the part itself.
    post.DrawInto(m_techniques[2], &target->m_renderTargetView, 1, m_size, m_size, m_views[1], part);
}
