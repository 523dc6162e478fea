// A separable box blur of a square two-channel float texture whose cost hardly grows with the
// box: the sliding passes of "PostProcess.fx" (rows, then columns, each pixel sliding the box
// over runs of eight outputs, two runs of a row or one run of two columns at once, two outputs
// to a texel of a scratch array's eight slices, then one pass gathering the outputs back in
// place). The box is the one "BoxBlurArray" takes: odd boxes cover whole texels, even ones count
// their two end texels half, texels past the border repeat the edge.
#pragma once

#include "fullscreen/TextureViewPair.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"

#include <array>
#include <cstdint>

class CoreEffectTechnique;
class PostProcess;
namespace gpu
{
class Device;
class RenderTargetView;
class ShaderResourceView;
class Texture2D;
} // namespace gpu

class SlidingBoxBlur
{
public:
    // Outputs a box slides over from one starting sum: each run of Run texels along a row or
    // column begins with the full sum of its first box.
    static constexpr int Run = 8;
    static constexpr int Targets = 8; // written by each pixel of the sliding passes
    // The box the passes also take as a constant, fetching fewer texels: the shadow maps' blur
    // where the crop does not magnify.
    static constexpr int FixedBox = 5;
    // The widest box the passes take; wider ones blur as this one.
    static constexpr int MaxBox = 64;

    // For size x size R32G32_FLOAT textures, through the passes of post's effect. Null (the
    // reason logged) when the effect lacks them or a scratch array cannot be made.
    static SlidingBoxBlur* Create(gpu::Device* device, PostProcess* post, int size);
    ~SlidingBoxBlur();
    SlidingBoxBlur(const SlidingBoxBlur&) = delete;
    SlidingBoxBlur& operator=(const SlidingBoxBlur&) = delete;

    // The texels of a blur whose bits depend on the source texels within changed: those within
    // half a box (and one) of them, widened to the whole runs holding them, since a run's
    // outputs carry the rounding of every texel its sum has slid over.
    static gpu::Rect Reached(const gpu::Rect& changed, int boxX, int boxY, int size);

    // Blurs the texture behind source's view (a one-slice 2D array view) into target's render
    // target, which may be the same texture, with boxes of boxX texels along x and boxY along y
    // (1 to 64; wider ones are 64). With a part, only the target's texels within it are written
    // (the same bits as a whole blur gives them), and the passes draw only what those need.
    // Leaves the viewport at the texture's size and no target bound.
    void Blur(TextureViewPair* source, TextureViewPair* target, int boxX, int boxY, const gpu::Rect* part = nullptr);

private:
    SlidingBoxBlur(gpu::Device* device, PostProcess* post, int size);
    // How far from an output a box reads: half the box, and one more for an even box's half-
    // counted ends.
    static int32_t Reach(int box);
    bool Init();
    // The slices of a scratch array as the list of targets its pass writes at once.
    std::array<gpu::RenderTargetView*, Targets> TargetList(int scratch) const;

    gpu::Device* m_device;
    PostProcess* m_post;
    uint32_t m_size;
    uint32_t m_rowBlocks; // size / (2 Run), rounded up
    uint32_t m_blocks;    // size / Run, rounded up
    uint32_t m_pairs;     // size / 2, rounded up
    // RGBA32F, two outputs to a texel. Scratch 0: the row pass's outputs, row blocks x size;
    // scratch 1: the column pass's, pairs x blocks; slice k holds every pixel's target k.
    gpu::Ref<gpu::Texture2D> m_textures[2];
    gpu::Ref<gpu::ShaderResourceView> m_views[2];
    // One per slice; they stand after the arrays they see, so they are released first.
    gpu::Ref<gpu::RenderTargetView> m_targets[2][Targets];
    // Rows, columns, gather, then rows and columns for boxes of FixedBox texels.
    CoreEffectTechnique* m_techniques[5] = {};
};
