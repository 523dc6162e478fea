#include "effects/volume/VolumeRenderer.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/DestroyingPtr.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/InputElementDesc.h"
#include "core/effect/StaticBuffer.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/TextureWithViews.h"
#include "effects/volume/TransferFunctionVolumeModel.h"
#include "platform/gpu/PassTimer.h"
#include "platform/gpu/Resources.h"
#include "platform/gpu/Views.h"
#include "scene/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
const char* const kTechniqueNames[] = {
    "RenderBox",   "RenderCast",         "RenderCastAlphaInModel", "RenderNearClip", "RenderWaterLevelSetCast",
    "BuildBricks", "RenderNoEntryNoExit"};

// Corners of the unit cube, and its twelve triangles clockwise seen from outside (faces z = 0,
// y = 1, x = 1, x = 0, y = 0, z = 1).
const float kCubeVertices[8][3] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0},
                                   {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
const uint16_t kCubeIndices[36] = {1, 0, 2, 2, 0, 3, 5, 0, 1, 4, 0, 5, 0, 4, 7, 0, 7, 3,
                                   5, 1, 2, 5, 2, 6, 6, 2, 7, 2, 3, 7, 4, 5, 7, 7, 5, 6};
// Two triangles over the whole viewport at depth 0.
const float kQuadVertices[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};

constexpr uint32_t kStride = 3 * sizeof(float);
// Bricks per axis of a volume (the effect's BricksPerAxis); the brick target holds brick
// (x, y, z) at column x + kBricksPerAxis · y, row z.
constexpr uint32_t kBricksPerAxis = 16;
// The occupied box's target: for each kind of cast (the effect's OccupiedKinds, a column each),
// the smallest and the largest occupied brick.
constexpr uint32_t kBoxKinds = 3;
constexpr uint32_t kBoxHeight = 2;
// The passes of BuildBricks: bricks from the voxels, the occupied box from the bricks, cells of
// two voxels a side from the voxels, bricks from the cells, the water's copy of the bricks with
// their reach.
constexpr uint32_t kBricksPass = 0;
constexpr uint32_t kBrickBoxPass = 1;
constexpr uint32_t kBrickCellsPass = 2;
constexpr uint32_t kBricksFromCellsPass = 3;
constexpr uint32_t kBrickReachPass = 4;
constexpr uint32_t kBuildBricksPasses = 5;
// The widest cell target (columns) and the most rows it may have.
constexpr uint64_t kMaxCellColumns = 8192;
// Pixels of margin around the box's screen rectangle.
constexpr float kRectMargin = 4.0f;
// How far, relative to the largest coordinate involved, the near plane must lie from every
// corner of the box for the near-clip pass to be left out: rounding in the shader's
// unprojection stays some ten thousand times smaller.
constexpr double kNearPlaneMargin = 1e-4;
// The water cast's largest shift of what it reads behind the surface, as a fraction of the
// frame on each axis (the effect's RefractionShift).
constexpr double kRefractionShift = 0.03;

void Set(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view)
{
    if (variable)
        variable->m_shaderResource->SetResource(view);
}

void Set(CoreEffectScalarVariable* variable, float value)
{
    if (variable)
        variable->m_scalar->SetFloat(value);
}

void Set(CoreEffectVectorVariable* variable, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (variable)
        variable->m_vector->SetFloatVector(v);
}

void Set(CoreEffectMatrixVariable* variable, const Matrix& value)
{
    if (variable)
        variable->m_matrix->SetMatrix(value.Data());
}

// The extent the volume is sampled over: a ".dat" volume is stored as a padded cube.
void VolumeExtent(const CoreTexture3D& texture, uint32_t* width, uint32_t* height, uint32_t* depth)
{
    if (texture.m_cubeSide)
    {
        *width = *height = *depth = texture.m_cubeSide;
        return;
    }
    *width = texture.m_width;
    *height = texture.m_height;
    *depth = texture.m_depth;
}

float Inverse(uint32_t size)
{
    return size ? 1.0f / static_cast<float>(size) : 1.0f;
}

// Whether each entry of a transfer-function table may give an opacity above zero; a format this
// does not read counts every entry as visible.
std::vector<bool> VisibleEntries(const std::vector<uint8_t>& texels, gpu::Format format, uint32_t entries)
{
    std::vector<bool> visible(entries, true);
    size_t stride = 0;
    if (format == gpu::Format::R8G8B8A8_UNORM || format == gpu::Format::R8G8B8A8_UNORM_SRGB)
        stride = 4;
    else if (format == gpu::Format::R16G16B16A16_FLOAT)
        stride = 8;
    else if (format == gpu::Format::R32G32B32A32_FLOAT)
        stride = 16;
    if (stride == 0 || texels.size() < stride * entries)
        return visible;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const uint8_t* entry = &texels[i * stride];
        if (stride == 4)
            visible[i] = entry[3] != 0;
        else if (stride == 8)
            visible[i] = (entry[6] | entry[7]) != 0; // any bit of the half: +0 is the only zero kept
        else
        {
            float alpha;
            std::memcpy(&alpha, entry + 12, sizeof alpha);
            visible[i] = !(alpha <= 0.0f); // a NaN counts as visible
        }
    }
    return visible;
}
} // namespace

VolumeRenderer::VolumeRenderer(Core* core) : m_core(core) {}

VolumeRenderer* VolumeRenderer::Create(Core* core)
{
    // Destroyed again if Build throws; its members release what it had made.
    DestroyingPtr<VolumeRenderer> renderer(new (std::nothrow) VolumeRenderer(core));
    if (!renderer)
        throw CoreOutOfMemExc();
    renderer->Build();
    return renderer.release();
}

VolumeRenderer::~VolumeRenderer() = default;

void VolumeRenderer::Build()
{
    SetDepthView(m_core->m_depthShaderResourceView);
    const char* const failure = "Failed compiling the VolumeRenderer Shader!";
    m_effect.Reset(Effect::Require("VolumeRenderer.fx", failure));
    CoreEffect& e = *m_effect->m_effect;
    for (int t = 0; t < TechniqueCount; ++t)
        m_techniques[t] =
            m_effect->RequireTechnique(kTechniqueNames[t], failure, t == BuildBricks ? kBuildBricksPasses : 1);
    m_txBack = e.GetVariableByName<CoreEffectShaderResourceVariable>("txBack");
    m_txFront = e.GetVariableByName<CoreEffectShaderResourceVariable>("txFront");
    m_txObject = e.GetVariableByName<CoreEffectShaderResourceVariable>("txObject");
    m_txTransfer = e.GetVariableByName<CoreEffectShaderResourceVariable>("txTransfer");
    m_txDepth = e.GetVariableByName<CoreEffectShaderResourceVariable>("txDepth");
    m_txWaterDistortion = e.GetVariableByName<CoreEffectShaderResourceVariable>("txWaterDistortion");
    m_txEnvironmentMap = e.GetVariableByName<CoreEffectShaderResourceVariable>("txEnvironmentMap");
    m_world = e.GetVariableByName<CoreEffectMatrixVariable>("World");
    m_invWorld = e.GetVariableByName<CoreEffectMatrixVariable>("InvWorld");
    m_invWidth = e.GetVariableByName<CoreEffectScalarVariable>("invWidth");
    m_invHeight = e.GetVariableByName<CoreEffectScalarVariable>("invHeight");
    m_invDepth = e.GetVariableByName<CoreEffectScalarVariable>("invDepth");
    m_alpha = e.GetVariableByName<CoreEffectScalarVariable>("Alpha");
    Set(m_alpha, 1.0f);
    m_txBricks = e.GetVariableByName<CoreEffectShaderResourceVariable>("txBricks");
    m_txAlphaCount = e.GetVariableByName<CoreEffectShaderResourceVariable>("txAlphaCount");
    m_brickCount = e.GetVariableByName<CoreEffectVectorVariable>("BrickCount");
    m_brickSize = e.GetVariableByName<CoreEffectVectorVariable>("BrickSize");
    m_txBrickBox = e.GetVariableByName<CoreEffectShaderResourceVariable>("txBrickBox");
    m_txBrickCells = e.GetVariableByName<CoreEffectShaderResourceVariable>("txBrickCells");
    m_cellCount = e.GetVariableByName<CoreEffectVectorVariable>("CellCount");
    m_rectMargin = e.GetVariableByName<CoreEffectVectorVariable>("RectMargin");
    m_screenRect = e.GetVariableByName<CoreEffectVectorVariable>("ScreenRect");
    Set(m_screenRect, -1, -1, 1, 1);

    if (m_techniques[RenderBox]->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, m_layout.Put()) != 0)
        throw CoreDirectXExc("D3D Buffer layout creation failed!");
    CreateGeometry();

    CoreTexture2D* back = m_core->GetBackBuffer();
    if (!back)
        throw CoreNotSupportedExc("VolumeRenderer currently only works with the integrated core backBuffer");
    const uint32_t width = back->m_width, height = back->m_height;
    back->Release();
    CreateTargets(width, height);
}

void VolumeRenderer::CreateGeometry()
{
    struct Contents
    {
        const void* data;
        uint32_t bytes;
        uint32_t bind;
        gpu::Ref<gpu::Buffer>* buffer;
    };
    const Contents contents[] = {
        {kCubeVertices, sizeof kCubeVertices, gpu::Bind::VertexBuffer, std::addressof(m_cubeVertices)},
        {kCubeIndices, sizeof kCubeIndices, gpu::Bind::IndexBuffer, std::addressof(m_cubeIndices)},
        {kQuadVertices, sizeof kQuadVertices, gpu::Bind::VertexBuffer, std::addressof(m_quadVertices)},
    };
    for (const Contents& c : contents)
        c.buffer->Reset(CreateStaticBuffer(m_core, c.data, c.bytes, c.bind, nullptr, "D3D Buffer creation failed!"));
}

void VolumeRenderer::CreateTargets(uint32_t width, uint32_t height)
{
    Texture2DRequest request;
    request.width = width;
    request.height = height;
    request.format = gpu::Format::R32G32B32A32_FLOAT;
    request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    CreateTexture2DWithViews(m_core, request, m_entryTexture.Put(), {m_entryView.Put(), m_entryTarget.Put()});
    CreateTexture2DWithViews(m_core, request, m_exitTexture.Put(), {m_exitView.Put(), m_exitTarget.Put()});
    CreateTexture2DWithViews(m_core, request, m_copyTexture.Put(), {m_copyView.Put()});
    m_width = width;
    m_height = height;
}

void VolumeRenderer::ReleaseTargets()
{
    m_entryTarget = nullptr;
    m_exitTarget = nullptr;
    m_entryView = nullptr;
    m_exitView = nullptr;
    m_copyView = nullptr;
    m_entryTexture = nullptr;
    m_exitTexture = nullptr;
    m_copyTexture = nullptr;
    m_width = m_height = 0;
}

void VolumeRenderer::Resize(uint32_t width, uint32_t height)
{
    ReleaseTargets();
    m_depthView = nullptr;
    CreateTargets(width, height);
}

void VolumeRenderer::SetDepthView(gpu::ShaderResourceView* view)
{
    m_depthView = gpu::Ref<gpu::ShaderResourceView>::Share(view);
}

void VolumeRenderer::Destroy()
{
    delete this;
}

Matrix VolumeRenderer::ComposeWorld(const Matrix* parent, const Model& model, const Matrix& volume)
{
    const Matrix identity = Matrix::Identity();
    Matrix a, b, world;
    MatrixMultiply(&a, parent ? parent : &identity, &model.GetLocalMatrix());
    MatrixMultiply(&b, &a, &volume);
    MatrixMultiply(&world, &b, &model.GetParentMatrix());
    return world;
}

void VolumeRenderer::SetWorld(const Matrix& world, uint32_t width, uint32_t height, uint32_t depth, float alpha)
{
    Matrix inverse;
    MatrixInverse(&inverse, &world);
    Set(m_world, world);
    Set(m_invWorld, inverse);
    Set(m_invWidth, Inverse(width));
    Set(m_invHeight, Inverse(height));
    Set(m_invDepth, Inverse(depth));
    Set(m_alpha, alpha);
}

void VolumeRenderer::SetScreenRect(const Matrix& world)
{
    const float margin[2] = {2 * kRectMargin / float(std::max(m_width, 1u)),
                             2 * kRectMargin / float(std::max(m_height, 1u))};
    Set(m_rectMargin, margin[0], margin[1], 0, 0);
    float rect[4] = {-1, -1, 1, 1};
    if (m_skipEmptySpace && ScreenRectOf(world, rect))
    {
        for (int j = 0; j < 2; ++j)
        {
            rect[j] = std::max(rect[j] - margin[j], -1.0f);
            rect[j + 2] = std::min(rect[j + 2] + margin[j], 1.0f);
        }
        if (rect[0] >= rect[2] || rect[1] >= rect[3])
            rect[0] = rect[1] = rect[2] = rect[3] = 2; // off the screen: nothing drawn
    }
    else
        rect[0] = rect[1] = -1, rect[2] = rect[3] = 1;
    std::copy(rect, rect + 4, m_castRect);
    Set(m_screenRect, rect[0], rect[1], rect[2], rect[3]);
    m_nearClip = !m_skipEmptySpace || !NearPlaneMisses(world);
}

bool VolumeRenderer::NearPlaneMisses(const Matrix& world) const
{
    // The near plane is where clip-space z is 0: in world coordinates p · n + d = 0, n and d
    // the third column of view · projection.
    Matrix viewProjection, inverseView;
    MatrixMultiply(&viewProjection, &Effect::CurrentView, &Effect::CurrentProjection);
    MatrixInverse(&inverseView, &Effect::CurrentView);
    const double n[3] = {viewProjection(0, 2), viewProjection(1, 2), viewProjection(2, 2)};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0))
        return false;
    double scale = 1;
    for (int j = 0; j < 3; ++j)
        scale = std::max(scale, std::fabs(double(inverseView(3, j))));
    double nearest = 1e300, farthest = -1e300;
    for (int c = 0; c < 8; ++c)
    {
        const double corner[3] = {double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)};
        double p[3];
        for (int j = 0; j < 3; ++j)
        {
            p[j] = world(3, j);
            for (int k = 0; k < 3; ++k)
                p[j] += corner[k] * world(k, j);
            scale = std::max(scale, std::fabs(p[j]));
        }
        const double distance = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] + viewProjection(3, 2)) / length;
        nearest = std::min(nearest, distance);
        farthest = std::max(farthest, distance);
    }
    const double margin = kNearPlaneMargin * scale;
    return nearest >= margin || farthest <= -margin;
}

// The box's eight corners on the screen; false when a corner lies at or behind the eye.
bool VolumeRenderer::ScreenRectOf(const Matrix& world, float rect[4]) const
{
    Matrix viewProjection, toClip;
    MatrixMultiply(&viewProjection, &Effect::CurrentView, &Effect::CurrentProjection);
    MatrixMultiply(&toClip, &world, &viewProjection);
    rect[0] = rect[1] = 1;
    rect[2] = rect[3] = -1;
    for (int c = 0; c < 8; ++c)
    {
        const float p[4] = {float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1), 1};
        float clip[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                clip[j] += p[k] * toClip(k, j);
        if (!(clip[3] > 1e-4f))
            return false;
        for (int j = 0; j < 2; ++j)
        {
            rect[j] = std::min(rect[j], clip[j] / clip[3]);
            rect[j + 2] = std::max(rect[j + 2], clip[j] / clip[3]);
        }
    }
    return true;
}

gpu::ShaderResourceView* VolumeRenderer::AlphaCounts(gpu::ShaderResourceView* transfer, uint64_t* version)
{
    gpu::Resource* table = transfer->GetResource();
    AlphaCountTable& counts = m_alphaCounts[transfer->Id()];
    *version = table->ContentVersion();
    if (counts.view && counts.version == *version)
        return counts.view;
    // The old table's view before its texture.
    counts.view = nullptr;
    counts.texture = nullptr;
    std::vector<uint8_t> texels;
    const uint32_t entries = table->Width();
    if (m_core->m_device->ReadSubresource(table, 0, &texels) != 0)
        texels.clear();
    const std::vector<bool> visible = VisibleEntries(texels, table->StorageFormat(), entries);
    std::vector<float> running(entries);
    float count = 0;
    for (uint32_t i = 0; i < entries; ++i)
        running[i] = count += visible[i] ? 1.0f : 0.0f;
    const void* slices[1] = {running.data()};
    Texture2DRequest request;
    request.width = entries;
    request.height = 1;
    request.format = gpu::Format::R32_FLOAT;
    request.slices = slices;
    CreateTexture2DWithViews(m_core, request, counts.texture.Put(), {counts.view.Put()});
    counts.version = *version;
    return counts.view;
}

void VolumeRenderer::PrepareBricks(gpu::ShaderResourceView* volume, gpu::ShaderResourceView* transfer, bool reaching)
{
    Set(m_brickCount, 0, 0, 0, 0);
    gpu::Resource* texture = volume ? volume->GetResource() : nullptr;
    if (!m_skipEmptySpace || !texture || texture->Dimension() != gpu::ResourceDimension::Texture3D)
        return;
    const uint32_t extent[3] = {texture->Width(), texture->Height(), texture->Slices()};
    float size[3], count[3];
    // Bricks of an even side are built from cells of two voxels a side (the effect's
    // txBrickCells), cell c spanning voxels 2c - 1 and 2c: extent / 2 + 1 of them per axis.
    uint32_t cells[3];
    bool paired = m_brickCells;
    for (int a = 0; a < 3; ++a)
    {
        const uint32_t side = (extent[a] + kBricksPerAxis - 1) / kBricksPerAxis;
        size[a] = float(side);
        count[a] = float((extent[a] + side - 1) / side);
        cells[a] = extent[a] / 2 + 1;
        paired = paired && side % 2 == 0;
    }
    paired = paired && uint64_t(cells[0]) * cells[1] <= kMaxCellColumns && cells[2] <= kMaxCellColumns;
    Set(m_brickSize, size[0], size[1], size[2], 0);

    uint64_t transferVersion = 0;
    gpu::ShaderResourceView* counts = transfer ? AlphaCounts(transfer, &transferVersion) : nullptr;
    BrickGrid& grid = m_brickGrids[volume->Id()];
    if (!grid.bricks.texture)
    {
        MakeBrickTarget(kBricksPerAxis * kBricksPerAxis, kBricksPerAxis, &grid.bricks);
        MakeBrickTarget(kBoxKinds, kBoxHeight, &grid.box);
    }
    if (paired && !grid.cells.texture)
        MakeBrickTarget(cells[0] * cells[1], cells[2], &grid.cells);
    if (reaching && !grid.reach.texture)
        MakeBrickTarget(kBricksPerAxis * kBricksPerAxis, kBricksPerAxis, &grid.reach);
    const uint64_t transferId = transfer ? transfer->Id() : 0;
    if (grid.volumeVersion != texture->ContentVersion() || grid.transferId != transferId ||
        grid.transferVersion != transferVersion || grid.reaching != reaching)
    {
        const gpu::PassTimer::Scope timing("volume bricks");
        gpu::Device* device = m_core->m_device;
        m_core->SaveViewports();
        Set(m_brickCount, count[0], count[1], count[2], 0);
        Set(m_screenRect, -1, -1, 1, 1);
        Set(m_txObject, volume);
        Set(m_txAlphaCount, counts);
        device->IASetInputLayout(m_layout);
        const uint32_t offset = 0;
        device->IASetVertexBuffers(0, 1, &m_quadVertices, &kStride, &offset);
        device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
        if (paired)
        {
            Set(m_cellCount, float(cells[0]), float(cells[1]), float(cells[2]), 0);
            DrawBrickPass(grid.cells, kBrickCellsPass);
            Set(m_txBrickCells, grid.cells.view);
        }
        DrawBrickPass(grid.bricks, paired ? kBricksFromCellsPass : kBricksPass);
        Set(m_txBrickCells, nullptr);
        Set(m_txBricks, grid.bricks.view);
        if (reaching)
            DrawBrickPass(grid.reach, kBrickReachPass);
        DrawBrickPass(grid.box, kBrickBoxPass);
        Set(m_txBricks, nullptr);
        Set(m_txAlphaCount, nullptr);
        m_core->RestoreViewports();
        grid.volumeVersion = texture->ContentVersion();
        grid.transferId = transferId;
        grid.transferVersion = transferVersion;
        grid.reaching = reaching;
        ++m_brickBuilds;
    }
    Set(m_txBricks, reaching ? grid.reach.view : grid.bricks.view);
    Set(m_txBrickBox, grid.box.view);
    Set(m_brickCount, count[0], count[1], count[2], 1);
}

void VolumeRenderer::MakeBrickTarget(uint32_t width, uint32_t height, BrickTarget* target)
{
    Texture2DRequest request;
    request.width = width;
    request.height = height;
    request.format = gpu::Format::R32G32B32A32_FLOAT;
    request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    CreateTexture2DWithViews(m_core, request, target->texture.Put(), {target->view.Put(), target->target.Put()});
    target->width = width;
    target->height = height;
}

// One pass of BuildBricks over the whole of target, with the quad's buffers already bound.
void VolumeRenderer::DrawBrickPass(const BrickTarget& target, uint32_t pass)
{
    gpu::Device* device = m_core->m_device;
    const gpu::Viewport all{0, 0, float(target.width), float(target.height), 0, 1};
    device->RSSetViewports(1, &all);
    device->OMSetRenderTargets(1, &target.target, nullptr);
    m_techniques[BuildBricks]->m_passes[pass]->m_pass->Apply(0);
    device->Draw(6, 0);
}

void VolumeRenderer::SetBrickCells(bool on)
{
    m_brickCells = on;
    for (auto& entry : m_brickGrids)
        entry.second.volumeVersion = ~0ull;
}

gpu::ShaderResourceView* VolumeRenderer::BricksOf(gpu::ShaderResourceView* volume) const
{
    const auto grid = volume ? m_brickGrids.find(volume->Id()) : m_brickGrids.end();
    if (grid == m_brickGrids.end())
        return nullptr;
    return grid->second.reaching ? grid->second.reach.view : grid->second.bricks.view;
}

void VolumeRenderer::RenderEntryExit()
{
    // The casts read the targets only within the box's screen rectangle, so one quad over it
    // readies both there (the near-clip entries, no exit) instead of clearing them whole. Where
    // the near plane misses the box, every near-clip entry would be none.
    gpu::Device* device = m_core->m_device;
    device->IASetInputLayout(m_layout);
    const uint32_t offset = 0;
    device->IASetVertexBuffers(0, 1, &m_quadVertices, &kStride, &offset);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    m_techniques[m_nearClip ? RenderNearClip : RenderNoEntryNoExit]->m_passes[0]->m_pass->Apply(0);
    gpu::RenderTargetView* const both[2] = {m_entryTarget, m_exitTarget};
    device->OMSetRenderTargets(2, both, nullptr);
    device->Draw(6, 0);

    // Then the box's faces into both, in one draw: no change of targets between the passes.
    device->IASetIndexBuffer(m_cubeIndices, gpu::Format::R16_UINT, 0);
    device->IASetVertexBuffers(0, 1, &m_cubeVertices, &kStride, &offset);
    m_techniques[RenderBox]->m_passes[0]->m_pass->Apply(0);
    device->DrawIndexed(36, 0, 0);

    device->OMSetRenderTargets(1, &m_core->m_currentRenderTargetView, nullptr);
}

void VolumeRenderer::DrawCast(Technique technique)
{
    Set(m_txFront, m_entryView);
    Set(m_txBack, m_exitView);
    Set(m_txDepth, m_depthView);
    const uint32_t offset = 0;
    m_core->m_device->IASetVertexBuffers(0, 1, &m_quadVertices, &kStride, &offset);
    m_techniques[technique]->m_passes[0]->m_pass->Apply(0);
    m_core->m_device->Draw(6, 0);
    ++m_casts;
}

void VolumeRenderer::UnbindAndRestore(Technique technique)
{
    Set(m_txObject, nullptr);
    Set(m_txFront, nullptr);
    Set(m_txBack, nullptr);
    Set(m_txTransfer, nullptr);
    Set(m_txDepth, nullptr);
    Set(m_txWaterDistortion, nullptr);
    Set(m_txEnvironmentMap, nullptr);
    Set(m_txBricks, nullptr);
    Set(m_txBrickBox, nullptr);
    m_techniques[technique]->m_passes[0]->m_pass->Apply(0);
    m_core->ApplyRenderTargets();
}

void VolumeRenderer::RenderVolume(TransferFunctionVolumeModel* model, const Matrix* parent, bool alphaInModel,
                                  float alpha)
{
    if (!model || !model->GetVolumeTexture())
        return;
    uint32_t width, height, depth;
    VolumeExtent(*model->GetVolumeTexture(), &width, &height, &depth);
    const Matrix world = ComposeWorld(parent, *model, model->GetVolumeMatrix());
    SetWorld(world, width, height, depth, alpha);
    PrepareBricks(model->GetVolumeView(), alphaInModel ? nullptr : model->GetTransferView(), false);
    SetScreenRect(world);
    RenderEntryExit();
    Set(m_txObject, model->GetVolumeView());
    Set(m_txTransfer, model->GetTransferView());
    DrawCast(alphaInModel ? RenderCastAlphaInModel : RenderCast);
    UnbindAndRestore(RenderCast);
}

bool VolumeRenderer::CopyFrameBehind()
{
    gpu::RenderTargetView* current = m_core->m_currentRenderTargetView;
    gpu::Resource* frame = current ? current->GetResource() : nullptr;
    gpu::Resource* copy = m_copyTexture ? m_copyTexture->m_texture.Get() : nullptr;
    if (!frame || !copy || frame->Width() != copy->Width() || frame->Height() != copy->Height() ||
        frame->StorageFormat() != copy->StorageFormat() || frame->Slices() != copy->Slices() ||
        frame->MipLevels() != copy->MipLevels())
    {
        // Once per run of refused copies, not once per frame.
        if (!m_copyRefused)
            CoreLog::Info("The frame behind the water differs from the copy target in size or format, nothing copied");
        m_copyRefused = true;
        return false;
    }
    m_copyRefused = false;
    gpu::Box box;
    if (!CopiedBox(copy->Width(), copy->Height(), &box))
        m_core->m_device->CopyResource(copy, frame);
    else if (box.left < box.right && box.top < box.bottom)
        m_core->m_device->CopySubresourceRegion(copy, 0, box.left, box.top, 0, frame, 0, &box);
    return true;
}

bool VolumeRenderer::CopiedBox(uint32_t width, uint32_t height, gpu::Box* box) const
{
    uint32_t count = 0;
    m_core->m_device->RSGetViewports(&count, nullptr);
    if (count == 0)
        return false;
    gpu::Viewport viewport;
    count = 1;
    m_core->m_device->RSGetViewports(&count, &viewport);
    if (m_castRect[0] > 1) // the quad lies off the screen: the cast reads nothing
    {
        *box = gpu::Box{};
        return true;
    }
    // The quad's pixels (rows count down from the top, as y in normalised device coordinates
    // counts up), a pixel more on each side for the rounding of its edges, then the largest
    // shift of the refraction and a texel for the filter.
    const double pad[2] = {std::ceil(kRefractionShift * double(width)) + 2,
                           std::ceil(kRefractionShift * double(height)) + 2};
    const double low[2] = {viewport.topLeftX + (m_castRect[0] + 1) * 0.5 * viewport.width,
                           viewport.topLeftY + (1 - m_castRect[3]) * 0.5 * viewport.height};
    const double high[2] = {viewport.topLeftX + (m_castRect[2] + 1) * 0.5 * viewport.width,
                            viewport.topLeftY + (1 - m_castRect[1]) * 0.5 * viewport.height};
    const double size[2] = {double(width), double(height)};
    uint32_t first[2], last[2];
    for (int a = 0; a < 2; ++a)
    {
        if (!std::isfinite(low[a]) || !std::isfinite(high[a]))
            return false;
        first[a] = uint32_t(std::clamp(std::floor(low[a]) - 1 - pad[a], 0.0, size[a]));
        last[a] = uint32_t(std::clamp(std::ceil(high[a]) + 1 + pad[a], 0.0, size[a]));
    }
    box->left = first[0];
    box->top = first[1];
    box->right = last[0];
    box->bottom = last[1];
    box->front = 0;
    box->back = 1;
    return true;
}

void VolumeRenderer::RenderWaterLevelSet(const WaterLevelSet& water, const Matrix* parent)
{
    if (!water.model)
        return;
    const Matrix world = ComposeWorld(parent, *water.model, water.volumeMatrix);
    SetWorld(world, water.width, water.height, water.depth, 1.0f);
    PrepareBricks(water.levelSet, nullptr, true);
    SetScreenRect(world);
    RenderEntryExit();
    CopyFrameBehind();
    Set(m_txObject, water.levelSet);
    Set(m_txWaterDistortion, m_copyView);
    Set(m_txEnvironmentMap, water.environment);
    DrawCast(RenderWaterLevelSetCast);
    UnbindAndRestore(RenderWaterLevelSetCast);
}
