#include "demo/Main.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/audio/CoreAudio.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "demo/ScriptEntryActivatableModelRender.h"
#include "effects/volume/VolumeRenderer.h"
#include "fullscreen/HDRRenderer.h"
#include "fullscreen/PostProcess.h"
#include "platform/gpu/PassTimer.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"

#include <cmath>
#include <functional>

namespace
{
const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};
constexpr double kPi = 3.141592653589793;

Matrix Translation(float x, float y, float z)
{
    Matrix t = Matrix::Identity();
    t(3, 0) = x;
    t(3, 1) = y;
    t(3, 2) = z;
    return t;
}
} // namespace

bool Main::Frame(float dt, float totalTime, bool windowActive)
{
    // The tone map writes every pixel of a back buffer of the HDR targets' size, and the scene
    // clears the depth it draws with: the background and a depth clear here would be overwritten
    // unseen. They are only needed when there is no tone map to cover the back buffer.
    if (m_core && !ToneMapCoversBackBuffer())
    {
        m_core->m_device->ClearRenderTargetView(m_core->m_currentRenderTargetView, kBackground);
        m_core->m_device->ClearDepthStencilView(m_core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
    }
    if (windowActive && m_host.keyDown && m_host.keyDown(platform::KeyEscape))
        return false;
    // The outdoor phase ends when its timeline is empty; that frame already plays indoors.
    if (m_phase == PhaseOutdoor && m_outdoorScript.GetEntryCount() == 0)
        m_phase = PhaseIndoor;
    else if (m_indoorScript.GetEntryCount() == 0)
        return false;
    Update(dt, totalTime);
    Render(dt, totalTime);
    DrawOverlays();
    Present();
    return true;
}

void Main::Update(float dt, float totalTime)
{
    const gpu::PassTimer::Scope timing("update");
    const CoreCamera* listener = nullptr;
    if (m_phase == PhaseOutdoor)
    {
        m_outdoorScript.Update(dt);
        if (m_outdoorGraph)
            m_outdoorGraph->Update(dt, totalTime);
        AnimateShip(dt, totalTime);
        AnimateSkull(dt, totalTime);
        listener = &m_outdoorViewCamera;
    }
    else
    {
        // The indoor scene moves first: models the timeline switches on start in the next frame.
        if (m_indoorGraph)
            m_indoorGraph->Update(dt, totalTime);
        m_indoorScript.Update(dt);
        listener = &m_indoorViewCamera;
    }
    CoreAudio::Shared()->Update(*listener);
    m_loadingImage.Reset(); // the timeline holds it by now, if it shows it
}

bool Main::CanRender() const
{
    // After a failed back-buffer resize there is nothing to tone-map into.
    return m_core && m_core->m_defaultRenderTargetView && m_hdrRenderer && m_hdrRenderer->m_scene;
}

bool Main::ToneMapCoversBackBuffer() const
{
    const CoreTexture2D* back = m_core ? m_core->m_backBuffer.Get() : nullptr;
    return CanRender() && back && m_core->m_currentRenderTargetView == m_core->m_defaultRenderTargetView &&
           back->m_width == m_hdrRenderer->m_width && back->m_height == m_hdrRenderer->m_height;
}

void Main::Render(float dt, float totalTime)
{
    if (!CanRender())
        return;
    const gpu::PassTimer::Scope timing("render");
    // The scene's clears wait for the main pass: the shadow maps and environment maps draw
    // into targets of their own first.
    m_hdrRenderer->BeginScene(true);
    if (m_phase == PhaseOutdoor)
    {
        if (m_outdoorGraph)
            m_outdoorGraph->Render(&m_outdoorViewCamera, m_shLighting, dt, totalTime, nullptr);
    }
    else if (m_indoorGraph)
    {
        m_indoorGraph->RenderEnvironmentMaps(m_shLighting, dt, totalTime);
        m_indoorGraph->Render(&m_indoorViewCamera, m_shLighting, dt, totalTime, nullptr);
    }
    if (m_indoorGraph && m_host.keyDown && m_host.keyDown(platform::KeyL))
        m_indoorGraph->DrawDebugSpheres();
    gpu::RenderTargetView* backBuffer = m_core->m_defaultRenderTargetView;
    backBuffer->AddRef();
    m_hdrRenderer->Downscale();
    m_hdrRenderer->Bloom();
    m_hdrRenderer->MeasureLuminance(dt);
    m_hdrRenderer->ToneMap(backBuffer);
    m_core->m_device->RSSetViewports(1, &m_hdrRenderer->m_savedViewport);
    m_core->PopRenderTarget();
    backBuffer->Release();
}

void Main::DrawOverlays()
{
    const gpu::PassTimer::Scope timing("overlays");
    if (m_host.blendOverlay)
        for (const Overlay& overlay : m_overlays)
            m_host.blendOverlay(overlay);
    m_overlays.clear();
}

void Main::BlendOverlay(const Overlay& overlay)
{
    // An image without a view (the cache could not make it) is skipped.
    if (!m_core || !m_postProcess || !overlay.view)
        return;
    CoreTexture2D* backBuffer = m_core->GetBackBuffer();
    if (!backBuffer)
        return;
    PostProcess::Set(m_postProcess->m_blendFactor, overlay.blendFactor);
    m_postProcess->Run(PostProcessTechnique::BlendTextureTechnique, backBuffer->m_width, backBuffer->m_height,
                       m_core->m_currentRenderTargetView, overlay.view, true);
    backBuffer->Release();
}

void Main::Present()
{
    if (m_core)
        m_core->m_swapChain->Present(0, 0);
}

int Main::Resize(int width, int height)
{
    // A resize before set-up has finished would reach half-built objects, and an empty size
    // has no aspect: both keep what there is.
    if (!m_ready || width <= 0 || height <= 0)
        return 0;
    // Each view camera keeps its own far distance: the indoor shadow split spans near to far.
    const float aspect = float(width) / float(height);
    for (CoreCamera* camera : {&m_indoorViewCamera, &m_outdoorViewCamera})
        camera->SetPerspective(0.7853982f, aspect, 1.0f, camera->Far);
    const gpu::Viewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    m_core->m_device->RSSetViewports(1, &viewport);
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // A target that cannot be rebuilt at the new size is reported like a failed back-buffer
    // resize; the other steps of the resize still run.
    int targetResult = 0;
    const auto rebuild = [&targetResult](const std::function<void()>& step) {
        try
        {
            step();
        }
        catch (CoreExc e)
        {
            CoreLog::Info("%s", e.what());
            targetResult = 8;
        }
    };
    if (m_volumeRenderer)
        rebuild([&] { m_volumeRenderer->Resize(w, h); });
    if (m_hdrRenderer)
        rebuild([&] { m_hdrRenderer->Resize(w, h); });
    const int result = m_core->Resize(w, h);
    for (SceneGraph* graph : {m_indoorGraph, m_outdoorGraph})
        if (graph)
            rebuild([&] { graph->Resize(w, h); });
    if (m_volumeRenderer)
        m_volumeRenderer->SetDepthView(result == 0 ? m_core->m_depthShaderResourceView.Get() : nullptr);
    return result != 0 ? result : targetResult;
}

float Main::Oscillate(float time, float* periodStart, float period, float amplitudeDegrees)
{
    float u = time - *periodStart;
    if (u >= period)
    {
        *periodStart = time;
        u -= period;
    }
    const float angle = static_cast<float>(2.0 * kPi * u / period);
    return std::sin(angle) * amplitudeDegrees * static_cast<float>(2.0 * kPi / 360.0);
}

void Main::AnimateShip(float, float totalTime)
{
    if (!m_ship)
        return;
    // The roll is rebuilt from the unrolled matrix every frame, so no error accumulates:
    // T(p) * RotationX(rollX) * RotationZ(rollZ) * T(-p) * base, p the ship's position.
    const Matrix& parent = m_ship->GetParentMatrix();
    const float px = parent(3, 0), py = parent(3, 1), pz = parent(3, 2);
    m_rollX = Oscillate(totalTime, &m_rollXStart, 15.0f, 3.0f);
    m_rollZ = Oscillate(totalTime, &m_rollZStart, 25.0f, 0.5f);
    const Matrix toOrigin = Translation(-px, -py, -pz), back = Translation(px, py, pz);
    Matrix m;
    MatrixMultiply(&m, &toOrigin, &m_shipBase);
    MatrixRotateZ(&m, m_rollZ);
    MatrixRotateX(&m, m_rollX);
    Matrix rolled;
    MatrixMultiply(&rolled, &back, &m);
    m_ship->SetLocalMatrix(rolled);
}

void Main::AnimateSkull(float, float totalTime)
{
    Model* skull = m_cast.skull.model;
    if (!skull)
        return;
    float u = totalTime - m_skullPeriodStart;
    if (u >= 5.0f)
    {
        m_skullPeriodStart = totalTime;
        u -= 5.0f;
    }
    Matrix parent = skull->GetParentMatrix();
    parent(3, 1) = m_skullBaseHeight + 50.0f * std::sin(static_cast<float>(2.0 * kPi * u / 5.0));
    skull->SetParentMatrix(parent);
}

void Main::HideModelsUntil(const std::vector<Model*>& models, float time, Script& script, const HiddenPart& hiddenPart)
{
    for (Model* model : models)
    {
        HideModelsUntil(model->GetChildren(), time, script, hiddenPart);
        if (ActivatableModel* part = hiddenPart(model))
        {
            part->SetRender(false);
            script.AddEntry(new ScriptEntryActivatableModelRender(time, part, true));
        }
    }
}
