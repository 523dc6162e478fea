/*
 * Turns a triangle mesh into a filled voxel volume in two GPU passes. Build reads the target's
 * size, lays its depth slices out as tiles of one depth-stencil atlas, and loads the effect, input
 * layouts and a quad buffer holding one quad per slice. Transform draws the mesh once per slice
 * into that slice's tile, with a projection whose near plane moves through the volume. It then
 * draws every quad into the target, reading the atlas stencil. The static helpers hold the layout
 * and matrix arithmetic so that both passes use the same tile positions.
 */
#include "effects/volume/ModelVolumeTransformer.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/StaticBuffer.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/TextureWithViews.h"
#include "platform/gpu/Views.h"
#include "scene/StaticModel.h"

#include <cmath>

namespace
{
// The largest 2D texture a Direct3D 10 device takes, and so the largest atlas.
constexpr uint32_t kMaxAtlasSide = 8192;
// Far enough that every surface beyond a slice's near plane is drawn and counted.
constexpr float kFarPlane = 100000.0f;
// Two float3 fields, 24 bytes per vertex.
constexpr uint32_t kSliceStride = sizeof(ModelVolumeTransformer::SliceVertex);
} // namespace

void ModelVolumeTransformer::AtlasLayout(uint32_t depth, uint32_t* rows, uint32_t* cols)
{
    *rows = static_cast<uint32_t>(std::sqrt(static_cast<float>(depth)));
    // A depth of 0 yields 0 × 0 here and returns before dividing by rows.
    if (*rows == 0)
    {
        *cols = 0;
        return;
    }
    // The extra columns hold the slices beyond rows², so rows × cols ≥ depth; for depth 10, rows =
    // 3, rest = 1/3, cols = 4, giving 12 tiles for 10 slices.
    const float rest = static_cast<float>(depth - *rows * *rows) / static_cast<float>(*rows);
    *cols = *rows + static_cast<uint32_t>(std::ceil(rest));
}

ModelVolumeTransformer::Tile ModelVolumeTransformer::TileOf(uint32_t slice, uint32_t width, uint32_t height,
                                                            uint32_t cols)
{
    // Slices fill the atlas row by row; with cols 4, width 32 and height 16, slice 5 sits at (32,
    // 16).
    return {width * (slice % cols), height * (slice / cols)};
}

std::vector<ModelVolumeTransformer::SliceVertex> ModelVolumeTransformer::SliceVertices(uint32_t width, uint32_t height,
                                                                                       uint32_t depth, uint32_t cols)
{
    std::vector<SliceVertex> vertices;
    vertices.reserve(size_t(depth) * 6);
    for (uint32_t i = 0; i < depth; ++i)
    {
        const Tile t = TileOf(i, width, height, cols);
        // Atlas texel coordinates of the tile's corners, which the write-back draw reads as
        // texcoords.
        const float x0 = float(t.x0), y0 = float(t.y0), x1 = float(t.x0 + width), y1 = float(t.y0 + height);
        const float s = float(i);
        // A full-viewport quad at clip z 0.5: the clip-space top-left corner (−1, 1) takes the
        // tile's top-left texel, so the tile maps onto the target slice without flipping. The
        // slice number rides along as the third texcoord.
        const SliceVertex corners[4] = {{{-1, 1, 0.5f}, {x0, y0, s}},
                                        {{-1, -1, 0.5f}, {x0, y1, s}},
                                        {{1, -1, 0.5f}, {x1, y1, s}},
                                        {{1, 1, 0.5f}, {x1, y0, s}}};
        // Two triangles, 0-1-2 and 0-2-3, cover the quad.
        for (int corner : {0, 1, 2, 0, 2, 3})
            vertices.push_back(corners[corner]);
    }
    return vertices;
}

Matrix ModelVolumeTransformer::ObjectToSlices(const Model& model, const Matrix& volume)
{
    Matrix inverse, placed, result;
    MatrixInverse(&inverse, &volume);
    // Local · parent places the mesh; the inverse of the volume matrix then carries it into the
    // unit cube. If the volume scales by 10, a point at world x 5 lands at x 0.5.
    MatrixMultiply(&placed, &model.GetLocalMatrix(), &model.GetParentMatrix());
    MatrixMultiply(&result, &placed, &inverse);
    return result;
}

Matrix ModelVolumeTransformer::SliceProjection(uint32_t slice, uint32_t depth)
{
    // Top 0, bottom 1: volume y = 0 lands in the tile's first row, as texture row 0 of the target
    // is sampled at y = 0. The near plane lies at the slice's centre.
    Matrix projection;
    // The near plane is at the slice's centre; with D = 4, slice 1 has its near plane at 0.375.
    const float zNear = (static_cast<float>(slice) + 0.5f) / static_cast<float>(depth);
    MatrixOrthoOffCenter(&projection, 0.0f, 1.0f, 1.0f, 0.0f, zNear, kFarPlane);
    return projection;
}

ModelVolumeTransformer::ModelVolumeTransformer(Core* core, CoreTexture3D* target, gpu::RenderTargetView* targetView)
    : m_core(core), m_target(target), m_targetView(targetView)
{
    // Building in the constructor means a constructed transformer always holds its atlas, effect,
    // layouts and buffer, until Release.
    Build(); // a throw leaves the members made so far to release themselves
}

ModelVolumeTransformer::~ModelVolumeTransformer() = default;

void ModelVolumeTransformer::Build()
{
    if (!m_target || !m_targetView)
        throw CoreDirectXExc("The voxeliser needs a 3D target and its render-target view!");
    m_width = m_target->m_width;
    m_height = m_target->m_height;
    m_depth = m_target->m_depth;
    if (m_width == 0 || m_height == 0 || m_depth == 0)
        throw CoreDirectXExc("The voxeliser's target has no voxels!");
    AtlasLayout(m_depth, &m_rows, &m_cols);
    // The products are taken in 64 bits so a large size cannot wrap. A 512³ target gives rows 22
    // and cols 24, and 24 × 512 = 12288 exceeds the limit, so it throws; 256³ gives 16 × 16 tiles
    // and fits at 4096.
    if (uint64_t(m_cols) * m_width > kMaxAtlasSide || uint64_t(m_rows) * m_height > kMaxAtlasSide)
        throw CoreDirectXExc("The voxeliser's stencil atlas would exceed the largest 2D texture!");

    Texture2DRequest atlas;
    atlas.width = m_cols * m_width;
    atlas.height = m_rows * m_height;
    // Typeless storage allows both the D24S8 depth-stencil view used for counting and the X24_G8
    // shader view that exposes the stencil byte to the write-back pass.
    atlas.format = gpu::Format::R24G8_TYPELESS;
    atlas.bindFlags = gpu::Bind::DepthStencil | gpu::Bind::ShaderResource;
    atlas.shaderResourceFormat = gpu::Format::X24_TYPELESS_G8_UINT;
    atlas.depthStencilFormat = gpu::Format::D24_UNORM_S8_UINT;
    CreateTexture2DWithViews(m_core, atlas, m_atlas.Put(), {m_atlasView.Put(), nullptr, m_atlasDepthStencil.Put()});

    m_effect.Reset(Effect::Require("ModelVolumeTransformer.fx", "Failed compiling the ModelVolumeTransformer Shader!"));
    CoreEffect& e = *m_effect->m_effect;
    m_transform = e.GetTechniqueByName("Transform");
    m_writeBack = e.GetTechniqueByName("WriteBack");
    m_worldViewProjection = e.GetVariableByName<CoreEffectMatrixVariable>("WorldViewProjection");
    m_stencilBuffer = e.GetVariableByName<CoreEffectShaderResourceVariable>("StencilBufferFlat3DTex");
    // Pass 0 of each technique is used below, so a technique without passes is refused here rather
    // than indexed later.
    if (!m_transform || !m_writeBack || m_transform->m_passCount == 0 || m_writeBack->m_passCount == 0 ||
        !m_worldViewProjection || !m_stencilBuffer)
        throw CoreDirectXExc("ModelVolumeTransformer.fx lacks a technique or variable the voxeliser needs!");

    gpu::InputElementDesc elements[2];
    elements[0].semanticName = "Position";
    elements[0].format = gpu::Format::R32G32B32_FLOAT;
    elements[0].alignedByteOffset = 0;
    elements[1].semanticName = "Texcoord";
    elements[1].format = gpu::Format::R32G32B32_FLOAT;
    elements[1].alignedByteOffset = 12;
    // The write-back layout takes position and texcoord; the transform pass takes only the first
    // element, position.
    if (m_writeBack->m_passes[0]->CreateInputLayout(elements, 2, m_writeBackLayout.Put()) != 0 ||
        m_transform->m_passes[0]->CreateInputLayout(elements, 1, m_transformLayout.Put()) != 0)
        throw CoreDirectXExc("D3D Buffer layout creation failed!");

    // Holds D × 6 vertices; DrawSlices relies on this count.
    const std::vector<SliceVertex> vertices = SliceVertices(m_width, m_height, m_depth, m_cols);
    m_sliceVertices.Reset(CreateStaticBuffer(m_core, vertices.data(),
                                             static_cast<uint32_t>(vertices.size() * sizeof(SliceVertex)),
                                             gpu::Bind::VertexBuffer, nullptr, "D3D Buffer creation failed!"));
}

void ModelVolumeTransformer::Release()
{
    m_atlas = nullptr;
    m_atlasDepthStencil = nullptr;
    m_atlasView = nullptr;
    m_effect = nullptr;
    // The technique and variable pointers are plain pointers into the effect, so they are nulled
    // with it; a later Transform then returns at once because m_effect is empty.
    m_transform = m_writeBack = nullptr;
    m_worldViewProjection = nullptr;
    m_stencilBuffer = nullptr;
    m_writeBackLayout = nullptr;
    m_transformLayout = nullptr;
    m_sliceVertices = nullptr;
}

void ModelVolumeTransformer::DrawSlices()
{
    gpu::Device* device = m_core->m_device;
    device->IASetInputLayout(m_writeBackLayout);
    const uint32_t offset = 0;
    device->IASetVertexBuffers(0, 1, &m_sliceVertices, &kSliceStride, &offset);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    // Draws every slice's quad in one call, six vertices per slice.
    device->Draw(m_depth * 6, 0);
}

void ModelVolumeTransformer::Transform(const Matrix& volume, Model* model)
{
    if (!m_effect)
        return;
    gpu::Device* device = m_core->m_device;
    StaticModel* mesh = dynamic_cast<StaticModel*>(model);
    if (!mesh)
    {
        // Clearing the target makes the result an empty volume rather than whatever an earlier
        // call left.
        CoreLog::Info("The voxeliser needs a model with its own geometry; the volume is left empty");
        const float zero[4] = {0, 0, 0, 0};
        device->ClearRenderTargetView(m_targetView, zero);
        return;
    }
    m_core->SaveViewports();
    // The stencil is reset to 0 on each call, so counts from an earlier model do not add into this
    // one.
    device->ClearDepthStencilView(m_atlasDepthStencil, gpu::ClearFlag::Depth | gpu::ClearFlag::Stencil, 0.0f, 0);
    // No colour target is bound: this pass writes only depth and stencil into the atlas.
    device->OMSetRenderTargets(0, nullptr, m_atlasDepthStencil);

    const Matrix toVolume = ObjectToSlices(*model, volume);
    for (uint32_t i = 0; i < m_depth; ++i)
    {
        const Tile t = TileOf(i, m_width, m_height, m_cols);
        const gpu::Viewport viewport{float(t.x0), float(t.y0), float(m_width), float(m_height), 0.0f, 1.0f};
        // The viewport alone maps into the tile, and the scissor also stops fragments from
        // spilling into neighbouring tiles.
        const gpu::Rect scissor{int32_t(t.x0), int32_t(t.y0), int32_t(t.x0 + m_width), int32_t(t.y0 + m_height)};
        device->RSSetViewports(1, &viewport);
        device->RSSetScissorRects(1, &scissor);
        m_camera.Projection = SliceProjection(i, m_depth);
        Matrix view, worldViewProjection;
        // Object → unit cube → camera view → slice projection, composed afresh for each slice
        // because the projection changes with the slice.
        MatrixMultiply(&view, &toVolume, &m_camera.View);
        MatrixMultiply(&worldViewProjection, &view, &m_camera.Projection);
        m_worldViewProjection->m_matrix->SetMatrix(worldViewProjection.Data());
        device->IASetInputLayout(m_transformLayout);
        // Effect variables reach the device only when a pass is applied, so Apply follows
        // SetMatrix on every slice.
        m_transform->m_passes[0]->m_pass->Apply(0);
        mesh->DrawGeometry();
    }

    device->OMSetRenderTargets(1, &m_targetView, nullptr);
    // The atlas that was just the depth-stencil target is now read as a shader resource; it was
    // unbound as a target by the call above.
    m_stencilBuffer->m_shaderResource->SetResource(m_atlasView);
    m_writeBack->m_passes[0]->m_pass->Apply(0);
    // The target viewport is one slice in size; each quad fills it, and the slice texcoord tells
    // the shader which slice it belongs to.
    const gpu::Viewport whole{0.0f, 0.0f, float(m_width), float(m_height), 0.0f, 1.0f};
    const gpu::Rect all{0, 0, int32_t(m_width), int32_t(m_height)};
    device->RSSetViewports(1, &whole);
    device->RSSetScissorRects(1, &all);
    DrawSlices();
    // Unbinding the atlas and applying again leaves it no longer bound as shader input, so it can
    // be a depth-stencil target on the next call.
    m_stencilBuffer->m_shaderResource->SetResource(nullptr);
    m_writeBack->m_passes[0]->m_pass->Apply(0);

    // Rebinds Core's own targets, which the two OMSetRenderTargets calls above replaced.
    m_core->ApplyRenderTargets();
    m_core->RestoreViewports();
}
