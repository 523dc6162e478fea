/*
 * Blurs through three full-screen passes of the shared post-process effect, writing into two
 * eight-slice RGBA32F scratch arrays that Init makes once for the fixed size. Create checks its
 * inputs and runs Init, deleting the object when Init fails. Blur draws rows into scratch 0, then
 * columns from scratch 0 into scratch 1, then gathers scratch 1 into the target. With a part, Blur
 * works backwards from the target part to the scratch texels each pass must write. Reached answers
 * the opposite question: which target texels a source change can alter.
 */
#include "fullscreen/SlidingBoxBlur.h"

#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "fullscreen/PostProcess.h"
#include "platform/gpu/Device.h"

#include <algorithm>

// Ceiling divisions. For size 100: row blocks (100 + 15) / 16 = 7, blocks (100 + 7) / 8 = 13,
// pairs 101 / 2 = 50.
SlidingBoxBlur::SlidingBoxBlur(gpu::Device* device, PostProcess* post, int size)
    : m_device(device),
      m_post(post),
      m_size(static_cast<uint32_t>(size)),
      m_rowBlocks((static_cast<uint32_t>(size) + 2 * Run - 1) / (2 * Run)),
      m_blocks((static_cast<uint32_t>(size) + Run - 1) / Run),
      m_pairs((static_cast<uint32_t>(size) + 1) / 2)
{
}

SlidingBoxBlur* SlidingBoxBlur::Create(gpu::Device* device, PostProcess* post, int size)
{
    // A size below 1 would give zero-sized scratch arrays, so it is refused before anything is
    // made.
    if (!device || !post || !post->m_effect || size < 1)
        return nullptr;
    SlidingBoxBlur* blur = new SlidingBoxBlur(device, post, size);
    if (blur->Init())
        return blur;
    // Views and arrays Init made before failing are Ref members, so deleting the object gives them
    // back.
    delete blur;
    return nullptr;
}

SlidingBoxBlur::~SlidingBoxBlur() = default;

bool SlidingBoxBlur::Init()
{
    CoreEffect& effect = *m_post->m_effect->m_effect;
    const char* const names[5] = {"BoxSlideRows", "BoxSlideColumns", "BoxSlideGather", "BoxSlideRows5",
                                  "BoxSlideColumns5"};
    for (int i = 0; i < 5; ++i)
    {
        m_techniques[i] = effect.GetTechniqueByName(names[i]);
        // A technique with no passes is refused too, because DrawInto draws its passes.
        if (!m_techniques[i] || m_techniques[i]->m_passCount == 0)
        {
            CoreLog::Info("The sliding box blur lacks the technique %s", names[i]);
            return false;
        }
    }
    // Scratch 0 is row blocks wide and size high; scratch 1 is pairs wide and blocks high; both
    // have Targets slices.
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
        // Each slice gets its own render target view so a sliding pass can write all eight at
        // once; the loop stops at the first failure.
        for (int k = 0; k < Targets && made; ++k)
        {
            gpu::RenderTargetViewDesc target;
            target.format = desc.format;
            target.viewDimension = gpu::RtvDimension::Texture2DArray;
            target.firstArraySlice = static_cast<uint32_t>(k);
            target.arraySize = 1;
            made = !gpu::Failed(m_device->CreateRenderTargetView(m_textures[i], &target, m_targets[i][k].Put()));
        }
        if (!made)
        {
            CoreLog::Info("The sliding box blur's scratch could not be made: %s", m_device->LastReason().c_str());
            return false;
        }
    }
    return true;
}

std::array<gpu::RenderTargetView*, SlidingBoxBlur::Targets> SlidingBoxBlur::TargetList(int scratch) const
{
    std::array<gpu::RenderTargetView*, Targets> list{};
    for (int k = 0; k < Targets; ++k)
        list[k] = m_targets[scratch][k];
    return list;
}

int32_t SlidingBoxBlur::Reach(int box)
{
    // Box 5 reads 5 / 2 + 1 = 3 texels out, box 4 also 3, box 1 reads 1, and box 100 is clamped to
    // 64 and reads 33.
    return std::clamp(box, 1, MaxBox) / 2 + 1;
}

// For changed {10, 10, 12, 12}, boxes 5 and size 64: reach 3 widens it to {7, 7, 15, 15}, and
// rounding to runs of 8 gives {0, 0, 16, 16}.
gpu::Rect SlidingBoxBlur::Reached(const gpu::Rect& changed, int boxX, int boxY, int size)
{
    const int32_t reachX = Reach(boxX), reachY = Reach(boxY);
    const auto down = [](int32_t v) {
        return std::max(0, v) / Run * Run;
    };
    const auto up = [size](int32_t v) {
        return std::min(size, (v + Run - 1) / Run * Run);
    };
    return {down(changed.left - reachX), down(changed.top - reachY), up(changed.right + reachX),
            up(changed.bottom + reachY)};
}

void SlidingBoxBlur::Blur(TextureViewPair* source, TextureViewPair* target, int boxX, int boxY, const gpu::Rect* part)
{
    // The passes' own texels behind the part. Gather texel (x, y) reads the column pass's
    // texel (x / 2, y / Run); that texel slides a run of Run rows from y / Run * Run, reading row
    // outputs up to half a box (and one) beyond the run; a row texel (X, y) holds outputs
    // 2 Run X to 2 Run X + 2 Run - 1 of row y.
    gpu::Rect rows, columns;
    if (part)
    {
        const int32_t size = static_cast<int32_t>(m_size);
        const int32_t reach = Reach(boxY);
        // For part {16, 8, 32, 24}: columns {8, 1, 16, 3}; with box Y 5 (reach 3), rows {1, 5, 2,
        // 27}, top and bottom clamped to the texture.
        columns = {part->left / 2, part->top / Run, (part->right + 1) / 2, (part->bottom + Run - 1) / Run};
        rows = {columns.left * 2 / (2 * Run), std::max(0, columns.top * Run - reach),
                (columns.right * 2 + 2 * Run - 1) / (2 * Run), std::min(size, columns.bottom * Run + reach)};
    }
    PostProcess& post = *m_post;
    // DrawInto leaves SourceSize to the caller, so it is set here before the first pass.
    PostProcess::Set(post.m_sourceSize, static_cast<float>(m_size), static_cast<float>(m_size), 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxX);
    // The fixed-box techniques are chosen only when the box equals FixedBox exactly; any other box
    // uses the general pass with BlurSamples.
    post.DrawInto(m_techniques[boxX == FixedBox ? 3 : 0], TargetList(0).data(), Targets, m_rowBlocks, m_size,
                  source->m_shaderResourceView, part ? &rows : nullptr);
    PostProcess::SetInt(post.m_blurSamples, boxY);
    post.DrawInto(m_techniques[boxY == FixedBox ? 4 : 1], TargetList(1).data(), Targets, m_pairs, m_blocks, m_views[0],
                  part ? &columns : nullptr);
    // The gather pass writes only the target's part, at the full texture size.
    post.DrawInto(m_techniques[2], &target->m_renderTargetView, 1, m_size, m_size, m_views[1], part);
}
