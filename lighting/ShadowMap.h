// Parallel-split shadow maps for the shadow-casting light of a scene. The view camera's depth
// range is cut into 1 to 4 splits; each split's casters are drawn from the light camera into
// one slice of an RG32F texture array through a projection cropped to the split's footprint,
// box-blurred (wider as the crop magnifies, capped at ShadowSplits::MaxBlurWidth texels) and
// mip-mapped. The array's last slice is the blur's scratch and is not visible to the effects.
// Where "PostProcess.fx" offers the sliding box passes, the same box runs through them
// (SlidingBoxBlur) at a cost that hardly grows with its width. The casters are drawn into a
// moment texture of their own, two slices per split taking turns, and compared with those the
// split's slice was last blurred from: where only part of them changed (a figure moving under
// a still light), only the texels of the slice and its mips that read that part are made again.
//
// Per frame: Update (view camera, light camera), then BeginSplit, draw the casters, EndSplit,
// until EndSplit returns false; the viewport is then the one set before Update.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec4.h"
#include "fullscreen/OwnedViewPair.h"
#include "fullscreen/TextureViewPair.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"

#include <memory>
#include <utility>
#include <vector>

class Core;
class CoreCamera;
class CoreTexture2D;
class PostProcess;
class SlidingBoxBlur;
namespace gpu
{
class DepthStencilView;
class ShaderResourceView;
class Texture2D;
} // namespace gpu

class ShadowMap
{
public:
    static constexpr int MaxSplits = 4;

    // size × size slices, splitCount splits. Throws CoreInvalidParameter for a split count
    // outside 1 … 4 and CoreDirectXExc when a texture or view cannot be made (after logging
    // the device's result); nothing is left allocated then.
    ShadowMap(Core* core, int size, int splitCount);
    ~ShadowMap();
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    // Split distances and matrices for the frame, handed to every effect with the array view;
    // the device's first viewport is kept for the end of the frame.
    void Update(CoreCamera* viewCamera, CoreCamera* lightCamera);
    // Binds the current split's slice with the shadow depth, cleared, and points every effect
    // at the light's view and the split's cropped projection.
    void BeginSplit();
    // Blurs the current split's casters into its slice (where they changed since it was last
    // blurred); true while another split follows. After the last one the mips are made again
    // where a slice changed, and the saved viewport is set again.
    bool EndSplit();

    int GetSplitCount() const { return m_splitCount; }
    int GetSize() const { return m_size; }
    uint32_t GetMipLevels() const { return m_mipLevels; }
    gpu::ShaderResourceView* GetArrayView() const { return m_arrayView; }
    gpu::Texture2D* GetTextureArray() const { return m_textureArray; }
    const std::vector<float>& GetSplitDistances() const { return m_splitDistances; }
    const std::vector<std::pair<float, float>>& GetCropScales() const { return m_cropScales; }
    const std::vector<Matrix>& GetSplitProjections() const { return m_splitProjections; }
    const std::vector<Matrix>& GetSplitViewProjections() const { return m_splitViewProjections; }

private:
    void CreateDepthBuffer();
    void CreateTextureArray();
    void CreateSliceViews();
    void CreateMomentTexture();
    OwnedViewPair MakeSliceViews(gpu::Texture2D* texture, uint32_t slice, uint32_t mipLevels);
    void ComputeSplitMatrices();
    // The current split's moment slice its slice was last blurred from, or the other one, into
    // which the casters are drawn.
    TextureViewPair* Moments(bool lastBlurred);
    // False where the casters drawn for the current split are the bits its slice was last
    // blurred from, with the same boxes; else true with the part of the slice to blur again.
    bool ChangedPart(int boxX, int boxY, gpu::Rect* part);
    void BlurSplit(TextureViewPair* source, TextureViewPair* slice, TextureViewPair* scratch, int boxX, int boxY,
                   const gpu::Rect& part);
    static gpu::Rect Union(const gpu::Rect& a, const gpu::Rect& b);

    // What a split's slice was last blurred from: which of its two moment slices, with which
    // boxes, under which light matrix.
    struct SplitHistory
    {
        bool blurred = false;
        int current = 0;
        int boxX = 0, boxY = 0;
        Matrix viewProjection;
    };

    gpu::Ref<gpu::Texture2D> m_textureArray;
    gpu::Ref<gpu::ShaderResourceView> m_arrayView;
    gpu::Ref<gpu::DepthStencilView> m_depthStencilView;
    gpu::Ref<CoreTexture2D> m_depthTexture;
    gpu::Viewport m_shadowViewport{};
    gpu::Viewport m_savedViewport{};
    // Each stands after the texture it sees, so its views go first. Filled once, as the map
    // is made: the pairs stay where they are.
    std::vector<OwnedViewPair> m_slices; // split slices, then the scratch slice
    gpu::Ref<gpu::Texture2D> m_momentTexture;
    std::vector<OwnedViewPair> m_moments; // two per split, as the casters are drawn
    std::vector<SplitHistory> m_history;
    gpu::Rect m_changed{}; // of the split slices since their mips were last made
    int32_t m_splitCount;
    int32_t m_size;
    uint32_t m_mipLevels = 0;
    uint32_t m_currentSplit = 0;
    Core* m_core;
    CoreCamera* m_lightCamera = nullptr;
    CoreCamera* m_viewCamera = nullptr;
    std::unique_ptr<PostProcess> m_postProcess;
    std::unique_ptr<SlidingBoxBlur> m_slidingBlur; // null: the two passes of "BoxBlurArray" blur
    std::vector<float> m_splitDistances;
    std::vector<std::pair<float, float>> m_cropScales;
    std::vector<Matrix> m_splitProjections;
    std::vector<Matrix> m_splitViewProjections;
};
