#include "effects/volume/VolumeRenderer.h"

#include "core/Core.h"
#include "core/CoreEffect.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/CoreMath.h"
#include "core/CoreTexture2D.h"
#include "core/CoreTexture3D.h"
#include "core/Effect.h"
#include "core/InputElementDesc.h"
#include "core/TextureWithViews.h"
#include "core/StaticBuffer.h"
#include "effects/volume/TransferFunctionVolumeModel.h"
#include "platform/gpu/Resources.h"
#include "platform/gpu/Views.h"
#include "scene/Model.h"

#include <new>

namespace
{
const char* const kTechniqueNames[] = {"RenderBox", "RenderCast", "RenderCastAlphaInModel", "RenderNearClip",
                                       "RenderWaterLevelSetCast"};

// Corners of the unit cube, and its twelve triangles clockwise seen from outside (faces z = 0,
// y = 1, x = 1, x = 0, y = 0, z = 1).
const float kCubeVertices[8][3] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0},
                                   {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
const uint16_t kCubeIndices[36] = {1, 0, 2, 2, 0, 3, 5, 0, 1, 4, 0, 5, 0, 4, 7, 0, 7, 3,
                                   5, 1, 2, 5, 2, 6, 6, 2, 7, 2, 3, 7, 4, 5, 7, 7, 5, 6};
// Two triangles over the whole viewport at depth 0.
const float kQuadVertices[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};

constexpr uint32_t kStride = 3 * sizeof(float);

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
} // namespace

VolumeRenderer::VolumeRenderer(Core* core) : m_core(core)
{
}

VolumeRenderer* VolumeRenderer::Create(Core* core)
{
    VolumeRenderer* renderer = new (std::nothrow) VolumeRenderer(core);
    if (!renderer)
        throw CoreOutOfMemExc();
    try
    {
        renderer->Build();
    }
    catch (const CoreExc&)
    {
        renderer->Destroy();
        throw;
    }
    return renderer;
}

void VolumeRenderer::Build()
{
    SetDepthView(m_core->m_depthShaderResourceView);
    m_effect = Effect::Get("VolumeRenderer.fx");
    if (!m_effect)
        throw CoreDirectXExc("Failed compiling the VolumeRenderer Shader!");
    CoreEffect& e = *m_effect->m_effect;
    for (int t = 0; t < TechniqueCount; ++t)
    {
        m_techniques[t] = e.GetTechniqueByName(kTechniqueNames[t]);
        if (!m_techniques[t] || m_techniques[t]->m_passCount == 0 || (t == RenderBox && m_techniques[t]->m_passCount < 2))
            throw CoreDirectXExc("Failed compiling the VolumeRenderer Shader!");
    }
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

    if (m_techniques[RenderBox]->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, &m_layout) != 0)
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
        gpu::Buffer** buffer;
    };
    const Contents contents[] = {
        {kCubeVertices, sizeof kCubeVertices, gpu::Bind::VertexBuffer, &m_cubeVertices},
        {kCubeIndices, sizeof kCubeIndices, gpu::Bind::IndexBuffer, &m_cubeIndices},
        {kQuadVertices, sizeof kQuadVertices, gpu::Bind::VertexBuffer, &m_quadVertices},
    };
    for (const Contents& c : contents)
        *c.buffer = CreateStaticBuffer(m_core, c.data, c.bytes, c.bind, nullptr, "D3D Buffer creation failed!");
}

void VolumeRenderer::CreateTargets(uint32_t width, uint32_t height)
{
    Texture2DRequest request;
    request.width = width;
    request.height = height;
    request.format = gpu::Format::R32G32B32A32_FLOAT;
    request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    CreateTexture2DWithViews(m_core, request, &m_entryTexture, {&m_entryView, &m_entryTarget});
    CreateTexture2DWithViews(m_core, request, &m_exitTexture, {&m_exitView, &m_exitTarget});
    CreateTexture2DWithViews(m_core, request, &m_copyTexture, {&m_copyView});
    m_width = width;
    m_height = height;
}

void VolumeRenderer::ReleaseTargets()
{
    gpu::SafeRelease(m_entryTarget);
    gpu::SafeRelease(m_exitTarget);
    gpu::SafeRelease(m_entryView);
    gpu::SafeRelease(m_exitView);
    gpu::SafeRelease(m_copyView);
    ReleaseTexture(m_entryTexture);
    ReleaseTexture(m_exitTexture);
    ReleaseTexture(m_copyTexture);
    m_width = m_height = 0;
}

void VolumeRenderer::Resize(uint32_t width, uint32_t height)
{
    ReleaseTargets();
    gpu::SafeRelease(m_depthView);
    CreateTargets(width, height);
}

void VolumeRenderer::SetDepthView(gpu::ShaderResourceView* view)
{
    if (view)
        view->AddRef();
    gpu::SafeRelease(m_depthView);
    m_depthView = view;
}

void VolumeRenderer::Destroy()
{
    if (m_effect)
        Effect::Release(m_effect);
    m_effect = nullptr;
    gpu::SafeRelease(m_layout);
    gpu::SafeRelease(m_cubeVertices);
    gpu::SafeRelease(m_quadVertices);
    gpu::SafeRelease(m_cubeIndices);
    ReleaseTargets();
    gpu::SafeRelease(m_depthView);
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

void VolumeRenderer::RenderEntryExit()
{
    gpu::Device* device = m_core->m_device;
    const float zero[4] = {0, 0, 0, 0};
    device->ClearRenderTargetView(m_entryTarget, zero);
    device->IASetInputLayout(m_layout);
    const uint32_t offset = 0;
    device->IASetVertexBuffers(0, 1, &m_quadVertices, &kStride, &offset);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    m_techniques[RenderNearClip]->m_passes[0]->m_pass->Apply(0);
    device->OMSetRenderTargets(1, &m_entryTarget, nullptr);
    device->Draw(6, 0);

    device->IASetIndexBuffer(m_cubeIndices, gpu::Format::R16_UINT, 0);
    device->IASetVertexBuffers(0, 1, &m_cubeVertices, &kStride, &offset);
    m_techniques[RenderBox]->m_passes[0]->m_pass->Apply(0);
    device->DrawIndexed(36, 0, 0);

    m_techniques[RenderBox]->m_passes[1]->m_pass->Apply(0);
    device->OMSetRenderTargets(1, &m_exitTarget, nullptr);
    device->ClearRenderTargetView(m_exitTarget, zero);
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
    SetWorld(ComposeWorld(parent, *model, model->GetVolumeMatrix()), width, height, depth, alpha);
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
    gpu::Resource* copy = m_copyTexture ? m_copyTexture->m_texture : nullptr;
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
    m_core->m_device->CopyResource(copy, frame);
    return true;
}

void VolumeRenderer::RenderWaterLevelSet(const WaterLevelSet& water, const Matrix* parent)
{
    if (!water.model)
        return;
    SetWorld(ComposeWorld(parent, *water.model, water.volumeMatrix), water.width, water.height, water.depth, 1.0f);
    RenderEntryExit();
    CopyFrameBehind();
    Set(m_txObject, water.levelSet);
    Set(m_txWaterDistortion, m_copyView);
    Set(m_txEnvironmentMap, water.environment);
    DrawCast(RenderWaterLevelSetCast);
    UnbindAndRestore(RenderWaterLevelSetCast);
}
