// Voxelises a closed triangle mesh into a 3D render target on the GPU by stencil counting over
// "ModelVolumeTransformer.fx". For every depth slice the model is drawn with an orthographic
// projection whose near plane lies at that slice, into the slice's tile of one depth-stencil
// atlas; the stencil counts the surfaces beyond the near plane (odd: inside). One draw then
// writes every tile into its slice of the target: 1 inside, 0 outside.
// Space: the volume matrix M places the unit cube [0, 1]³ (the space the water box and the ray
// caster use); slice i covers z in [i/D, (i+1)/D] of it, and voxel (x, y, z) is texel
// (x, y) of slice z with x and y increasing with the cube's x and y.
#pragma once

#include "core/math/CoreCamera.h"
#include "core/math/Matrix.h"
#include "platform/gpu/Ref.h"

#include <cstdint>
#include <vector>

class Core;
class CoreEffectMatrixVariable;
class CoreEffectShaderResourceVariable;
class CoreEffectTechnique;
class CoreTexture2D;
class CoreTexture3D;
class Effect;
class Model;
namespace gpu
{
class Buffer;
class DepthStencilView;
class InputLayout;
class RenderTargetView;
class ShaderResourceView;
} // namespace gpu

class ModelVolumeTransformer
{
public:
    // Atlas tile of one slice, in atlas texels from the top-left.
    struct Tile
    {
        uint32_t x0 = 0;
        uint32_t y0 = 0;
    };
    // One write-back vertex: clip-space position and (atlas x, atlas y, slice).
    struct SliceVertex
    {
        float position[3];
        float texcoord[3];
    };

    // rows = ⌊√D⌋, cols = rows + ⌈(D − rows²) / rows⌉; D must be at least 1.
    static void AtlasLayout(uint32_t depth, uint32_t* rows, uint32_t* cols);
    static Tile TileOf(uint32_t slice, uint32_t width, uint32_t height, uint32_t cols);
    // D × 6 vertices, corners 0, 1, 2, 0, 2, 3 of each slice's quad.
    static std::vector<SliceVertex> SliceVertices(uint32_t width, uint32_t height, uint32_t depth, uint32_t cols);
    // The object-to-volume matrix: local · parent · inverse(M).
    static Matrix ObjectToSlices(const Model& model, const Matrix& volume);
    // The projection of slice i: [0, 1] on x and y, near plane at z = i/D, far plane 100000.
    static Matrix SliceProjection(uint32_t slice, uint32_t depth);

    // target and targetView stay the caller's. Throws CoreDirectXExc when the target has a zero
    // size, the atlas would exceed the largest 2D texture, or the effect, its names, the atlas,
    // its views, the layouts or the buffer cannot be made (nothing is left allocated then).
    ModelVolumeTransformer(Core* core, CoreTexture3D* target, gpu::RenderTargetView* targetView);
    ~ModelVolumeTransformer();
    ModelVolumeTransformer(const ModelVolumeTransformer&) = delete;
    ModelVolumeTransformer& operator=(const ModelVolumeTransformer&) = delete;

    // Voxelises model into the target. A model without its own geometry is logged and leaves
    // the target cleared. Core's current targets and the viewports are restored afterwards.
    void Transform(const Matrix& volume, Model* model);
    // Releases the atlas, its views, the effect, the layouts and the buffer.
    void Release();
    void DrawSlices();

    uint32_t Rows() const { return m_rows; }
    uint32_t Cols() const { return m_cols; }

private:
    void Build();

    Core* m_core;
    CoreTexture3D* m_target;
    gpu::RenderTargetView* m_targetView;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_cols = 0;
    uint32_t m_rows = 0;
    gpu::Ref<CoreTexture2D> m_atlas;
    gpu::Ref<gpu::DepthStencilView> m_atlasDepthStencil;
    gpu::Ref<gpu::ShaderResourceView> m_atlasView;
    gpu::Ref<Effect> m_effect;
    CoreEffectTechnique* m_transform = nullptr;
    CoreEffectTechnique* m_writeBack = nullptr;
    gpu::Ref<gpu::InputLayout> m_writeBackLayout;
    gpu::Ref<gpu::InputLayout> m_transformLayout;
    gpu::Ref<gpu::Buffer> m_sliceVertices;
    CoreCamera m_camera;
    CoreEffectMatrixVariable* m_worldViewProjection = nullptr;
    CoreEffectShaderResourceVariable* m_stencilBuffer = nullptr;
};
