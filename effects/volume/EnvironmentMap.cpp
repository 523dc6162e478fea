/*
 * Builds one cube texture, one single-face colour target and one depth buffer in the constructor,
 * then on each Render aims six cameras from the centre along fixed axes. It draws the scene graph
 * through each camera in turn and copies every finished face into its slice of the cube. Core's
 * render-target, depth-stencil and viewport state is pushed before the faces and popped
 * afterwards, so the caller's bindings come back.
 */
#include "effects/volume/EnvironmentMap.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TextureWithViews.h"
#include "platform/gpu/PassTimer.h"
#include "platform/gpu/Views.h"
#include "scene/SceneGraph.h"

namespace
{
// A quarter turn with the aspect of 1 set in the constructor makes the six frusta meet edge to
// edge around the centre.
constexpr float kFieldOfView = 3.14159265358979f / 2.0f;
constexpr float kNear = 1.0f;
constexpr float kFar = 1500.0f;

// Each row is forward, up, right, and right equals up × forward; for face 0, (0,1,0) × (1,0,0) =
// (0,0,−1).
const EnvironmentMap::FaceBasis kBases[EnvironmentMap::FaceCount] = {
    {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)}, {Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},
    {Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(1, 0, 0)}, {Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)},
    {Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(1, 0, 0)},  {Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(-1, 0, 0)},
};
} // namespace

EnvironmentMap::FaceBasis EnvironmentMap::Basis(unsigned face)
{
    // The index wraps, so face 7 returns the basis of face 1.
    return kBases[face % FaceCount];
}

EnvironmentMap::EnvironmentMap(Core* core, SceneGraph* graph, unsigned, const Vec3* centre)
    : m_graph(graph), m_core(core), m_centre(centre ? *centre : Vec3(0, 0, 0))
{
    // The cube is bound only as a shader resource, so the faces are drawn into the separate render
    // texture and copied in; one colour target and one depth buffer then serve all six faces.
    Texture2DRequest cube;
    cube.width = cube.height = m_faceSize;
    cube.arraySize = FaceCount;
    cube.format = gpu::Format::R32G32B32A32_FLOAT;
    cube.bindFlags = gpu::Bind::ShaderResource;
    cube.miscFlags = gpu::Misc::TextureCube;
    Texture2DRequest face;
    face.width = face.height = m_faceSize;
    face.format = gpu::Format::R32G32B32A32_FLOAT;
    face.bindFlags = gpu::Bind::RenderTarget;
    Texture2DRequest depth;
    depth.width = depth.height = m_faceSize;
    // Typeless storage lets the same texture take the D32 depth-stencil view requested below while
    // still being bindable as a shader resource.
    depth.format = gpu::Format::R32_TYPELESS;
    depth.bindFlags = gpu::Bind::DepthStencil | gpu::Bind::ShaderResource;
    depth.depthStencilFormat = gpu::Format::D32_FLOAT;
    // A throw leaves the members made so far to release themselves.
    CreateTexture2DWithViews(core, cube, m_cube.Put(), {m_cubeView.Put()});
    CreateTexture2DWithViews(core, face, m_renderTexture.Put(), {nullptr, m_renderTarget.Put()});
    CreateTexture2DWithViews(core, depth, m_depth.Put(), {nullptr, nullptr, m_depthStencil.Put()});
    // The projection is set once here; UpdateCameras only moves the eye and turns the axes each
    // frame.
    for (CoreCamera& camera : m_cameras)
        camera.SetPerspective(kFieldOfView, 1.0f, kNear, kFar);
    m_viewport = {0.0f, 0.0f, float(m_faceSize), float(m_faceSize), 0.0f, 1.0f};
}

EnvironmentMap::~EnvironmentMap() = default;

void EnvironmentMap::Release()
{
    m_renderTarget = nullptr;
    m_cubeView = nullptr;
    m_depthStencil = nullptr;
    m_cube = nullptr;
    m_depth = nullptr;
    m_renderTexture = nullptr;
}

void EnvironmentMap::UpdateCameras()
{
    for (unsigned i = 0; i < FaceCount; ++i)
    {
        CoreCamera& camera = m_cameras[i];
        camera.Eye = m_centre;
        camera.Forward = kBases[i].forward;
        camera.Up = kBases[i].up;
        camera.Right = kBases[i].right;
        camera.UpdateView();
    }
}

void EnvironmentMap::Render(SHLighting* lighting, float dt, float time, Model* skipModel)
{
    if (!m_render || !m_graph)
        return;
    const gpu::PassTimer::Scope timing("environment map");
    // The cameras are refreshed on every render, so the eye always sits at m_centre with the
    // kBases axes.
    UpdateCameras();
    gpu::Device* device = m_core->m_device;
    m_core->SaveViewports();
    m_core->PushRenderTarget(m_renderTarget);
    m_core->PushDepthStencil(m_depthStencil);
    m_core->ApplyRenderTargets();
    device->RSSetViewports(1, &m_viewport);
    const float clear[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < FaceCount; ++i)
    {
        // Clearing colour to zero and depth to 1.0 before each face keeps the previous face's
        // pixels and depths out of this one.
        device->ClearRenderTargetView(m_core->m_currentRenderTargetView, clear);
        device->ClearDepthStencilView(m_core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
        m_graph->Render(&m_cameras[i], lighting, dt, time, skipModel);
        // Copies the whole face (null box) to offset 0,0,0 of cube subresource i, inside the loop
        // because the next face reuses the same render texture.
        device->CopySubresourceRegion(m_cube->m_texture, i, 0, 0, 0, m_renderTexture->m_texture, 0, nullptr);
    }
    m_core->PopDepthStencil();
    m_core->PopRenderTarget();
    m_core->ApplyRenderTargets();
    m_core->RestoreViewports();
}
